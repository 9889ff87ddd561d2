/*
 * Helpers for the serialised source of one history step: cutting statements into parameter names
 * and values, unquoting, clamping, and finding the images a combining step read.
 * ExtractHistorySourceIds picks an extractor by case-folded process name. ChannelCombination and
 * LRGBCombination read the statement list through SplitHistoryStatement, while PixelMath scans the
 * values of the assignment map. Each extractor passes its finds through AppendUniqueNonEmpty with
 * its own set, so identifiers come out trimmed, distinct and in order of first sight.
 * BuildHistorySourceSummary then turns that list into the short per-process text.
 */
#include "context/QuorvelHistoryText.h"

namespace pcl {

namespace {

bool IsQuote(char16_t c) { return c == u'"' || c == u'\''; }

bool IsIdentifierChar(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_';
}

// Callers pass the token case-folded, so "MAX" or "Sqrt" are matched by these lower-case entries
// too.
bool IsPixelMathReservedIdentifier(const String& foldedToken) {
  static const char16_t* const kReserved[] = {
      u"true", u"false", u"iif", u"if",    u"min",  u"max",   u"med",  u"avg",   u"mean",
      u"sin",  u"cos",   u"tan", u"asin",  u"acos", u"atan",  u"sqrt", u"pow",   u"exp",
      u"ln",   u"log",   u"abs", u"frac",  u"floor", u"ceil", u"round", u"mtf"};
  for (const char16_t* word : kReserved)
    if (foldedToken == word) return true;
  return false;
}

// A token names an image only when it has an upper-case letter, a digit or
// an underscore; tokens starting with a digit are numeric literals (0.5 gives
// the tokens 0 and 5), which can never be image identifiers.
bool LooksLikeImageIdentifier(const String& token) {
  if (token.IsEmpty() || (token[0] >= u'0' && token[0] <= u'9')) return false;
  for (char16_t c : token)
    if ((c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_') return true;
  return false;
}

// Tokens are maximal runs of [0-9A-Za-z_]. For "$T * L_2 + max(R, 0.5)", T is a variable, max is a
// function, and 0 and 5 start with digits, so ids receives L_2 and R.
void ScanPixelMathExpression(const String& expression, Array<String>& ids, std::set<String>& seen) {
  String token;
  size_type tokenStart = 0;
  // The extra pass at i == Length flushes a token that runs to the end of the expression.
  for (size_type i = 0; i <= expression.Length(); ++i) {
    if (i < expression.Length() && IsIdentifierChar(expression[i])) {
      if (token.IsEmpty()) tokenStart = i;
      token += expression[i];
      continue;
    }
    if (token.IsEmpty()) continue;
    // Only a '$' directly before the first character marks a variable.
    const bool variable = tokenStart > 0 && expression[tokenStart - 1] == u'$';
    // Only a '(' directly after the token marks a function name; a blank in between leaves the
    // token to the other checks.
    const bool function = i < expression.Length() && expression[i] == u'(';
    if (!variable && !function && !IsPixelMathReservedIdentifier(token.CaseFolded()) && LooksLikeImageIdentifier(token))
      AppendUniqueNonEmpty(ids, seen, token);
    token.Clear();
  }
}

// Case-folded parameter name and stripped value of a statement with "=".
bool SplitHistoryStatement(const String& statement, String& name, String& value) {
  const String t = statement.Trimmed();
  if (t.IsEmpty()) return false;
  // The split is at the first '=', so the value keeps any later '='. For example, "P.channels =
  // [[true,\"R\"]];" gives the name "channels" and the value [[true,"R"]].
  const size_type eq = t.Find(u'=');
  if (eq == String::notFound) return false;
  name = ExtractHistoryAssignmentKey(t.Left(eq)).CaseFolded();
  value = StripTrailingHistoryDelimiters(t.Substring(eq + 1));
  return true;
}

} // namespace

String TrimEnclosingQuotes(const String& text) {
  // Both ends must be the same quote character. "\"a'" stays as it is, and "\"\"" becomes empty.
  if (text.Length() >= 2 && IsQuote(text[0]) && text[0] == text[text.Length() - 1])
    return text.Substring(1, text.Length() - 2);
  return text;
}

String StripTrailingHistoryDelimiters(const String& text) {
  String t = text.Trimmed();
  // For example, "a ;, ;" becomes "a".
  while (!t.IsEmpty() && (t[t.Length() - 1] == u';' || t[t.Length() - 1] == u','))
    t = t.Left(t.Length() - 1).Trimmed();
  return t;
}

String ExtractHistoryAssignmentKey(const String& leftSide) {
  String t = leftSide.Trimmed();
  const size_type dot = t.FindLast(u'.');
  // A full stop at the very end keeps the whole text: "P.expression" gives "expression", but "P."
  // stays "P.".
  if (dot != String::notFound && dot + 1 < t.Length()) t = t.Substring(dot + 1);
  return t.Trimmed();
}

String ExtractHistoryQuotedValue(const String& source, const String& name) {
  // The match is plain substring search, so the name can also be found inside a longer word or in
  // a value.
  const size_type at = source.Find(name);
  if (at == String::notFound) return String();
  const size_type eq = source.Find(u'=', at + name.Length());
  if (eq == String::notFound || eq + 1 >= source.Length()) return String();
  size_type open = source.Find(u'"', eq + 1);
  // A single quote is used only when no double quote follows the '=' anywhere in the source.
  if (open == String::notFound) open = source.Find(u'\'', eq + 1);
  if (open == String::notFound) return String();
  // The closing quote must be the same character as the opening one.
  const size_type close = source.Find(source[open], open + 1);
  if (close == String::notFound || close == open + 1) return String();
  return source.Substring(open + 1, close - open - 1).Trimmed();
}

Array<String> ExtractQuotedHistoryStrings(const String& text) {
  Array<String> ids;
  std::set<String> seen;
  bool inside = false;
  char16_t quote = 0;
  String buffer;
  for (size_type i = 0; i < text.Length(); ++i) {
    const char16_t c = text[i];
    if (!inside) {
      if (IsQuote(c)) {
        inside = true;
        quote = c;
        buffer.Clear();
      }
      continue;
    }
    // One backslash directly before the quote keeps the quote inside the run.
    if (c == quote && !(i > 0 && text[i - 1] == u'\\')) {
      AppendUniqueNonEmpty(ids, seen, buffer);
      inside = false;
      continue;
    }
    buffer += c;
  }
  return ids;
}

void AppendUniqueNonEmpty(Array<String>& list, std::set<String>& seen, const String& item) {
  String t = item.Trimmed();
  // The set holds trimmed text, so " R" and "R" count as one entry. insert().second is false for a
  // repeat.
  if (t.IsEmpty() || !seen.insert(t).second) return;
  list.Add(std::move(t));
}

String ClampWithEllipsis(const String& text, int maxChars, bool& truncated) {
  truncated = false;
  // The "..." is not counted in the limit: 10 units with maxChars 4 give 4 units plus "...", 7 in
  // all.
  if (maxChars < 1 || text.Length() <= size_type(maxChars)) return text;
  truncated = true;
  size_type keep = size_type(maxChars);
  const char16_t last = text[keep - 1];
  // A high surrogate at the cut would be left without its pair, so it is dropped as well.
  if (last >= 0xD800 && last <= 0xDBFF) --keep;
  return text.Left(keep) + u"...";
}

bool IsFalseLiteral(const String& text) { return text.CaseFolded() == u"false"; }

String JoinHistorySourceIds(const Array<String>& ids) {
  String joined;
  for (size_type i = 0; i < ids.Length(); ++i) {
    if (i > 0) joined += u',';
    joined += ids[i];
  }
  return joined;
}

Array<String> ExtractPixelMathSourceIds(const HistoryAssignmentMap& assignments) {
  Array<String> ids;
  std::set<String> seen;
  for (const auto& [key, value] : assignments) {
    // "expression" itself has exactly 10 units, so the check accepts it and any key that extends
    // it. The map is ordered by key, so "expression" is scanned before "expression1".
    if (key.Length() < 10 || !key.StartsWith(u"expression")) continue;
    const String expression = TrimEnclosingQuotes(value).Trimmed();
    if (!expression.IsEmpty()) ScanPixelMathExpression(expression, ids, seen);
  }
  return ids;
}

Array<String> ExtractLrgbCombinationSourceIds(const Array<String>& statements) {
  Array<String> ids;
  std::set<String> seen;
  for (const String& statement : statements) {
    String name, value;
    if (!SplitHistoryStatement(statement, name, value)) continue;
    // Any name ending in "viewid" is accepted, besides the fixed channel names.
    if (name.EndsWith(u"viewid") || name == u"luminanceid" || name == u"rgbid" || name == u"redid" ||
        name == u"greenid" || name == u"blueid") {
      AppendUniqueNonEmpty(ids, seen, TrimEnclosingQuotes(value));
    } else if (name == u"channels") {
      for (const String& s : ExtractQuotedHistoryStrings(value)) AppendUniqueNonEmpty(ids, seen, s);
    }
  }
  return ids;
}

Array<String> ExtractChannelCombinationSourceIds(const Array<String>& statements) {
  Array<String> ids;
  std::set<String> seen;
  for (const String& statement : statements) {
    String name, value;
    if (!SplitHistoryStatement(statement, name, value) || name != u"channels") continue;
    for (const String& s : ExtractQuotedHistoryStrings(value)) AppendUniqueNonEmpty(ids, seen, s);
    // Only the first "channels" statement is read, even when it yields no names.
    break;
  }
  return ids;
}

Array<String> ExtractHistorySourceIds(const String& processName, const Array<String>& statements,
                                      const HistoryAssignmentMap& assignments) {
  const String process = processName.CaseFolded();
  if (process == u"channelcombination") return ExtractChannelCombinationSourceIds(statements);
  if (process == u"lrgbcombination") return ExtractLrgbCombinationSourceIds(statements);
  if (process == u"pixelmath") return ExtractPixelMathSourceIds(assignments);
  return Array<String>();
}

String BuildHistorySourceSummary(const String& processName, const Array<String>& ids) {
  if (ids.IsEmpty()) return String();
  const String process = processName.CaseFolded();
  if (process == u"channelcombination") {
    // With three or more names, only the first three are used. [r,g,b,x] gives "R=r; G=g; B=b".
    if (ids.Length() < 3) return u"channels=" + JoinHistorySourceIds(ids);
    return u"R=" + ids[0] + u"; G=" + ids[1] + u"; B=" + ids[2];
  }
  if (process == u"lrgbcombination") {
    if (ids.Length() == 1) return u"inputs=" + ids[0];
    // With two or more names, only the first two appear.
    return u"L=" + ids[0] + u"; RGB=" + ids[1];
  }
  if (process == u"pixelmath") return u"refs=" + JoinHistorySourceIds(ids);
  return String();
}

} // namespace pcl
