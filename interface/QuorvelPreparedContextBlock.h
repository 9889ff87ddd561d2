// The workspace context prepared for one turn: the snapshot text as sent,
// what it was built from, and the packing figures that the request metadata
// and the context pane report.
#pragma once
#include <pcl/Array.h>
#include <pcl/String.h>

namespace pcl {

struct QuorvelPreparedContextBlock {
  String rawText;       // the unbudgeted snapshot, when captured
  String preparedText;  // the budgeted snapshot sent with the turn
  String capturedAt;    // value of "core.timestamp:"
  String activeImageId;
  String imageIds;          // workspace mode: ids in packing order, comma-joined
  String captureSignature;  // workspace signature, or the view id ("<no-view>")
  String preparedHash;      // QuorvelFNV1a64Hex of preparedText
  Array<String> imageOrder;
  Array<String> imagesWithFloor;
  Array<String> imagesWithoutFloor;
  Array<String> imageDetailLevels;
  Array<String> includedSections;
  Array<String> droppedSections;
  int32 kind = 0;  // 0 none, 1 single image, 2 workspace
  int32 imageCount = -1;
  int32 signatureBuildMs = -1;
  int32 collectionMs = 0;
  int32 historyCollectionMs = 0;
  int32 packMs = 0;
  int32 rawBuildMs = 0;
  bool floorFitComplete = true;
  bool detailReduced = false;
  bool truncated = false;
  bool optionalSectionsDropped = false;
};

// A block from a snapshot text: attachment lines and blank lines dropped,
// lines trimmed, kind, capture time, image count and ids read from marker
// lines, and the hash of the prepared text. maxChars caps the prepared text
// in UTF-16 code units (0: no cap); a text that reaches the cap is cut there
// and ends with "\n[context truncated]".
// Raises the host's error when "workspace.image_count:" is not an integer.
QuorvelPreparedContextBlock QuorvelPrepareContextBlockWithMeta(const String& contextText, uint32 maxChars);

// The trimmed value of the first line whose trimmed text starts with
// keyPrefix (which includes the colon, e.g. "core.timestamp:"); empty when
// no line does.
String QuorvelExtractContextValue(const String& contextText, const String& keyPrefix);

} // namespace pcl
