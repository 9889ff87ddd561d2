/*
 * Replaces each occurrence of the trimmed key in a copy of the text; a key that is too short
 * leaves the text unchanged.
 */
#include "requests/QuorvelKeyBlanking.h"

namespace pcl {

String QuorvelBlankKey(const String& text, const String& key, const String& replacement) {
  const String wanted = key.Trimmed();
  if (wanted.Length() < kQuorvelSecretKeyLength) return text;
  String out = text;
  out.ReplaceAll(wanted, replacement);
  return out;
}

} // namespace pcl
