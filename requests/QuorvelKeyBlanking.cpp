#include "requests/QuorvelKeyBlanking.h"

#include <string>

namespace pcl {

namespace {

constexpr size_type kAnywhereLength = 8;

bool ContinuesToken(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-' ||
         c == u'_' || c >= 0x80;
}

} // namespace

String QuorvelBlankKey(const String& text, const String& key, const String& replacement) {
  const String wanted = key.Trimmed();
  if (wanted.IsEmpty()) return text;
  String out = text;
  if (wanted.Length() >= kAnywhereLength) {
    out.ReplaceAll(wanted, replacement);
    return out;
  }
  const std::u16string& s = text.Std();
  const std::u16string& k = wanted.Std();
  std::u16string result;
  size_t from = 0;
  for (size_t at = s.find(k); at != std::u16string::npos; at = s.find(k, at + 1)) {
    if (at < from) continue;
    const size_t end = at + k.size();
    const bool startsToken = at == 0 || !ContinuesToken(s[at - 1]) || !ContinuesToken(k.front());
    const bool endsToken = end == s.size() || !ContinuesToken(s[end]) || !ContinuesToken(k.back());
    if (!startsToken || !endsToken) continue;
    result.append(s, from, at - from);
    result.append(replacement.Std());
    from = end;
  }
  if (from == 0) return out;
  result.append(s, from, std::u16string::npos);
  return String(result);
}

} // namespace pcl
