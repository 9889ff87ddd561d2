// Greedy packing of prepared images into the flat_kv_v2 snapshot text under a
// budget counted in UTF-16 code units: the snapshot-wide lines, then every
// image's floor, then sections by priority (active images first), whole
// blocks only, with a reserve kept back for the closing notice and status
// lines. GUI thread in practice (it reads the host version and clock).
#pragma once
#include <unordered_set>

#include <pcl/Array.h>
#include <pcl/Defs.h>
#include <pcl/String.h>

#include "context/ContextBuilder.h"
#include "context/ContextRouting.h"
#include "context/QuorvelPackedContextResult.h"

namespace pcl {

enum class ContextPackingMode : int32 {
  Flat = 0,      // one image, keys without image prefix, status keys under "context."
  Workspace = 1, // all images, keys under "workspace.image.<n>.", status keys under "workspace."
};

// No limit for TryAppendLines.
constexpr size_type kNoContextLimit = ~size_type(0);

// The full keys already written to a text, in writing order, with an index
// so that the duplicate test stays constant-time on large workspaces.
class EmittedContextKeys {
public:
  bool Contains(const String& key) const { return index_.count(key) != 0; }
  void Add(const String& key) {
    keys_.Add(key);
    index_.insert(key);
  }
  const Array<String>& Keys() const { return keys_; }

private:
  Array<String> keys_;
  std::unordered_set<String> index_;
};

// Appends the lines as one block ("\n" before it unless the text is empty),
// each key behind the prefix, skipping lines with an empty key or value and
// lines whose full key an earlier block wrote (duplicates inside the block
// stay). True when the block went in or had nothing to write; false when the
// text with the block would exceed `limit` code units, and then neither the
// text nor the keys change. Linear in the block.
bool TryAppendLines(String& text, const Array<ContextLine>& lines, const String& prefix, EmittedContextKeys& emittedKeys,
                    size_type limit);

// Length of the lines written as one block without prefix (lines with an
// empty key or value left out).
uint32 EstimateSerializedLinesLength(const Array<ContextLine>& lines);

// The strings joined with "," (no blank).
String JoinImageIds(const Array<String>& ids);

// "<imageId>:<sectionId>".
String MakeWorkspaceSectionId(const String& imageId, const String& sectionId);

// Code units kept back from the budget for the notice and status lines of a
// packing of images with these ids, each line taken at its longest (every
// id listed, every flag in its longer form "false").
uint32 ContextStatusReserve(ContextPackingMode mode, const Array<String>& imageIds);

// The unbudgeted text of already sorted images: global lines, every floor,
// every section in the six priority passes (priority 3 of inactive images
// included); no notice and no status lines; trimmed.
String BuildUnbudgetedContextText(const Array<PreparedImageContext>& sortedImages, ContextPackingMode mode,
                                  const Array<ContextLine>& globalLines);

// Packs the images into the snapshot text and fills the packing fields of
// the result (collectionMs and historyCollectionMs stay 0). A budget of 0
// means no limit. extraLines: further "key: value" snapshot-wide lines,
// separated by "\n". The notice and status lines come first in the claim on
// the budget, the format marker second, content last: content goes in only
// behind the marker and with the status reserve left over; a smaller budget
// gets the notice and status lines as far as they fit, led by the marker
// when it fits beside them; a budget shorter than the marker gets an empty
// text. Host errors of the core lines (host version) pass on; nothing else
// fails. Cost: linear in the number of lines, sorting aside.
QuorvelPackedContextResult PackPreparedImages(Array<PreparedImageContext> images, ContextPackingMode mode,
                                              uint32 budget, const String& extraLines, bool captureRaw);

} // namespace pcl
