// What one turn sends: its images, the retained memory before and after it,
// the hint block and the prompt as the provider sees it.
#pragma once
#include <vector>

#include "interface/QuorvelInterface.h"

namespace pcl {

struct QuorvelInterface::OutgoingChatPreparationResult {
  std::vector<ChatAttachment> draftAttachments;  // with origin stamps; empty when vision is off
  std::vector<VisualAttachment> currentAttachments;
  std::vector<VisualAttachment> retainedBefore;
  std::vector<VisualAttachment> referenceAttachments;
  std::vector<VisualAttachment> retainedAfter;
  std::vector<VisualAttachment> attachments;  // primaries, then references
  String contextLabel;
  String hints;
  String outgoingPrompt;
  size_type primaryCount = 0;
  size_type referenceCount = 0;
  size_type rolledOffCount = 0;
  bool referenceDuplicatesSuppressed = false;
};

} // namespace pcl
