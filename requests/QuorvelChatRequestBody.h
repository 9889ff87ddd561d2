// The chat-completions request body of a turn: model, optional temperature
// and token limit, and the messages array. Pure; any thread.
#pragma once
#include <string>

#include <nlohmann/json_fwd.hpp>

#include <pcl/String.h>

#include <module/QuorvelSettings.h>

namespace pcl {

// Whether a temperature override may be sent for this provider and model:
// always for openai_compat; for the hosted providers not for models whose
// id holds "gpt-5", "gemini-3", "o1-" or "o3-" in any case, which reject it.
bool QuorvelModelAcceptsTemperature(QuorvelSettings::Provider provider, const String& model);

// {"model", "temperature" (when set and accepted, clamped to 0..2),
// "max_completion_tokens" or, for openai_compat, "max_tokens" (when not 0),
// "messages"}. `model` is the trimmed id; `messages` is moved into the body.
nlohmann::json BuildChatRequestBody(const QuorvelSettings& settings, const String& model, nlohmann::json&& messages);

// The length in bytes of `value` serialised compactly, as it goes out, and
// its first `previewBytes` bytes in `preview`, without holding the whole
// text (a body with images runs to tens of megabytes). Throws the JSON
// library's error for a string that is not valid UTF-8.
size_type QuorvelMeasureCompactJson(const nlohmann::json& value, size_type previewBytes, std::string& preview);

// The length in bytes of value.dump(indent) (indent at least 1), counted
// without building the text: the text can be far larger than the value's
// compact form, since every element gets a line of its own, indented by
// its depth. Linear in the value's size, not in the result's. Throws as
// QuorvelMeasureCompactJson.
size_type QuorvelMeasureIndentedJson(const nlohmann::json& value, int indent);

// `value` serialised compactly as host text, one UTF-16 code unit per
// byte: the form the host's POST takes. Serialises twice (to size the text,
// then to fill it) so that no 8-bit copy or growing buffer sits beside the
// result. Throws as QuorvelMeasureCompactJson.
String QuorvelCompactJsonForHost(const nlohmann::json& value);

} // namespace pcl
