// API keys kept out of texts that a provider or a log line may have copied
// them into (error messages, replies, console lines, exports).
#pragma once
#include <pcl/String.h>

namespace pcl {

// Keys shorter than this are placeholders that a local server accepts
// ("none", "x", "local"), not secrets: blanking them would rewrite ordinary
// words and numbers of the user's own text.
constexpr size_type kQuorvelSecretKeyLength = 8;

// The text with every occurrence of the key (trimmed) replaced, when the key
// has kQuorvelSecretKeyLength or more characters; otherwise the text as it is.
String QuorvelBlankKey(const String& text, const String& key, const String& replacement);

} // namespace pcl
