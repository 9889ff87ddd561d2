// API keys kept out of texts that a provider or a log line may have copied
// them into (error messages, replies, console lines, exports).
#pragma once
#include <pcl/String.h>

namespace pcl {

// The text with every occurrence of the key (trimmed) replaced. A key of 8 or
// more characters is replaced wherever it appears; a shorter one, such as a
// placeholder key that a local server accepts ("none", "x"), only where it
// stands as a whole token, so that ordinary words that contain it stay
// intact. Letters, digits, '-', '_' and every non-ASCII character continue a
// token. An empty key changes nothing.
String QuorvelBlankKey(const String& text, const String& key, const String& replacement);

} // namespace pcl
