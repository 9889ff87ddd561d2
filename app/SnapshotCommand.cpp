// snapshot: the flat_kv_v2 text that the chat window sends with a question,
// for one view or for the whole workspace, packed to a budget. The history
// preference comes from the settings, as in the chat window; a processing
// history stored beside an opened file ("<file>.history.json") is loaded
// first so that the history lines have something to show.
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include <pcl/View.h>

#include "Commands.h"
#include "ContextSources.h"
#include "HostSession.h"
#include "TerminalText.h"

namespace {

// Choices for one snapshot run. The budget defaults to 32000. An empty viewId means no view was
// named; ParseOptions refuses a view id together with workspace.
struct SnapshotOptions {
  bool workspace = false;
  bool report = false;
  pcl::uint32 budget = 32000;
  std::string viewId;
};

pcl::uint32 ParseBudget(const std::string& text) {
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
  // The '-' check is needed because strtoull accepts a minus sign and wraps the result, so "-1"
  // would otherwise pass as a huge number. Values above 0xFFFFFFFF are refused rather than
  // truncated to uint32. For example, "40000" gives 40000, while "4e4" stops at 'e' and is
  // refused.
  if (text.empty() || text[0] == '-' || end == nullptr || *end != '\0' || value > 0xFFFFFFFFull)
    throw std::runtime_error("--budget needs a number of UTF-16 code units (0: no limit), not '" + text + "'");
  return pcl::uint32(value);
}

SnapshotOptions ParseOptions(const CommandArguments& arguments) {
  SnapshotOptions options;
  // Options and the view id may come in any order; with several --budget options, the last one
  // wins.
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& a = arguments[i];
    if (a == "--workspace") {
      options.workspace = true;
    } else if (a == "--report") {
      options.report = true;
    } else if (a == "--budget") {
      if (i + 1 >= arguments.size()) throw std::runtime_error("--budget needs a value");
      options.budget = ParseBudget(arguments[++i]);
    } else if (a.rfind("--", 0) == 0) {
      throw std::runtime_error("snapshot: unknown option " + a);
    } else if (options.viewId.empty()) {
      options.viewId = a;
    } else {
      throw std::runtime_error("snapshot takes at most one view id");
    }
  }
  if (options.workspace && !options.viewId.empty())
    throw std::runtime_error("snapshot: a view id and --workspace exclude each other");
  return options;
}

void PrintList(const char* name, const pcl::Array<pcl::String>& items) {
  PrintTerminal(stdout, "# %s:", name);
  for (const pcl::String& item : items) PrintTerminal(stdout, " %s", item.ToStdString().c_str());
  PrintTerminal(stdout, "\n");
}

// Prints the report lines that follow the packed text. Each line starts with "#". The packed
// length is counted in UTF-16 code units, the same unit as the budget, so the two can be compared
// directly.
void PrintReport(const pcl::QuorvelPackedContextResult& r, pcl::uint32 budget) {
  PrintTerminal(stdout, "\n# budget: %u, packed length: %zu code units\n", unsigned(budget),
                size_t(r.packedText.Length()));
  PrintTerminal(stdout, "# image count: %d, active image: %s\n", int(r.imageCount),
                r.activeImageId.IsEmpty() ? "(none)" : r.activeImageId.ToStdString().c_str());
  PrintList("detail levels", r.imageDetailLevels);
  PrintList("dropped sections", r.droppedSections);
  PrintTerminal(stdout, "# floor fit complete: %s, detail reduced: %s, optional sections dropped: %s\n",
                r.floorFitComplete ? "yes" : "no", r.detailReduced ? "yes" : "no",
                r.optionalSectionsDropped ? "yes" : "no");
  PrintTerminal(stdout, "# times (ms): collection %d, history %d, packing %d, raw text %d\n", int(r.collectionMs),
                int(r.historyCollectionMs), int(r.packMs), int(r.rawBuildMs));
}

} // namespace

int RunSnapshotCommand(HostSession& session, const CommandArguments& arguments) {
  const SnapshotOptions options = ParseOptions(arguments);
  PrepareSnapshotSources(session);

  // With no view id, the view stays null and is passed on as is, together with the workspace flag.
  pcl::View view;
  if (!options.viewId.empty()) {
    view = pcl::View::ViewById(pcl::IsoString(options.viewId));
    if (view.IsNull()) throw std::runtime_error("No such view: " + options.viewId);
  }
  const pcl::QuorvelPackedContextResult result = BuildPackedContextBlock(options.workspace, view, options.budget);
  // The packed text is printed alone on standard output first; the report, when asked for, comes
  // after a blank line.
  PrintTerminal(stdout, "%s\n", result.packedText.ToStdString().c_str());
  if (options.report) PrintReport(result, options.budget);
  return 0;
}
