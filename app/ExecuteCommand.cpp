// execute: a new instance of the process with default values, executed
// globally or on each named view, through the host's execution sequence.
#include <memory>
#include <stdexcept>

#include <host/ProcessControl.h>
#include <pcl/MetaProcess.h>
#include <pcl/ProcessImplementation.h>
#include <pcl/View.h>

#include "Commands.h"
#include "HostSession.h"
#include "ProcessLaunches.h"

int RunExecuteCommand(HostSession& session, const CommandArguments& arguments) {
  pcl::MetaProcess& process = ModuleProcess(session);
  std::unique_ptr<pcl::ProcessImplementation> instance(process.Create());
  host::ClearLaunches();
  bool ok = true;
  if (arguments.empty()) {
    ok = instance->LaunchGlobal();
  } else {
    for (const std::string& id : arguments) {
      pcl::View view = pcl::View::ViewById(pcl::IsoString(id));
      if (view.IsNull()) throw std::runtime_error("No such view: " + id);
      ok = instance->LaunchOn(view) && ok;
    }
  }
  PrintLaunches();
  return ok ? 0 : 1;
}
