// Checks that an HTML fragment written by the Markdown formatter has only the
// shapes the formatter may write: known tags, known attributes with quoted
// values, links only to allowed URLs and showing their target as a title,
// images only from data: URLs, no link inside a link, the one allowed handler
// (a process link), and text in which every markup character is escaped.
// Header-only so that the fuzz targets can use it without the test library.
#pragma once
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace qvltest {

namespace htmlshape {

inline bool StartsWithNoCase(const std::string& s, const char* prefix) {
  size_t n = std::strlen(prefix);
  if (s.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
    if (c != prefix[i]) return false;
  }
  return true;
}

// Accepts only a non-empty run of ASCII letters, digits, '_', '-' and '.', so a handler target
// cannot end the quoted script string it sits in.
inline bool IsTarget(const std::string& t) {
  if (t.empty()) return false;
  for (char c : t)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
          c == '.'))
      return false;
  return true;
}

// An entity starts at s[i] == '&'; returns its length or 0.
inline size_t EntityLength(const std::string& s, size_t i) {
  // Only lower-case letters and digits count as the name, optionally after '#'. "&amp;" and
  // "&#39;" give 5, while "&AMP;", "&;" and an '&' with no ';' before the end give 0.
  size_t j = i + 1;
  if (j < s.size() && s[j] == '#') ++j;
  size_t start = j;
  while (j < s.size() && ((s[j] >= 'a' && s[j] <= 'z') || (s[j] >= '0' && s[j] <= '9'))) ++j;
  if (j == start || j >= s.size() || s[j] != ';') return 0;
  return j + 1 - i;
}

// Returns an empty string when s passes, else a message naming where; the first fault found is the
// one reported.
inline std::string CheckText(const std::string& s, const char* where) {
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // Bytes 1 to 4 are rejected wherever they appear, in text and in attribute values alike.
    if (c >= 1 && c <= 4) return std::string("placeholder character in ") + where;
    if (c == '<' || c == '>' || c == '"') return std::string("raw '") + char(c) + "' in " + where;
    // A raw single quote is tolerated only in the handler, whose fixed script text contains them;
    // everywhere else it must be an entity.
    if (c == '\'' && std::strcmp(where, "onclick") != 0) return std::string("raw quote in ") + where;
    if (c == '&') {
      size_t n = EntityLength(s, i);
      if (n == 0) return std::string("bare '&' in ") + where;
      // Skips the rest of the entity so its name and ';' are not checked again; the loop's ++i
      // then lands just past the ';'.
      i += n - 1;
    }
  }
  return std::string();
}

// Names come from CheckHtmlShape in lower case, so only exact matches pass; an empty name from
// "<>" fails here.
inline bool IsAllowedTag(const std::string& name) {
  static const char* const tags[] = {"p",  "ul",    "ol",    "li", "h3", "h4",   "h5",  "hr",         "table",
                                     "thead", "tbody", "tr", "th", "td", "pre", "code", "blockquote", "div",
                                     "b",  "del",   "i",     "a",  "img"};
  for (const char* t : tags)
    if (name == t) return true;
  return false;
}

