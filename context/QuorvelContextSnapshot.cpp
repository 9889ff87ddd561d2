// The snapshot entry points of QuorvelContext: run the collectors for each
// image in their fixed order, route the lines and pack them to the budget.
#include <unordered_set>

#include <pcl/ImageWindow.h>
#include <pcl/TimePoint.h>
#include <pcl/View.h>

#include "context/ContextFITSCollectors.h"
#include "context/ContextPacking.h"
#include "context/ContextRouting.h"
#include "context/ContextStatisticsCollectors.h"
#include "context/ContextWindowCollectors.h"
#include "context/QuorvelContext.h"
#include "context/QuorvelDerivedMetadata.h"
#include "context/QuorvelHistoryCollector.h"

namespace pcl {

namespace {

constexpr uint32 kDefaultBudget = 32000;
constexpr int kWorkspaceHistoryPreviewChars = 1024;
constexpr int kFlatHistoryPreviewChars = 2048;

// Main-view ids of the windows that serve as another window's mask. A
// window that cannot be inspected is skipped.
std::unordered_set<IsoString> MaskViewIds(const Array<ImageWindow>& windows) {
  std::unordered_set<IsoString> ids;
  for (const ImageWindow& window : windows) {
    try {
      const ImageWindow mask = window.Mask();
      if (mask.IsNull()) continue;
      const View maskView = mask.MainView();
      const View ownView = window.MainView();
      if (!maskView.IsNull() && !ownView.IsNull()) ids.insert(maskView.Id());
    } catch (...) {
    }
  }
  return ids;
}

// The main-view id of the host's active window; empty when there is none
// or it cannot be read.
IsoString ActiveMainViewId() {
  try {
    const ImageWindow active = ImageWindow::ActiveWindow();
    if (active.IsNull()) return IsoString();
    const View view = active.MainView();
    return view.IsNull() ? IsoString() : view.Id();
  } catch (...) {
    return IsoString();
  }
}

// The view a flat snapshot describes and its window: the given view, or the
// active window's displayed view. Both null when there is none.
void ChooseFlatTarget(const View& requested, ImageWindow& window, View& view) {
  if (requested.IsNull()) {
    window = ImageWindow::ActiveWindow();
    view = window.IsNull() ? View() : window.CurrentView();
  } else {
    view = requested;
    window = requested.Window();
  }
}

// What the history collector hands on to the derived facts.
struct HistoryFindings {
  Array<String> processIds;
  Array<String> identifiers;
  String createdByProcess;
};

// The sections from the FITS keywords to the analysis region, which both
// snapshots write in this order; the integration metadata tells whether the
// image is a subframe or a master light.
void CollectImageSections(ContextBuilder& builder, const ImageWindow& window, const View& view, bool& isSubframe,
                          bool& isMasterLight) {
  CollectFITSKeywords(builder, window);
  CollectSTFState(builder, view);
  CollectImageStatistics(builder, view);
  CollectIntegrationMetadata(builder, window, view, &isSubframe, &isMasterLight);
  CollectICCProfile(builder, window);
  CollectWindowState(builder, window);
  CollectPreviewAndSelectionMetadata(builder, window);
  CollectDisplayState(builder, window);
  CollectAnalysisRegion(builder, window, view);
}

} // namespace

QuorvelPackedContextResult QuorvelContext::BuildPackedWorkspaceContext(uint32 budget, bool captureRaw,
                                                                       bool excludePreviews, bool excludeMasks,
                                                                       const String& activeViewId) {
  const int64 start = MonotonicNanoseconds();
  const Array<ImageWindow> windows = ImageWindow::AllWindows(true);
  const std::unordered_set<IsoString> maskIds = MaskViewIds(windows);
  const String activeId = activeViewId.IsEmpty() ? String(ActiveMainViewId()) : activeViewId;

  int32 historyMs = 0;
  Array<WorkspaceContextImageEntry> entries;
  for (const ImageWindow& window : windows) {
    const View view = window.MainView();
    if (view.IsNull()) continue;
    ContextBuilder builder;
    CollectActiveView(builder, window, view);
    CollectAstrometry(builder, window, view);
    bool isSubframe = false, isMasterLight = false;
    CollectImageSections(builder, window, view, isSubframe, isMasterLight);

    const IsoString viewId = view.Id();
    HistoryFindings history;
    const int64 historyStart = MonotonicNanoseconds();
    CollectProcessingHistory(builder, viewId, kWorkspaceHistoryPreviewChars, true, &history.processIds,
                             &history.identifiers, &history.createdByProcess);
    historyMs += int32((MonotonicNanoseconds() - historyStart) / 1000000);
    EmitDerivedMetadata(builder, window, view, history.processIds, history.identifiers, isSubframe, isMasterLight,
                        history.createdByProcess);

    WorkspaceContextImageEntry entry;
    entry.imageId = String(viewId);
    entry.text = builder.Text();
    entry.isActive = !activeId.IsEmpty() && activeId == entry.imageId;
    entry.isMask = maskIds.count(viewId) != 0;
    entry.isPreview = view.IsPreview();
    entries.Add(std::move(entry));
  }
  const int64 collected = MonotonicNanoseconds();

  Array<PreparedImageContext> prepared;
  for (const WorkspaceContextImageEntry& entry : entries) {
    if (entry.imageId.IsEmpty()) continue;
    if (excludePreviews && entry.isPreview) continue;
    if (excludeMasks && entry.isMask) continue;
    prepared.Add(BuildPreparedImageContextFromRawEntry(entry));
  }

  QuorvelPackedContextResult result =
      PackPreparedImages(std::move(prepared), ContextPackingMode::Workspace, budget, String(), captureRaw);
  result.collectionMs = int32((collected - start) / 1000000);
  result.historyCollectionMs = historyMs;
  return result;
}

String QuorvelContext::BuildWorkspaceContext(bool excludePreviews, bool excludeMasks) {
  return BuildPackedWorkspaceContext(kDefaultBudget, true, excludePreviews, excludeMasks, String()).packedText;
}

QuorvelPackedContextResult QuorvelContext::BuildPackedFlatContext(const View& requested, uint32 budget) {
  ContextBuilder builder;
  CollectCoreMetadata(builder);

  ImageWindow window;
  View view;
  try {
    ChooseFlatTarget(requested, window, view);
  } catch (...) {
    // No readable target: the snapshot describes no image.
    window = ImageWindow();
    view = View();
  }

  CollectActiveView(builder, window, view);
  CollectAstrometry(builder, window, view);
  HistoryFindings history;
  CollectProcessingHistory(builder, view.IsNull() ? IsoString() : view.Id(), kFlatHistoryPreviewChars, false,
                           &history.processIds, &history.identifiers, &history.createdByProcess);
  bool isSubframe = false, isMasterLight = false;
  CollectImageSections(builder, window, view, isSubframe, isMasterLight);
  EmitDerivedMetadata(builder, window, view, history.processIds, history.identifiers, isSubframe, isMasterLight,
                      history.createdByProcess);

  WorkspaceContextImageEntry entry;
  entry.text = builder.Text();
  entry.isActive = true;
  try {
    ImageWindow w;
    View v;
    ChooseFlatTarget(requested, w, v);
    if (!v.IsNull()) {
      entry.imageId = String(v.Id());
      entry.isPreview = v.IsPreview();
    }
  } catch (...) {
    entry.imageId.Clear();
    entry.isPreview = false;
  }

  Array<PreparedImageContext> prepared;
  if (!entry.text.IsEmpty()) prepared.Add(BuildPreparedImageContextFromRawEntry(entry));
  return PackPreparedImages(std::move(prepared), ContextPackingMode::Flat, budget, String(), true);
}

QuorvelPackedContextResult QuorvelContext::BuildPackedFlatContext(uint32 budget) {
  return BuildPackedFlatContext(View(), budget);
}

String QuorvelContext::BuildFlatContext() { return BuildPackedFlatContext(View(), kDefaultBudget).packedText; }

String QuorvelContext::BuildFlatContext(const View& view) {
  return BuildPackedFlatContext(view, kDefaultBudget).packedText;
}

} // namespace pcl
