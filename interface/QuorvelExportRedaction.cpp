/*
 * Collects secrets and strips them from texts: whole API keys, plus pieces of endpoint URLs (the
 * user-info prefix and the query). Apply first replaces every endpoint piece with ReplaceAll, then
 * passes the text through QuorvelBlankKey once per key. Both lists hold no duplicates and stay
 * sorted longest first, so a shorter secret contained in a longer one cannot break up the longer
 * one before it is replaced. QuorvelWindowRedactor fills one redactor from the window's current
 * and saved settings, its provider drafts, the API-key field and two environment variables.
 */
#include "interface/QuorvelExportRedaction.h"

#include <algorithm>
#include <cstdlib>

#include "interface/QuorvelGUIData.h"
#include "interface/QuorvelInterface.h"
#include "requests/QuorvelKeyBlanking.h"

namespace pcl {

namespace {

// An item whose key equals an existing one is ignored. The stable sort orders by key length,
// longest first, and keeps insertion order among equal lengths.
template <typename T, typename Key>
void InsertLongestFirst(std::vector<T>& list, T item, Key key) {
  for (const T& existing : list)
    if (key(existing) == key(item)) return;
  list.push_back(std::move(item));
  std::stable_sort(list.begin(), list.end(), [&](const T& a, const T& b) { return key(a).Length() > key(b).Length(); });
}

} // namespace

QuorvelExportRedactor::QuorvelExportRedactor(const String& keyReplacement) : keyReplacement_(keyReplacement) {}

void QuorvelExportRedactor::AddApiKey(const String& key) {
  const String trimmed = key.Trimmed();
  if (!trimmed.IsEmpty()) InsertLongestFirst(keys_, trimmed, [](const String& k) -> const String& { return k; });
}

void QuorvelExportRedactor::AddEndpoint(const String& endpoint) {
  auto add = [this](const String& secret, const String& replacement) {
    InsertLongestFirst(endpointParts_, std::make_pair(secret, replacement),
                       [](const std::pair<String, String>& p) -> const String& { return p.first; });
  };
  const std::u16string s = endpoint.Trimmed().Std();
  const size_t query = s.find_first_of(u"?#");
  // A lone "?" or "#" is no secret, and removing it everywhere would garble texts.
  if (query != std::u16string::npos && s.size() - query > 1) add(String(s.substr(query)), String());

  const size_t scheme = s.find(u"://");
  if (scheme == std::u16string::npos) return;
  const size_t authority = scheme + 3;
  // With no "/", "?" or "#" after the authority, find gives npos and min clamps it to the string's
  // length, so the authority runs to the end.
  const size_t authorityEnd = std::min(s.find_first_of(u"/?#", authority), s.size());
  const size_t at = s.rfind(u'@', authorityEnd == 0 ? 0 : authorityEnd - 1);
  if (at == std::u16string::npos || at < authority) return;
  add(String(s.substr(0, at + 1)), String(s.substr(0, authority)));
}

String QuorvelExportRedactor::Apply(const String& text) const {
  String out = text;
  // Endpoint pieces go first, before any key, and every occurrence anywhere in the text is
  // replaced, not only inside URLs.
  for (const auto& part : endpointParts_) out.ReplaceAll(part.first, part.second);
  for (const String& key : keys_) out = QuorvelBlankKey(out, key, keyReplacement_);
  return out;
}

Array<String> QuorvelExportRedactor::Apply(const Array<String>& lines) const {
  Array<String> out;
  for (const String& line : lines) out.Add(Apply(line));
  return out;
}

QuorvelExportRedactor QuorvelWindowRedactor(const QuorvelInterface& w, const String& keyReplacement) {
  QuorvelExportRedactor redactor(keyReplacement);
  for (const QuorvelSettings* s : {&w.settings, &w.savedSettings}) {
    redactor.AddApiKey(s->apiKey);
    redactor.AddEndpoint(s->endpoint);
  }
  for (const QuorvelInterface::ProviderDraft& draft : w.providerDrafts) {
    redactor.AddApiKey(draft.apiKey);
    redactor.AddEndpoint(draft.endpoint);
  }
  // Typed into the panel but not adopted yet.
  if (w.GUI != nullptr) redactor.AddApiKey(w.GUI->ApiKey_Edit.Text());
  // Environment values are taken as UTF-8; an unset variable adds nothing.
  for (const char* name : {"QVL_API_KEY", "QVL_DEBUG_OAI_KEY"})
    if (const char* key = std::getenv(name)) redactor.AddApiKey(String::UTF8ToUTF16(key));
  return redactor;
}

} // namespace pcl
