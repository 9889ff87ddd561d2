// Processing history of one view as "history.*" snapshot lines, read
// through the host's JavaScript engine, with the lineage of the image (the
// combination process that created it and its source images).
#pragma once
#include <pcl/Array.h>
#include <pcl/String.h>

#include "context/ContextBuilder.h"

namespace pcl {

// Adds the history lines of the view (an empty id: the active window's
// current view) to the builder. Never throws: every problem becomes a
// "history.notice" or "history.error" line. Only when the script's reply
// held an items array are the three outputs replaced: the step names, the
// identifiers set by ImageIdentifier steps and the creating process; all
// three pointers must be valid. GUI thread; on any other thread it writes
// "history.notice: Skipped (background thread)". Costs one script evaluation.
void CollectProcessingHistory(ContextBuilder& builder, const IsoString& viewId, int maxPreviewChars, bool emitViewId,
                              Array<String>* processNamesOut, Array<String>* identifiersOut,
                              String* createdByProcessOut);

} // namespace pcl
