/*
 * Pulls the assistant's text out of a parsed chat-completions response. ContentText flattens any
 * content value into UTF-8 recursively, with a depth cap. ExtractAssistantMessage first checks for
 * a provider error object, then walks the choices and returns the first non-empty text. Conversion
 * to a host string happens only at the end.
 */
#include <requests/QuorvelAnswerExtraction.h>

#include <nlohmann/json.hpp>

#include <exception>
#include <string>

namespace pcl {

namespace {

// Content from a peer is descended recursively; a hostile nesting depth
// must not exhaust the worker's stack.
constexpr int kMaxContentDepth = 64;

String FromUtf8(const std::string& text) { return String::UTF8ToUTF16(text); }

std::string ContentText(const nlohmann::json& value, int depth) {
  // The top level is depth 0, and each step into "parts" or an array element adds one. Levels past
  // 64 yield empty text instead of recursing further.
  if (depth > kMaxContentDepth) return std::string();
  if (value.is_string()) return value.get<std::string>();
  if (value.is_object()) {
    // A non-string "text" does not stop the search; "content" and then "parts" are tried next.
    auto text = value.find("text");
    if (text != value.end() && text->is_string()) return text->get<std::string>();
    auto content = value.find("content");
    if (content != value.end() && content->is_string()) return content->get<std::string>();
    auto parts = value.find("parts");
    if (parts != value.end()) return ContentText(*parts, depth + 1);
    return std::string();
  }
  if (value.is_array()) {
    std::string joined;
    bool first = true;
    for (const nlohmann::json& element : value) {
      std::string piece = ContentText(element, depth + 1);
      // Empty pieces are skipped entirely, so ["a", "", "b"] gives "a\nb" with no blank line.
      if (piece.empty()) continue;
      if (!first) joined += '\n';
      joined += piece;
      first = false;
    }
    return joined;
  }
  return std::string();
}

} // namespace

String ExtractContentFromJson(const nlohmann::json& value) { return FromUtf8(ContentText(value, 0)); }

String ExtractAssistantMessage(const nlohmann::json& response, String& error) {
  if (response.is_null()) {
    error = "Response parse error: empty payload.";
    return String();
  }
  if (!response.is_object()) {
    error = "Response parse error: no choices returned.";
    return String();
  }
  // The error key is checked before "choices", so a body carrying both reports the error.
  auto apiError = response.find("error");
  if (apiError != response.end()) {
    try {
      // find is used only on an object; for any other error value the end iterator is taken, so
      // the else branch runs.
      auto message = apiError->is_object() ? apiError->find("message") : apiError->end();
      if (apiError->is_object() && message != apiError->end() && message->is_string())
        error = FromUtf8(message->get<std::string>());
      else
        error = "API error (no message returned).";
    } catch (const std::exception&) {
      error = "API error parsing error message.";
    }
    return String();
  }
  auto choices = response.find("choices");
  if (choices == response.end() || !choices->is_array() || choices->empty()) {
    error = "Response parse error: no choices returned.";
    return String();
  }
  // Choices are tried in order, and a choice whose message yields no text falls through to its own
  // "content".
  for (const nlohmann::json& choice : *choices) {
    if (!choice.is_object()) continue;
    auto message = choice.find("message");
    // Streaming-style choices carry "delta" instead of "message".
    if (message == choice.end()) message = choice.find("delta");
    if (message != choice.end() && message->is_object()) {
      auto content = message->find("content");
      if (content == message->end()) content = message->find("text");
      if (content != message->end()) {
        std::string text = ContentText(*content, 0);
        if (!text.empty()) return FromUtf8(text);
      }
    }
    auto own = choice.find("content");
    if (own != choice.end()) {
      std::string text = ContentText(*own, 0);
      if (!text.empty()) return FromUtf8(text);
    }
  }
  // Reached when every choice gave empty text or had no usable field.
  error = "Response parse error: assistant content not found.";
  return String();
}

} // namespace pcl
