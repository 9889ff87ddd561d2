// Which images a turn sends and which ones the window keeps for later turns.
// Earlier turns' images are retained (newest `limit`, each content once) and
// sent again as references beside this turn's own images, so the model can
// still compare with what it saw before. Plain functions of their arguments.
#pragma once
#include <vector>

#include <pcl/String.h>

#include "requests/VisualAttachment.h"

namespace pcl {

// The image plan of one turn.
struct VisualAttachmentPreparationResult {
  std::vector<VisualAttachment> currentAttachments;    // this turn's valid images, draft order, each content once
  std::vector<VisualAttachment> retainedBefore;        // memory before the turn, canonical
  std::vector<VisualAttachment> referenceAttachments;  // references sent with the turn, newest first
  std::vector<VisualAttachment> retainedAfter;         // memory after the turn, canonical and limited
  std::vector<VisualAttachment> outgoingAttachments;   // primaries, then references
  size_type primaryCount = 0;
  size_type referenceCount = 0;
  bool duplicatesSuppressed = false;  // a retained image was not resent because this turn carries it
  size_type rolledOffCount = 0;       // distinct images that fell out of memory because of the limit
  String error;                       // empty on success
};

// Valid, distinct images (the newest copy of a content wins), oldest first,
// at most `limit` of the newest; limit 0 gives an empty list.
std::vector<VisualAttachment> CanonicalizeRetainedVisualMemory(const std::vector<VisualAttachment>& images,
                                                               unsigned limit);

// The plan for one turn from its images (`current`, empty when vision is off)
// and the memory retained from earlier turns.
VisualAttachmentPreparationResult PrepareVisualAttachmentsForTurn(const std::vector<VisualAttachment>& current,
                                                                  const std::vector<VisualAttachment>& retained,
                                                                  unsigned limit);

} // namespace pcl
