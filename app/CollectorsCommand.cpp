// collectors: the snapshot lines each per-image collector writes for the open
// image windows (or for the views named), without packing, so a person can
// see what the module reads from a FITS file.
//
//   quorvel-host --open m31.fits collectors [<view_id>...]
#include <cstdio>
#include <stdexcept>

#include <pcl/ImageWindow.h>
#include <pcl/View.h>

#include "Commands.h"
#include "HostSession.h"
#include "TerminalText.h"
#include "context/ContextFITSCollectors.h"
#include "context/ContextStatisticsCollectors.h"
#include "context/ContextWindowCollectors.h"

namespace {

// Prints each collected line indented under its title. An empty builder prints "(no lines)", so a
// collector that wrote nothing still shows its section.
void PrintSection(const char* title, const pcl::ContextBuilder& builder) {
  PrintTerminal(stdout, "  [%s]\n", title);
  if (builder.lines.IsEmpty()) PrintTerminal(stdout, "    (no lines)\n");
  for (const pcl::String& line : builder.lines) PrintTerminal(stdout, "    %s\n", line.ToStdString().c_str());
}

// Runs one collector into a fresh builder. Only pcl::Exception is caught: the lines gathered
// before the throw are still printed, followed by the error. Any other exception leaves the
// command.
template <class F>
void Section(const char* title, F&& collect) {
  pcl::ContextBuilder builder;
  try {
    collect(builder);
  } catch (const pcl::Exception& e) {
    // Collectors that pass host errors on would end a snapshot build; here the
    // error is shown and the next collector runs.
    PrintSection(title, builder);
    PrintTerminal(stdout, "    error: %s\n", e.Message().ToStdString().c_str());
    return;
  }
  PrintSection(title, builder);
}

// The window is taken from the view once and captured by reference by each section's collector.
// The core section reads neither window nor view. The sections always run in this fixed order.
void Describe(const pcl::View& view) {
  pcl::ImageWindow window = view.Window();
  PrintTerminal(stdout, "%s\n", view.FullId().c_str());
  Section("core", [](pcl::ContextBuilder& b) { pcl::CollectCoreMetadata(b); });
  Section("active view", [&](pcl::ContextBuilder& b) { pcl::CollectActiveView(b, window, view); });
  Section("astrometry", [&](pcl::ContextBuilder& b) { pcl::CollectAstrometry(b, window, view); });
  Section("FITS keywords", [&](pcl::ContextBuilder& b) { pcl::CollectFITSKeywords(b, window); });
  Section("screen transfer function", [&](pcl::ContextBuilder& b) { pcl::CollectSTFState(b, view); });
  Section("statistics", [&](pcl::ContextBuilder& b) { pcl::CollectImageStatistics(b, view); });
  Section("integration", [&](pcl::ContextBuilder& b) {
    // The collector requires these two out-flags, but this command discards them.
    bool subframe = false, masterLight = false;
    pcl::CollectIntegrationMetadata(b, window, view, &subframe, &masterLight);
  });
  Section("ICC profile", [&](pcl::ContextBuilder& b) { pcl::CollectICCProfile(b, window); });
  Section("window", [&](pcl::ContextBuilder& b) { pcl::CollectWindowState(b, window); });
  Section("preview and selection", [&](pcl::ContextBuilder& b) { pcl::CollectPreviewAndSelectionMetadata(b, window); });
  Section("display", [&](pcl::ContextBuilder& b) { pcl::CollectDisplayState(b, window); });
  Section("analysis region", [&](pcl::ContextBuilder& b) { pcl::CollectAnalysisRegion(b, window, view); });
}

} // namespace

int RunCollectorsCommand(HostSession&, const CommandArguments& arguments) {
  pcl::Array<pcl::View> views;
  // With no ids, each open window's main view is described, as listed by AllWindows(true).
  if (arguments.empty()) {
    for (const pcl::ImageWindow& window : pcl::ImageWindow::AllWindows(true)) views.Add(window.MainView());
    if (views.IsEmpty()) throw std::runtime_error("no image windows are open (use --open <file.fits>)");
  } else {
    // Every id is resolved before anything is printed, so an unknown id stops the command with no
    // output.
    for (const std::string& id : arguments) {
      pcl::View view = pcl::View::ViewById(pcl::IsoString(id));
      if (view.IsNull()) throw std::runtime_error("no view with the id " + id);
      views.Add(view);
    }
  }
  for (pcl::size_type i = 0; i < views.Length(); ++i) {
    // A blank line goes between views, never before the first.
    if (i > 0) PrintTerminal(stdout, "\n");
    Describe(views[i]);
  }
  return 0;
}
