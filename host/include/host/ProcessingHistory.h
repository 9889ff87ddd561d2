// Processing history of the stand-in workspace's views, as tests and the
// host program set it. The host's JavaScript object model shows it to
// scripts as a view's processing, initialProcessing and historyIndex, each
// item with processId, isScript, filePath and toSource(). GUI thread only.
#pragma once
#include <pcl/Array.h>
#include <pcl/ImageWindow.h>
#include <pcl/String.h>
#include <pcl/View.h>

namespace host {

// One processing item: a process instance or a script run.
struct ProcessingStep {
  pcl::IsoString processId;   // e.g. "PixelMath"; "Script" for script runs
  bool isScript = false;
  pcl::String filePath;       // script runs: the script file
  pcl::String source;         // what toSource() returns
};

struct ViewProcessingHistory {
  // The history stack, oldest first.
  pcl::Array<ProcessingStep> processing;
  // Steps that created the image (e.g. the combination that made it), oldest first.
  pcl::Array<ProcessingStep> initialProcessing;
  // Number of applied steps; steps at and above it were undone. Negative
  // means all steps are applied.
  int historyIndex = -1;
};

// Replaces the view's history; Error for a null view.
void SetProcessingHistory(const pcl::View& view, const ViewProcessingHistory& history);
// The view's history (empty for a null view).
ViewProcessingHistory ProcessingHistoryOf(const pcl::View& view);

// Loads the history of the window's main view from a JSON file:
//   { "processing":        [ { "processId": "...", "isScript": false,
//                              "filePath": "", "source": "..." }, ... ],
//     "initialProcessing": [ ... same items ... ],
//     "historyIndex":      3 }
// Lists are oldest first; every member is optional. Error when the file
// cannot be read or does not have this shape.
void LoadProcessingHistoryFile(const pcl::ImageWindow& window, const pcl::String& jsonPath);
// The history file that belongs beside an image file: "<image path>.history.json".
pcl::String ProcessingHistoryFileFor(const pcl::String& imagePath);
// Loads "<file path>.history.json" when the window has a file path and that
// file exists; returns whether it loaded one. Errors as above.
bool LoadProcessingHistoryBeside(const pcl::ImageWindow& window);

} // namespace host
