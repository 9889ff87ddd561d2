#include "interface/QuorvelExportRedaction.h"

#include <algorithm>

namespace pcl {

namespace {

// Shorter values are placeholders that local servers accept ("none", "x"),
// not secrets; replacing them everywhere would only mangle the texts.
constexpr size_type kMinSecretLength = 8;

} // namespace

void QuorvelExportRedactor::Add(const String& secret, const String& replacement) {
  if (secret.Length() < kMinSecretLength) return;
  for (const auto& r : replacements_)
    if (r.first == secret) return;
  replacements_.emplace_back(secret, replacement);
  std::stable_sort(replacements_.begin(), replacements_.end(),
                   [](const auto& a, const auto& b) { return a.first.Length() > b.first.Length(); });
}

void QuorvelExportRedactor::AddApiKey(const String& key) { Add(key.Trimmed(), "[redacted]"); }

void QuorvelExportRedactor::AddEndpoint(const String& endpoint) {
  const std::u16string s = endpoint.Trimmed().Std();
  const size_t query = s.find_first_of(u"?#");
  if (query != std::u16string::npos) Add(String(s.substr(query)), String());

  const size_t scheme = s.find(u"://");
  if (scheme == std::u16string::npos) return;
  const size_t authority = scheme + 3;
  const size_t authorityEnd = std::min(s.find_first_of(u"/?#", authority), s.size());
  const size_t at = s.rfind(u'@', authorityEnd == 0 ? 0 : authorityEnd - 1);
  if (at == std::u16string::npos || at < authority) return;
  Add(String(s.substr(0, at + 1)), String(s.substr(0, authority)));
}

String QuorvelExportRedactor::Apply(const String& text) const {
  String out = text;
  for (const auto& r : replacements_) out.ReplaceAll(r.first, r.second);
  return out;
}

Array<String> QuorvelExportRedactor::Apply(const Array<String>& lines) const {
  Array<String> out;
  for (const String& line : lines) out.Add(Apply(line));
  return out;
}

} // namespace pcl
