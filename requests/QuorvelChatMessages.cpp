/*
 * Builds the chat "messages" array and the texts that describe image attachments. Only attachments
 * with Base64 data are counted or sent as images. The first primaryCount entries of the list are
 * primary and the rest are references. VisualAttachmentCurrentTurn gives the turn that ages are
 * measured from, for both the system summary and the priority text. The context text, priority
 * text and images go into at most one user message: the last history entry when it is a user
 * message, else the prompt.
 */
#include <requests/QuorvelChatMessages.h>

#include <algorithm>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

#include <requests/QuorvelProviderHeaders.h>

namespace pcl {

namespace {

bool HasData(const VisualAttachment& attachment) { return !attachment.jpegBase64.IsEmpty(); }

size_type CountWithData(const std::vector<VisualAttachment>& attachments) {
  return size_type(std::count_if(attachments.begin(), attachments.end(), HasData));
}

String DisplayName(const VisualAttachment& attachment) {
  // An empty id and "screenshot" both display as "Screenshot".
  if (attachment.viewId.IsEmpty() || attachment.viewId == "screenshot") return "Screenshot";
  return attachment.viewId;
}

String AgeText(int originTurn, int currentTurn) {
  // An origin below 1 or not older than the current turn gives "earlier turn"; for example origin
  // 5 with current turn 5.
  if (originTurn < 1 || originTurn >= currentTurn) return "earlier turn";
  // Both are positive here, so the difference cannot overflow.
  const int age = currentTurn - originTurn;
  // Origin 3 with current turn 5 gives age 2, so "2 turns ago".
  if (age == 1) return "1 turn ago";
  return String::Format("%d turns ago", age);
}

String SizeText(const VisualAttachment& attachment) {
  return String::Format(" (%ux%u)", unsigned(attachment.widthPx), unsigned(attachment.heightPx));
}

void AppendParagraph(String& text, const String& part) {
  // The separator goes only between parts, never before the first one.
  if (!text.IsEmpty()) text += "\n\n";
  text += part;
}

nlohmann::json TextMessage(const char* role, const String& content) {
  nlohmann::json message = nlohmann::json::object();
  message["role"] = role;
  message["content"] = ToStdString(content);
  return message;
}

nlohmann::json ImagePart(const VisualAttachment& attachment) {
  // sizeof(prefix) - 1 leaves out the terminating NUL.
  static const char prefix[] = "data:image/jpeg;base64,";
  std::string url;
  // Reserving the full length first means the possibly large Base64 text is copied into the URL
  // once.
  url.reserve(sizeof(prefix) - 1 + attachment.jpegBase64.Length());
  url.append(prefix, sizeof(prefix) - 1);
  url.append(attachment.jpegBase64.Std());
  nlohmann::json imageUrl = nlohmann::json::object();
  imageUrl["url"] = std::move(url);
  nlohmann::json part = nlohmann::json::object();
  part["type"] = "image_url";
  part["image_url"] = std::move(imageUrl);
  return part;
}

// The user message of the current turn for `text`; nothing for empty text.
// Only the last user message carries the snapshot and the images.
bool AppendCurrentTurn(nlohmann::json& messages, const String& text, const String& contextText,
                       const std::vector<VisualAttachment>& attachments, size_type primaryCount) {
  if (text.IsEmpty()) return false;
  String content = text;
  // The context text is added even when no images follow.
  if (!contextText.IsEmpty()) content += "\n\n---\n\nImage Context:\n" + contextText;
  // Without images that have data, "content" is a plain string instead of an array of parts.
  if (CountWithData(attachments) == 0) {
    // The plain form carries no priority text.
    messages.push_back(TextMessage("user", content));
    return true;
  }
  // The priority text lists every attachment, including those without data, although only
  // attachments with data become image parts below.
  const String priority =
      BuildVisualAttachmentPriorityText(attachments, primaryCount, VisualAttachmentCurrentTurn(attachments, primaryCount));
  if (!priority.IsEmpty()) content += "\n\n---\n\nVisual Attachment Priority:\n" + priority;

  nlohmann::json parts = nlohmann::json::array();
  nlohmann::json textPart = nlohmann::json::object();
  textPart["type"] = "text";
  textPart["text"] = ToStdString(content);
  parts.push_back(std::move(textPart));
  // Image parts follow the list order and skip attachments without data.
  for (const VisualAttachment& attachment : attachments)
    if (HasData(attachment)) parts.push_back(ImagePart(attachment));

  nlohmann::json message = nlohmann::json::object();
  message["role"] = "user";
  message["content"] = std::move(parts);
  messages.push_back(std::move(message));
  return true;
}

} // namespace

int VisualAttachmentCurrentTurn(const std::vector<VisualAttachment>& attachments, size_type primaryCount) {
  if (attachments.empty()) return 0;
  int newest = 0;
  for (const VisualAttachment& attachment : attachments)
    if (HasData(attachment)) newest = std::max(newest, int(attachment.originTurnNumber));
  // Example: newest origin 4 with primaryCount 0 gives 5, and with primaryCount 2 gives 4. With no
  // data images, newest is 0, so the turn becomes 1, or 2 when there is no primary image.
  int turn = newest >= 1 ? newest : 1;
  // Without primary images the turn being sent is one past the newest
  // retained image; a turn number at the top of the range stays there.
  if (primaryCount == 0 && turn < std::numeric_limits<int>::max()) ++turn;
  return turn;
}

String BuildVisualAttachmentSystemSummaryLine(size_type index, const VisualAttachment& attachment, bool isPrimary,
                                              int currentTurn) {
  // The index is the position in the full list, so numbering can skip attachments without data.
  String line = String::Format("\n- [%u] ", unsigned(index));
  line += isPrimary ? "PRIMARY" : "REFERENCE";
  line += " ";
  line += DisplayName(attachment);
  line += String::Format(" (%ux%u, maxPixels=%u)", unsigned(attachment.widthPx), unsigned(attachment.heightPx),
                         unsigned(attachment.maxPixels));
  // Only reference lines carry an age.
  if (!isPrimary) line += " - " + AgeText(attachment.originTurnNumber, currentTurn);
  return line;
}

String BuildVisualAttachmentPriorityText(const std::vector<VisualAttachment>& attachments, size_type primaryCount,
                                         int currentTurn) {
  if (attachments.empty()) return String();
  StringList lines;
  // With no primary images, a two-line warning replaces the primary list.
  if (primaryCount == 0) {
    lines.Add("No PRIMARY images were attached in this turn.");
    lines.Add("Treat any images below as historical reference only, not the latest visual state.");
  } else {
    lines.Add("PRIMARY IMAGES FOR THIS TURN:");
    // Bounded by both values, so a primaryCount larger than the list is harmless.
    for (size_type i = 0; i < primaryCount && i < attachments.size(); ++i)
      lines.Add(String::Format("- [%u] ", unsigned(i)) + DisplayName(attachments[i]) + SizeText(attachments[i]));
  }
  if (primaryCount < attachments.size()) {
    // An empty line separates the reference section from the section above it.
    lines.Add(String());
    lines.Add("REFERENCE IMAGES FROM EARLIER TURNS:");
    for (size_type i = primaryCount; i < attachments.size(); ++i)
      lines.Add(String::Format("- [%u] ", unsigned(i)) + DisplayName(attachments[i]) + SizeText(attachments[i]) + " - " +
                AgeText(attachments[i].originTurnNumber, currentTurn));
  }
  String text;
  for (size_type i = 0; i < lines.Length(); ++i) {
    if (i > 0) text += u'\n';
    text += lines[i];
  }
  return text;
}

String BuildChatSystemText(const String& systemPrompt, const String& formattingInstructions, const String& toolReference,
                           const std::vector<VisualAttachment>& attachments, size_type primaryCount) {
  // Only the system prompt is trimmed; the other parts are appended as given.
  String text = systemPrompt.Trimmed();
  if (!formattingInstructions.IsEmpty()) AppendParagraph(text, formattingInstructions);
  if (!toolReference.IsEmpty()) AppendParagraph(text, toolReference);
  const size_type n = CountWithData(attachments);
  if (n == 0) return text;
  // Clamping to the data count keeps n - primary from underflowing: n = 2 with primaryCount 3
  // gives 2 primary and 0 reference.
  const size_type primary = std::min(primaryCount, n);
  String summary = String::Format("Visual attachments ready (%u total: %u primary, %u reference).", unsigned(n),
                                  unsigned(primary), unsigned(n - primary));
  const int currentTurn = VisualAttachmentCurrentTurn(attachments, primaryCount);
  for (size_type i = 0; i < attachments.size(); ++i)
    if (HasData(attachments[i]))
      summary += BuildVisualAttachmentSystemSummaryLine(i, attachments[i], i < primaryCount, currentTurn);
  AppendParagraph(text, summary);
  return text;
}

nlohmann::json BuildChatCompletionMessagesForTests(const String& systemText, const String& prompt, const String& contextText,
                                                   const std::vector<ChatMessage>& history,
                                                   const std::vector<VisualAttachment>& attachments, size_type primaryCount) {
  nlohmann::json messages = nlohmann::json::array();
  if (!systemText.IsEmpty()) messages.push_back(TextMessage("system", systemText));

  bool currentTurnAppended = false;
  for (size_type i = 0; i < history.size(); ++i) {
    const ChatMessage& message = history[i];
    const char* role = nullptr;
    if (message.role == "user")
      role = "user";
    else if (message.role == "korrin")
      role = "assistant";
    else
      continue;
    // role is either "user" or "assistant" here, so its first letter identifies the user. For
    // history [user "hi", korrin "hello", user ""] with prompt "p", the output is system, user
    // "hi", assistant "hello", then user "p" plus the context.
    if (i + 1 == history.size() && role[0] == 'u') {
      const String& text = message.content.IsEmpty() ? prompt : message.content;
      currentTurnAppended = AppendCurrentTurn(messages, text, contextText, attachments, primaryCount);
      continue;
    }
    // Earlier messages with empty content are left out.
    if (!message.content.IsEmpty()) messages.push_back(TextMessage(role, message.content));
  }
  // When history ends with an assistant message, or with no usable user turn, the prompt becomes a
  // new user message at the end.
  if (!currentTurnAppended && !prompt.IsEmpty()) AppendCurrentTurn(messages, prompt, contextText, attachments, primaryCount);
  return messages;
}

} // namespace pcl
