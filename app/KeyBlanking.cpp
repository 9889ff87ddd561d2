/*
 * Runs the text through pcl::QuorvelBlankKey once for each of the two keys, then converts the
 * result to a std::string.
 */
#include "KeyBlanking.h"

#include <cstdlib>

#include "requests/QuorvelKeyBlanking.h"

std::string WithoutKeys(pcl::String text, const pcl::QuorvelSettings& settings) {
  const char* debugKey = std::getenv("QVL_DEBUG_OAI_KEY");
  for (const pcl::String& key : {settings.apiKey, pcl::String::UTF8ToUTF16(debugKey != nullptr ? debugKey : "")})
    text = pcl::QuorvelBlankKey(text, key, "[API key]");
  return text.ToStdString();
}
