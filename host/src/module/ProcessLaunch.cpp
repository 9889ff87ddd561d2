// The host's execution of an instance on a view.
#include <host/ProcessControl.h>
#include <pcl/ImageWindow.h>
#include <pcl/MetaProcess.h>
#include <pcl/ProcessImplementation.h>
#include <pcl/View.h>

#include "LaunchLog.h"

namespace pcl {

// Shared by LaunchOn and LaunchOnCurrentView. A refusal is reported on the console, and ExecuteOn
// runs only when BeforeExecution returns true.
bool ProcessImplementation::ExecuteOnView(View& view) {
  String whyNot;
  if (!CanExecuteOn(view, whyNot)) {
    host::ReportRefusal(meta_, whyNot);
    return false;
  }
  return BeforeExecution(view) && ExecuteOn(view);
}

bool ProcessImplementation::LaunchOn(View& view) {
  size_t record = host::RecordLaunch(host::LaunchKind::View, meta_, String(view.FullId()));
  bool result = ExecuteOnView(view);
  host::SetLaunchResult(record, result);
  return result;
}

bool ProcessImplementation::LaunchOnCurrentView() {
  ImageWindow window = ImageWindow::ActiveWindow();
  View view = window.IsNull() ? View() : window.CurrentView();
  size_t record = host::RecordLaunch(host::LaunchKind::CurrentView, meta_, view.IsNull() ? String() : String(view.FullId()));
  // With no active window or no current view, the launch is logged with an empty view id and fails
  // without calling ExecuteOnView.
  bool result = !view.IsNull() && ExecuteOnView(view);
  host::SetLaunchResult(record, result);
  return result;
}

} // namespace pcl
