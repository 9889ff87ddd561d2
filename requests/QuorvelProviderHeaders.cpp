/*
 * Converts host text to UTF-8 for the llm layer and adds the header lines each provider needs to a
 * client configuration.
 */
#include <requests/QuorvelProviderHeaders.h>

namespace pcl {

std::string ToStdString(const String& text) { return text.ToUTF8().Std(); }

void QuorvelApplyProviderHeaders(llm::ClientConfig& config, QuorvelSettings::Provider provider) {
  switch (provider) {
  case QuorvelSettings::openrouter:
    // Lines are appended, so any header lines already in extraHeaders are kept.
    config.extraHeaders.push_back("X-Title: Quorvel");
    break;
  case QuorvelSettings::gemini:
    if (!config.apiKey.empty()) config.extraHeaders.push_back("x-goog-api-key: " + config.apiKey);
    break;
  default:
    break;
  }
}

} // namespace pcl
