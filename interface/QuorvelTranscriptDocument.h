// The HTML of the transcript page, shared by the document rebuild and the
// draft-strip sender.
#pragma once
#include <vector>

#include "interface/QuorvelInterface.h"

namespace pcl {

// Label of a transcript role: "User", "Korrin (Error)", "Korrin", "System",
// the role itself, or "Korrin" for an empty role.
String ChatRoleStyleFor(const String& role);

// The attachment cards of a sent turn (false, false) or of the draft strip
// (true, true); empty for no attachments. Attachments without image data are
// skipped.
String FormatAttachmentRowHtml(const std::vector<QuorvelInterface::ChatAttachment>& attachments, bool removable,
                               bool draft);

} // namespace pcl
