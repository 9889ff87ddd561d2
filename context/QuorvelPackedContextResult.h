// The packed workspace snapshot with its bookkeeping: what went in, what was
// left out for the budget, and where the time went. A plain value.
#pragma once
#include <pcl/Array.h>
#include <pcl/Defs.h>
#include <pcl/String.h>

namespace pcl {

struct QuorvelPackedContextResult {
  String rawText;                    // unbudgeted text; empty unless raw capture was asked for
  String packedText;                 // the budgeted snapshot, trimmed
  String activeImageId;              // workspace: first active image, or empty; flat: the image's id
  String imageIds;                   // workspace: ids in packing order joined by ","; flat: empty
  Array<String> imageOrder;          // ids in packing order
  Array<String> imagesWithFloor;     // ids whose floor went in
  Array<String> imagesWithoutFloor;  // ids whose floor was left out
  Array<String> imageDetailLevels;   // "<id>=omitted|floor_only|summary|detailed", packing order
  Array<String> includedSections;    // "<id>:<section>" of every block appended, in order
  Array<String> droppedSections;     // "<id>:<section>" of every block tried and left out
  int32 imageCount = -1;             // workspace: images packed; flat: 0 or 1; -1 before packing
  int32 collectionMs = 0;            // workspace: build start to end of the window loop
  int32 historyCollectionMs = 0;     // workspace: history collection, summed per window
  int32 packMs = 0;                  // packing up to the trimmed packed text
  int32 rawBuildMs = 0;              // building rawText; 0 when not built
  bool floorFitComplete = true;      // every floor went in
  bool detailReduced = false;        // a floor or section was left out
  bool truncated = false;            // some block was left out
  bool optionalSectionsDropped = false; // a priority 3 section was left out
};

} // namespace pcl
