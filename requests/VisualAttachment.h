// One image prepared for the provider. The window fills it when it captures a
// view or loads a file; the chat worker sends it. A record with an empty
// jpegBase64 carries no image and is skipped wherever images are counted.
#pragma once
#include <pcl/String.h>

namespace pcl {

struct VisualAttachment {
  String viewId;                 // the captured view's id, or "screenshot" for a file
  IsoString jpegBase64;          // standard padded Base64 of the JPEG; empty: no image
  IsoString thumbnailJpegBase64; // Base64 JPEG, longest side at most 320 px
  uint32 maxPixels = 0;          // requested longest-side cap; 0 = unscaled
  uint32 widthPx = 0;            // size of the encoded image
  uint32 heightPx = 0;
  uint64 contentHash = 0;        // FNV-1a 64 over the JPEG bytes
  int32 originTurnNumber = 0;    // user turn that first carried the image; 0 for a draft
  uint32 originTranscriptMessageId = 0; // transcript entry of that turn; 0 for a draft
};

} // namespace pcl
