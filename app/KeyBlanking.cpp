#include "KeyBlanking.h"

#include <cstdlib>

std::string WithoutKeys(pcl::String text, const pcl::QuorvelSettings& settings) {
  const char* debugKey = std::getenv("QVL_DEBUG_OAI_KEY");
  for (const pcl::String& key :
       {settings.apiKey.Trimmed(), pcl::String::UTF8ToUTF16(debugKey != nullptr ? debugKey : "").Trimmed()})
    // Shorter texts are no real keys, and blanking them would garble messages.
    if (key.Length() >= 8) text.ReplaceAll(key, pcl::String("[API key]"));
  return text.ToStdString();
}