inline std::string CheckTag(const std::string& name, const std::vector<std::pair<std::string, std::string>>& attrs) {
  // Returns the value of the first attribute with that key, or nullptr when it is absent.
  auto get = [&](const char* key) -> const std::string* {
    for (const auto& a : attrs)
      if (a.first == key) return &a.second;
    return nullptr;
  };
  for (const auto& a : attrs) {
    const std::string& k = a.first;
    const std::string& v = a.second;
    // Each attribute must be listed for its own tag; tags not named here, such as p or td, may
    // carry no attributes at all.
    bool known = (name == "a" && (k == "href" || k == "target" || k == "rel" || k == "title" || k == "onclick")) ||
                 (name == "img" && (k == "alt" || k == "src" || k == "loading")) ||
                 (name == "div" && k == "class") || (name == "ol" && k == "start");
    if (!known) return "attribute " + k + " on " + name;
    std::string bad = CheckText(v, k == "onclick" ? "onclick" : "attribute");
    if (!bad.empty()) return bad + " (" + k + ")";
    // These comparisons run after CheckText, so they see the value as written, entities still
    // escaped.
    if (k == "href" && !(v.rfind("#", 0) == 0 || StartsWithNoCase(v, "http://") || StartsWithNoCase(v, "https://")))
      return "href " + v;
    if (k == "src" && !StartsWithNoCase(v, "data:")) return "src " + v;
    if (k == "target" && v != "_blank") return "target " + v;
    if (k == "rel" && v != "noopener") return "rel " + v;
    if (k == "loading" && v != "lazy") return "loading " + v;
    if (k == "start" && (v.empty() || v.find_first_not_of("0123456789") != std::string::npos)) return "start " + v;
    if (k == "class" && v != "title" && v != "callout action" && v != "callout warning" && v != "callout tip")
      return "class " + v;
    if (k == "onclick") {
      // The value must be exactly head, target, tail: "window.setPendingProcess('run-1'); return
      // false;" gives the target "run-1".
      const std::string head = "window.setPendingProcess('", tail = "'); return false;";
      if (v.size() < head.size() + tail.size() || v.compare(0, head.size(), head) != 0 ||
          v.compare(v.size() - tail.size(), tail.size(), tail) != 0)
        return "handler " + v;
      std::string target = v.substr(head.size(), v.size() - head.size() - tail.size());
      if (!IsTarget(target)) return "handler target " + target;
      // Uses get because href and title may come before or after onclick in attrs.
      const std::string* href = get("href");
      const std::string* title = get("title");
      if (href == nullptr || *href != "#") return "process link without href #";
      if (title == nullptr || *title != target) return "process link without its target as title";
    }
  }
  // Process links skip these rules; their href and title were already tied to the handler above.
  if (name == "a" && get("onclick") == nullptr) {
    // A web page opens in a new window, a "#" anchor within the page.
    const std::string* href = get("href");
    const std::string* title = get("title");
    const std::string* target = get("target");
    if (href == nullptr) return "link without href";
    if (title == nullptr || *title != *href) return "link without its target as title";
    if ((target != nullptr) == (href->rfind("#", 0) == 0)) return "link target does not suit " + *href;
    // rel must appear exactly when target does; the loop above already fixed their values.
    if ((get("rel") != nullptr) != (target != nullptr)) return "link rel does not match its target";
  }
  return std::string();
}

} // namespace htmlshape

// Empty when the fragment is well formed in the sense above, else what is wrong.
inline std::string CheckHtmlShape(const std::string& html) {
  using namespace htmlshape;
  // Offsets in every message are byte positions into html.
  size_t i = 0;
  int openLinks = 0;
  while (i < html.size()) {
    if (html[i] != '<') {
      // A text run reaches up to the next '<' or the end and is checked as one piece.
      size_t next = html.find('<', i);
      if (next == std::string::npos) next = html.size();
      std::string bad = CheckText(html.substr(i, next - i), "text");
      if (!bad.empty()) return bad + " at " + std::to_string(i);
      i = next;
      continue;
    }
    size_t at = i++;
    bool closing = i < html.size() && html[i] == '/';
    if (closing) ++i;
    size_t nameStart = i;
    while (i < html.size() && ((html[i] >= 'a' && html[i] <= 'z') || (html[i] >= '0' && html[i] <= '9'))) ++i;
    std::string name = html.substr(nameStart, i - nameStart);
    if (!IsAllowedTag(name)) return "tag '" + name + "' at " + std::to_string(at);
    std::vector<std::pair<std::string, std::string>> attrs;
    // Each attribute follows exactly one space, and closing tags take none, so "</a >" or a
    // self-closing "/>" fails as a malformed tag.
    while (!closing && i < html.size() && html[i] == ' ') {
      ++i;
      size_t keyStart = i;
      while (i < html.size() && html[i] >= 'a' && html[i] <= 'z') ++i;
      std::string key = html.substr(keyStart, i - keyStart);
      if (key.empty() || i + 1 >= html.size() || html[i] != '=' || (html[i + 1] != '"' && html[i + 1] != '\''))
        return "malformed attribute at " + std::to_string(keyStart);
      char quote = html[i + 1];
      // The value ends at the next quote of the same kind, so a handler, which holds single
      // quotes, must be double-quoted.
      size_t valueEnd = html.find(quote, i + 2);
      if (valueEnd == std::string::npos) return "unterminated attribute at " + std::to_string(keyStart);
      attrs.emplace_back(key, html.substr(i + 2, valueEnd - i - 2));
      i = valueEnd + 1;
    }
    if (i >= html.size() || html[i] != '>') return "malformed tag at " + std::to_string(at);
    ++i;
    // Closing tags are checked only by name.
    std::string bad = closing ? std::string() : CheckTag(name, attrs);
    if (!bad.empty()) return bad + " at " + std::to_string(at);
    if (name == "a") {
      // The browser splits a link inside a link, and the inner text would open the outer target.
      if (!closing && openLinks > 0) return "link inside a link at " + std::to_string(at);
      // Only links are counted; the nesting of other tags is not matched.
      openLinks += closing ? -1 : 1;
    }
  }
  return std::string();
}

} // namespace qvltest
