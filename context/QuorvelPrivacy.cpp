/*
 * Removes local paths from a history preview after flattening its blanks, in a fixed order of
 * passes. Double-quoted absolute paths become their file names first. A quoted path cut off by
 * "..." comes next, then bare drive-letter paths. Last, every token that holds a well-known Unix
 * home or temp prefix becomes "<path>". The passes edit one String in place through ReplaceRange.
 * Token boundaries come from IsTokenDelimiter, which treats '/', '\\', ':' and '.' as part of a
 * token, so a whole path stays one token.
 */
#include "context/QuorvelPrivacy.h"

#include <nlohmann/json.hpp>

namespace pcl {

namespace {

const String kPlaceholder("<path>");

bool IsTokenDelimiter(char16_t c) {
  if (c <= 0x1F) return true;
  switch (c) {
    case u' ': case u'"': case u'\'': case u'(': case u')': case u',':
    case u';': case u'[': case u']': case u'{': case u'}':
      return true;
    default:
      return false;
  }
}

bool IsAsciiLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

// Start of the token that holds position `pos`: just after the nearest
// delimiter before it, or 0.
size_type TokenStart(const String& s, size_type pos) {
  while (pos > 0 && !IsTokenDelimiter(s[pos - 1])) --pos;
  return pos;
}

// First delimiter at or after `pos`, or the end of the text.
size_type TokenEnd(const String& s, size_type pos) {
  while (pos < s.Length() && !IsTokenDelimiter(s[pos])) ++pos;
  return pos;
}

void ReplaceRange(String& s, size_type start, size_type end, const String& with) {
  // end is exclusive. Callers pass positions inside the text.
  s.Std().replace(start, end - start, with.Std());
}

bool IsQuotedAbsolutePath(const String& inner) {
  if (inner.Length() < 4) return false;
  // "C:/x" (4 units) passes, while "/a" fails the length check above. The last test finds a colon
  // followed by two backslashes, as written in escaped source text.
  if (inner[1] == u':' && (inner[2] == u'/' || inner[2] == u'\\')) return true;
  if (inner[0] == u'/') return true;
  return inner.Has(String(u":\\\\"));
}

void RedactCutOffQuotedPath(String& s) {
  // Only the first "..." in the text is looked at, and only when it starts at position 20 or
  // later.
  size_type p = s.Find(String(u"..."));
  if (p == String::notFound || p < 20) return;
  size_type lowest = p >= 100 ? p - 100 : 0;
  // Walks back at most 100 units to the nearest double quote. For "x = \"/data/raw/m31.fits...",
  // the text between that quote and the "..." becomes "m31.fits".
  for (size_type q = p - 1;; --q) {
    if (s[q] == u'"') {
      if (p - (q + 1) >= 3) {
        String inner = s.Substring(q + 1, p - (q + 1));
        if (inner.Has(u'/') || inner.Has(u'\\')) {
          String name = QuorvelPrivacy::ExtractFileName(inner);
          if (!name.IsEmpty() && name != inner) ReplaceRange(s, q + 1, p, name);
        }
      }
      return;
    }
    // The bound is checked after testing s[q], so q never goes below 0.
    if (q == lowest) return;
  }
}

void RedactDriveLetterPaths(String& s) {
  size_type i = 0;
  while (i < s.Length()) {
    if (s[i] == u':' && i >= 1 && IsAsciiLetter(s[i - 1]) && i + 1 < s.Length() &&
        (s[i + 1] == u'/' || s[i + 1] == u'\\')) {
      size_type start = TokenStart(s, i - 1);
      size_type end = TokenEnd(s, i + 2);
      String token = s.Substring(start, end - start);
      String name = QuorvelPrivacy::ExtractFileName(token);
      // "C:/data/m31.xisf" becomes "m31.xisf". When the file name equals the whole token, "<path>"
      // is used instead.
      ReplaceRange(s, start, end, (!name.IsEmpty() && name != token) ? name : kPlaceholder);
      // Scanning resumes just inside the replacement, so a later path in the same text is still
      // reached.
      i = start + 1;
    } else {
      ++i;
    }
  }
}

} // namespace

String QuorvelPrivacy::ExtractFileName(const String& path) {
  String p(path);
  // Each pass either returns or drops one trailing separator. "/data/" ends as "data", "/" empties
  // p and gives an empty result, and "/a/b.fits" gives "b.fits".
  while (!p.IsEmpty()) {
    size_type slash = p.FindLast(u'/');
    String component = slash == String::notFound ? p : p.Substring(slash + 1);
    size_type dot = component.FindLast(u'.');
    size_type stemLength = dot == String::notFound ? component.Length() : dot;
    if (stemLength > 0) return component;
    char16_t last = p[p.Length() - 1];
    if (last == u'/' || last == u'\\') {
      p = p.Left(p.Length() - 1);
      continue;
    }
    // Reached only for a dot-only stem such as ".hidden". The later of the last '/' and the last
    // '\\' decides where the name starts.
    size_type back = p.FindLast(u'\\');
    size_type sep = slash;
    if (back != String::notFound && (sep == String::notFound || back > sep)) sep = back;
    if (sep != String::notFound && sep + 1 < p.Length()) return p.Substring(sep + 1);
    return p;
  }
  return String();
}

void QuorvelPrivacy::RedactQuotedPaths(String& text) {
  size_type from = 0;
  for (;;) {
    size_type open = text.Find(u'"', from);
    if (open == String::notFound) return;
    // Quotes are paired in order, so text between the closing quote of one pair and the next quote
    // is never treated as a path.
    size_type close = text.Find(u'"', open + 1);
    if (close == String::notFound) return;
    String inner = text.Substring(open + 1, close - open - 1);
    if (IsQuotedAbsolutePath(inner)) {
      String name = ExtractFileName(inner);
      if (!name.IsEmpty() && name != inner) {
        ReplaceRange(text, open + 1, close, name);
        // The closing quote moves left by the length saved, and the search resumes after it.
        close = open + 1 + name.Length();
      }
    }
    from = close + 1;
  }
}

void QuorvelPrivacy::RedactPathPattern(String& text, const String& pattern) {
  if (pattern.IsEmpty()) return;
  size_type from = 0;
  for (;;) {
    size_type at = text.Find(pattern, from);
    if (at == String::notFound) return;
    size_type start = TokenStart(text, at);
    size_type end = TokenEnd(text, at + pattern.Length());
    ReplaceRange(text, start, end, kPlaceholder);
    // Resuming after the placeholder keeps its own characters out of the next search.
    from = start + kPlaceholder.Length();
  }
}

String QuorvelPrivacy::SanitizeHistoryPreview(const String& text) {
  String s;
  s.Reserve(text.Length());
  // One pass does both the CR/LF/tab replacement and the collapsing of blanks.
  for (char16_t c : text) {
    if (c == u'\r' || c == u'\n' || c == u'\t') c = u' ';
    // A blank is dropped when the last kept character is a blank, so each run shrinks to one.
    if (c == u' ' && !s.IsEmpty() && s[s.Length() - 1] == u' ') continue;
    s += c;
  }
  s = s.Trimmed();
  RedactQuotedPaths(s);
  RedactCutOffQuotedPath(s);
  RedactDriveLetterPaths(s);
  // These prefixes run after the file-name passes, so only tokens those passes did not already
  // shorten are replaced.
  for (const char16_t* prefix : {u"/home/", u"/Users/", u"/var/folders/", u"/tmp/"})
    RedactPathPattern(s, String(prefix));
  return s;
}

String QuorvelPrivacy::JsonStringToString(const nlohmann::json& value) {
  if (!value.is_string()) return String();
  return String::UTF8ToUTF16(value.get_ref<const std::string&>());
}

} // namespace pcl
