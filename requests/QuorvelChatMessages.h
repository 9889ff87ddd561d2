// The "messages" array of a chat-completions request: the system text with
// its image summary, the earlier conversation, and the user message of the
// current turn with its workspace snapshot, its image priority text and its
// images. Pure functions; any thread; they never throw for unusual input
// (only for lack of memory).
#pragma once
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include <pcl/String.h>

#include <requests/ChatMessage.h>
#include <requests/VisualAttachment.h>

namespace pcl {

// The turn the images are measured against: the newest origin turn among the
// attachments with data (at least 1), plus one when the turn has no primary
// image of its own. 0 for an empty list.
int VisualAttachmentCurrentTurn(const std::vector<VisualAttachment>& attachments, size_type primaryCount);

// "\n- [i] PRIMARY|REFERENCE <name> (WxH, maxPixels=N)", a reference image
// followed by " - " and its age ("1 turn ago", "3 turns ago", "earlier turn").
String BuildVisualAttachmentSystemSummaryLine(size_type index, const VisualAttachment& attachment, bool isPrimary,
                                              int currentTurn);

// The lines telling the model which images belong to this turn and which
// are older references, for every attachment given (with data or not);
// empty only for an empty list.
String BuildVisualAttachmentPriorityText(const std::vector<VisualAttachment>& attachments, size_type primaryCount,
                                         int currentTurn);

// The system message text: the trimmed system prompt, the formatting
// instructions, the tool reference and, when images with data are attached,
// the "Visual attachments ready" line with one summary line per image; the
// parts that are present are separated by a blank line.
String BuildChatSystemText(const String& systemPrompt, const String& formattingInstructions, const String& toolReference,
                           const std::vector<VisualAttachment>& attachments, size_type primaryCount);

// The messages array of a request: a system message when `systemText` is not
// empty, the history ("user" stays "user", "korrin" becomes "assistant",
// other roles and empty earlier messages are left out), and the current
// user turn (the last history message when it is a user message, else the
// prompt) carrying the context text and, when images have data, the
// priority text and one JPEG data-URL part per image. Linear in the size of
// the texts and images; each image's Base64 text is copied once.
nlohmann::json BuildChatCompletionMessagesForTests(const String& systemText, const String& prompt, const String& contextText,
                                                   const std::vector<ChatMessage>& history,
                                                   const std::vector<VisualAttachment>& attachments, size_type primaryCount);

} // namespace pcl
