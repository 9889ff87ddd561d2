#include "module/QuorvelEndpointText.h"

#include <string_view>

namespace pcl {

namespace {

bool IsSchemeCharacter(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' ||
         c == u'.';
}

// Length of a "scheme://" prefix, or 0 when the text has none.
size_t SchemePrefixLength(std::u16string_view text) {
  const size_t colon = text.find(u"://");
  if (colon == 0 || colon == std::u16string_view::npos) return 0;
  for (size_t i = 0; i < colon; ++i)
    if (!IsSchemeCharacter(text[i])) return 0;
  return colon + 3;
}

} // namespace

String QuorvelRedactEndpoint(const String& endpoint) {
  const String trimmed = endpoint.Trimmed();
  const std::u16string_view text = trimmed;
  const size_t authorityBegin = SchemePrefixLength(text);
  // The authority ends where the path, query or fragment begins; a password
  // that holds one of these characters unencoded is no user-info to any
  // client, which reads the text the same way.
  size_t authorityEnd = text.find_first_of(u"/?#", authorityBegin);
  if (authorityEnd == std::u16string_view::npos) authorityEnd = text.size();
  const size_t at = text.substr(authorityBegin, authorityEnd - authorityBegin).rfind(u'@');
  const size_t hostBegin = at == std::u16string_view::npos ? authorityBegin : authorityBegin + at + 1;
  size_t pathEnd = text.find_first_of(u"?#", authorityEnd);
  if (pathEnd == std::u16string_view::npos) pathEnd = text.size();

  std::u16string shown(text.substr(0, authorityBegin));
  shown += text.substr(hostBegin, pathEnd - hostBegin);
  return String(std::move(shown));
}

} // namespace pcl
