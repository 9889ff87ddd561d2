// The catalogue of installed tools for the system message, built on the
// first chat request of the window's life rather than at launch: the host's
// script-folder scan is slow, and most openings of the window send nothing.
#include <pcl/String.h>

#include "context/QuorvelContext.h"
#include "interface/QuorvelInterface.h"
#include "interface/QuorvelUILog.h"

namespace pcl {

void QuorvelInterface::EnsureToolReferenceAvailable() {
  if (toolReferenceAttempted) return;
  // Set before building, so that an empty or failed build is not retried.
  toolReferenceAttempted = true;
  UILog("Tool reference build started (deferred)");

  const ToolReferenceResult result = QuorvelContext::BuildToolReferenceDetailed();
  toolReference = result.text;
  toolReferenceScriptStatus = result.scriptDiscoveryStatus;
  toolReferenceCategoryCount = size_type(result.categoryCount);
  toolReferenceToolCount = size_type(result.toolCount);
  toolReferenceByteCount = size_type(result.byteCount);
  toolReferenceTruncated = result.truncated;

  if (toolReference.IsEmpty()) {
    UILog("Tool reference unavailable; continuing without installed-tools snapshot");
    return;
  }
  UILog(String::Format("Tool reference build completed: %u categories, %u tools, %u bytes, truncated=%d, scripts=",
                       unsigned(toolReferenceCategoryCount), unsigned(toolReferenceToolCount),
                       unsigned(toolReferenceByteCount), toolReferenceTruncated ? 1 : 0) +
        toolReferenceScriptStatus);
}

} // namespace pcl
