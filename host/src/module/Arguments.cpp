/*
 * Turns command-line tokens into Argument records. A token starting with '-' becomes a numeric or
 * string parameter (id=value), a switch (id+ or id-) or a literal (id), and its id may hold only
 * letters, digits, '_' and '-', with at least one non-hyphen. Any other token becomes an item
 * list, expanded by file globbing or view-id matching when wildcards are allowed. WildcardMatch
 * matches '*' and '?' patterns against a string.
 */
#include <pcl/Arguments.h>
#include <pcl/Exception.h>

#include <glob.h>

#include "ViewIdPatterns.h"

namespace pcl {

namespace {

bool IsIdentifierChar(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'-';
}

bool IsValidIdentifier(const String& id) {
  // An empty id, or one made only of hyphens such as the "-" left from the token "--", is
  // rejected.
  bool hasNonHyphen = false;
  for (char16_t c : id) {
    if (!IsIdentifierChar(c)) return false;
    if (c != u'-') hasNonHyphen = true;
  }
  return hasNonHyphen;
}

bool HasWildcards(const String& text) { return text.Has(u'*') || text.Has(u'?'); }

// A number as the whole value: "0.5", "-3", "1e-3"; not "0.5x" nor "".
bool ParseNumber(const String& text, double& value) {
  // Surrounding blanks make the value a string rather than a number: " 1" stays a String argument.
  if (text.IsEmpty() || text.Trimmed() != text) return false;
  return text.TryToDouble(value);
}

StringList MatchingFiles(const String& pattern) {
  StringList files;
  glob_t found{};
  // GLOB_NOCHECK is not used: a pattern that matches nothing yields no item.
  if (glob(pattern.ToUTF8().c_str(), GLOB_NOSORT | GLOB_MARK, nullptr, &found) == 0) {
    for (size_t i = 0; i < found.gl_pathc; ++i) {
      String path = String::UTF8ToUTF16(found.gl_pathv[i]);
      // The list is sorted after filtering, so GLOB_NOSORT costs nothing in order.
      if (!path.EndsWith("/")) files.Add(path); // GLOB_MARK marks folders
    }
  }
  // globfree runs on the zero-initialised result even when glob fails or matches nothing, which
  // leaves the list empty.
  globfree(&found);
  files.Sort();
  return files;
}

Argument::Kind Classify(const String& token, String& id, String& value, bool& state) {
  String body = token.Substring(1);
  size_type equals = body.Find(u'=');
  if (equals != String::notFound) {
    id = body.Left(equals);
    value = body.Substring(equals + 1);
    double number;
    return ParseNumber(value, number) ? Argument::Kind::Numeric : Argument::Kind::String;
  }
  // At least two characters are needed, so a lone "+" or "-" after the dash is a literal and then
  // fails the id check. "-noise+" gives id "noise" with the state on.
  if (body.Length() >= 2 && (body.EndsWith("+") || body.EndsWith("-"))) {
    id = body.Left(body.Length() - 1);
    state = body.EndsWith("+");
    return Argument::Kind::Switch;
  }
  id = body;
  return Argument::Kind::Literal;
}

} // namespace

bool WildcardMatch(const String& pattern, const String& text) {
  // Greedy matching with one backtrack point: the last '*' seen.
  size_type p = 0, t = 0, star = String::notFound, mark = 0;
  while (t < text.Length()) {
    if (p < pattern.Length() && (pattern[p] == u'?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.Length() && pattern[p] == u'*') {
      star = p++;
      mark = t;
    } else if (star != String::notFound) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.Length() && pattern[p] == u'*') ++p;
  return p == pattern.Length();
}

ArgumentList ExtractArguments(const StringList& arguments, int itemMode, unsigned options) {
  ArgumentList result;
  const bool wildcards = (options & ArgumentOption::AllowWildcards) != 0;
  for (const String& token : arguments) {
    Argument argument;
    argument.token_ = token;
    if (token.StartsWith("-")) {
      String value;
      argument.kind_ = Classify(token, argument.id_, value, argument.switchState_);
      if (!IsValidIdentifier(argument.id_)) throw Error("Invalid argument syntax: " + token);
      if (argument.kind_ == Argument::Kind::Numeric) {
        ParseNumber(value, argument.numericValue_);
      } else if (argument.kind_ == Argument::Kind::String) {
        // One pair of enclosing double quotes is removed: -name="a b" stores a b.
        if (value.Length() >= 2 && value.StartsWith("\"") && value.EndsWith("\""))
          value = value.Substring(1, value.Length() - 2);
        argument.stringValue_ = value;
      }
    } else {
      argument.kind_ = Argument::Kind::ItemList;
      // Without AllowWildcards, or with no '*' or '?' in the token, the token is one item as
      // written. A pattern that matches nothing yields an empty item list.
      switch (itemMode) {
      case ArgumentItemMode::AsFiles:
        if (wildcards && HasWildcards(token))
          argument.items_ = MatchingFiles(token);
        else
          argument.items_.Add(token);
        break;
      case ArgumentItemMode::AsViews:
        if (wildcards && HasWildcards(token))
          argument.items_ = host::MatchingViewIds(token, (options & ArgumentOption::NoPreviews) == 0);
        else
          argument.items_.Add(token);
        break;
      case ArgumentItemMode::AsIs:
        argument.items_.Add(token);
        break;
      // Any other item mode refuses the first non-parametric token.
      default:
        throw Error("Non-parametric arguments are not allowed: " + token);
      }
    }
    result.Add(std::move(argument));
  }
  return result;
}

} // namespace pcl
