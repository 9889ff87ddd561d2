// Host text into the llm layer, and the header lines each provider needs
// beyond the bearer key. Pure; any thread.
#pragma once
#include <string>

#include <pcl/String.h>

#include <llm/HttpTypes.h>
#include <module/QuorvelSettings.h>

namespace pcl {

// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD, so the result is always
// valid UTF-8 for the JSON library.
std::string ToStdString(const String& text);

// Appends the provider's extra lines to config.extraHeaders: "X-Title: Quorvel"
// for openrouter, "x-goog-api-key: <key>" for gemini when config.apiKey is not
// empty, nothing for the others.
void QuorvelApplyProviderHeaders(llm::ClientConfig& config, QuorvelSettings::Provider provider);

} // namespace pcl
