// Reading the assistant's text out of a non-streaming chat-completions
// response, in the shapes OpenAI-compatible providers return. Pure; any
// thread; never throws for an unexpected shape.
#pragma once
#include <nlohmann/json_fwd.hpp>

#include <pcl/String.h>

namespace pcl {

// The text of a content value: a string as is; an object's string "text",
// else its string "content", else its "parts" (descended into); an array's
// non-empty texts joined with LF; empty for anything else. Nesting deeper
// than 64 levels gives empty text.
String ExtractContentFromJson(const nlohmann::json& value);

// The assistant's text of the first choice that has any ("message", else
// "delta", then the choice's own "content"). On failure returns empty and
// writes `error`: the provider's error.message, "API error (no message
// returned).", "Response parse error: empty payload.", "Response parse error:
// no choices returned." or "Response parse error: assistant content not
// found."; on success `error` is left as it was.
String ExtractAssistantMessage(const nlohmann::json& response, String& error);

} // namespace pcl
