/*
 * Pulls model ids out of a model-list JSON document. FindModelList locates the array, CandidateOf
 * picks each element's id string, QuorvelDecodeModelId trims and vets it, and
 * QuorvelSortUniqueModelIds orders the survivors. `error` is set only through FindModelList or
 * when no id survives.
 */
#include "requests/QuorvelModelIds.h"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace pcl {

namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// C0 below 0x20, DEL at 0x7F and C1 up to 0x9F; tab, CR and LF count as controls too, so only the
// ends of an id may hold them.
bool IsControl(char16_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// The list a model-list document holds, or null with `error` set. A "data"
// member wins over "models" even when it is not an array.
const nlohmann::json* FindModelList(const nlohmann::json& response, String& error) {
  if (response.is_object()) {
    for (const char* member : {"data", "models"}) {
      auto it = response.find(member);
      if (it == response.end()) continue;
      if (it->is_array()) return &*it;
      error = "Response parse error: models list is not an array.";
      return nullptr;
    }
  } else if (response.is_array()) {
    return &response;
  }
  error = "Response parse error: missing models list.";
  return nullptr;
}

const std::string* CandidateOf(const nlohmann::json& element) {
  if (element.is_string()) return element.get_ptr<const std::string*>();
  if (!element.is_object()) return nullptr;
  // An object whose "id" is not a string still falls back to "model".
  for (const char* member : {"id", "model"}) {
    auto it = element.find(member);
    if (it != element.end() && it->is_string()) return it->get_ptr<const std::string*>();
  }
  return nullptr;
}

} // namespace

bool QuorvelDecodeModelId(std::string_view utf8, String& id) {
  // The UTF-8 decoder stops at a NUL, which would silently shorten the id.
  if (utf8.find('\0') != std::string_view::npos) return false;
  const String text = String::UTF8ToUTF16(utf8);
  size_type b = 0, e = text.Length();
  while (b < e && IsBlank(text[b])) ++b;
  while (e > b && IsBlank(text[e - 1])) --e;
  // A text of blanks alone, such as " \t", trims to nothing and is rejected.
  if (b == e) return false;
  for (size_type i = b; i < e; ++i)
    if (IsControl(text[i])) return false;
  id = text.Substring(b, e - b);
  return true;
}

void QuorvelSortUniqueModelIds(Array<String>& ids) {
  std::sort(ids.begin(), ids.end());
  // std::unique drops only adjacent repeats, so the sort must come first: {"b","a","b"} sorts to
  // a,b,b and then becomes a,b.
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
}

Array<String> QuorvelExtractModelIds(const nlohmann::json& response, String& error) {
  error.Clear();
  Array<String> ids;
  const nlohmann::json* list = FindModelList(response, error);
  if (list == nullptr) return ids;
  for (const nlohmann::json& element : *list) {
    const std::string* candidate = CandidateOf(element);
    String id;
    if (candidate != nullptr && QuorvelDecodeModelId(*candidate, id)) ids.push_back(std::move(id));
  }
  // A list whose every element was dropped counts as a failure, not as an empty success.
  if (ids.empty()) {
    error = "Response parse error: no model ids returned.";
    return ids;
  }
  QuorvelSortUniqueModelIds(ids);
  return ids;
}

} // namespace pcl
