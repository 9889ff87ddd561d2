/*
 * Turns the source text of one history step into a short key=value preview, a shorter summary and
 * facts pulled from it: the source image ids, an ImageIdentifier id, a Script file name and an AI
 * model file name. BuildHistoryPreview redacts the source, splits it with SplitHistoryStatements,
 * parses assignments, normalises each value with NormalizeHistoryValue, drops noise with
 * ShouldDropHistoryAssignment, sorts the rest into five importance tiers and composes preview and
 * summary with ComposeHistoryPreview. NormalizeHistoryEntries runs this for each raw entry and
 * merges consecutive identical results into a repeat count.
 */
#include "context/QuorvelHistoryPreview.h"

#include "context/QuorvelPrivacy.h"

namespace pcl {

namespace {

bool IsQuote(char16_t c) { return c == u'"' || c == u'\''; }

bool IsOneOf(const String& s, std::initializer_list<const char16_t*> words) {
  for (const char16_t* w : words)
    if (s == w) return true;
  return false;
}

bool StartsWithOneOf(const String& s, std::initializer_list<const char16_t*> prefixes) {
  for (const char16_t* p : prefixes)
    if (s.StartsWith(p)) return true;
  return false;
}

// The file name a snapshot line may show for a path taken from history text:
// never a folder, and a path the redaction cannot reduce becomes "<path>".
String ReportedFileName(const String& path) {
  const String name = QuorvelPrivacy::SanitizeHistoryPreview(QuorvelPrivacy::ExtractFileName(path));
  return name.IsEmpty() ? String(u"<path>") : name;
}

// Keys whose value names a file (the Script's file, an AI model file).
bool IsFileReferenceKey(const String& key) {
  // Case-folded, so "filePath" and "FILEPATH" both count.
  const String k = key.CaseFolded();
  return k == u"filepath" || k == u"ai_file";
}

// Number of top-level elements of a list literal that starts with "[".
int CountListElements(const String& v) {
  // depth starts at 1 because index 0 is the opening bracket; open marks that the current
  // top-level element has been counted, and a comma at depth 1 clears it. Example: [1, [2,3],
  // "a,b"] gives 3: the 1, the nested list when depth reaches 2, and the string, whose comma is
  // skipped along with the quote.
  int depth = 1;
  int count = 0;
  bool open = false;
  for (size_type i = 1; i < v.Length(); ++i) {
    const char16_t c = v[i];
    if (IsQuote(c)) {
      if (depth == 1 && !open) {
        open = true;
        ++count;
      }
      // Skips to the matching quote not preceded by a backslash; i lands on the closing quote and
      // the loop increment moves past it.
      size_type j = i + 1;
      while (j < v.Length() && !(v[j] == c && v[j - 1] != u'\\')) ++j;
      i = j;
      continue;
    }
    if (c == u'[') {
      if (++depth == 2 && !open) {
        open = true;
        ++count;
      }
      continue;
    }
    if (c == u']') {
      if (depth > 0) --depth;
      continue;
    }
    if (depth != 1) continue;
    if (c == u',')
      open = false;
    else if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\r' && !open) {
      open = true;
      ++count;
    }
  }
  return count;
}

// A lower tier sorts earlier in the preview. Tier 0 is only expression to expression3 of a
// multi-expression PixelMath; other expression keys and identifying keys are tier 1; tuning
// parameters, matched by prefix, tier 2; the listed cache, thread and precision flags tier 4;
// everything else tier 3. Keys arrive case-folded.
int ImportanceTier(const String& key, bool multiExpression) {
  if (multiExpression && IsOneOf(key, {u"expression", u"expression1", u"expression2", u"expression3"})) return 0;
  if (key.StartsWith(u"expression") ||
      IsOneOf(key, {u"id", u"filepath", u"ai_file", u"routine", u"transform", u"layers", u"channels"}))
    return 1;
  if (StartsWithOneOf(key, {u"sigma", u"shape", u"stretch", u"blackpoint", u"tolerance", u"deviation", u"amount",
                            u"strength"}))
    return 2;
  if (IsOneOf(key, {u"clearimagecacheandexit", u"cachegeneratedimages", u"singlethreaded", u"optimization",
                    u"use64bitworkingimage"}))
    return 4;
  return 3;
}

// The quoted text after the first "ai_file" of the raw source.
String ExtractAiFile(const String& source) {
  // Searches the raw source case-sensitively for the first "ai_file"; the value lies between the
  // first double quote after it (or, when none follows, the first single quote) and the next quote
  // of the same kind.
  const size_type at = source.Find(u"ai_file");
  if (at == String::notFound) return String();
  size_type open = source.Find(u'"', at);
  if (open == String::notFound) open = source.Find(u'\'', at);
  if (open == String::notFound) return String();
  const size_type close = source.Find(source[open], open + 1);
  if (close == String::notFound) return String();
  const String value = source.Substring(open + 1, close - open - 1).Trimmed();
  // The raw source is unredacted: only the file name may leave this function.
  return value.IsEmpty() ? String() : ReportedFileName(value);
}

// The summary without a "; +N more" tail, trimmed.
String StripMoreTail(const String& summary) {
  // Example: "a=1; b=2; +3 more" gives "a=1; b=2". The text from the last semicolon must read ";
  // +", digits, " more", at least 8 characters after trimming, or the summary is returned
  // unchanged.
  if (summary.IsEmpty() || !summary.EndsWith(u" more")) return summary;
  const size_type semi = summary.FindLast(u';');
  if (semi == String::notFound || summary.Length() - semi - 1 < 4) return summary;
  const String tail = summary.Substring(semi).Trimmed();
  if (tail.Length() < 8 || !tail.StartsWith(u"; +") || !tail.EndsWith(u" more")) return summary;
  const String digits = tail.Substring(3, tail.Length() - 8).Trimmed();
  if (digits.IsEmpty()) return summary;
  for (char16_t c : digits)
    if (c < u'0' || c > u'9') return summary;
  return summary.Left(semi).Trimmed();
}

// Compares type, name and the fields written per entry; source ids, the identifier id and the
// script file are not part of the comparison.
bool SamePreview(const NormalizedHistoryEntry& a, const String& type, const String& name,
                 const HistoryPreviewResult& p) {
  const HistoryPreviewResult& q = a.preview;
  return a.type == type && a.name == name && q.sourcePreview == p.sourcePreview && q.summary == p.summary &&
         q.previewKind == p.previewKind && q.previewTruncated == p.previewTruncated &&
         q.rawSourceTruncated == p.rawSourceTruncated && q.aiFile == p.aiFile;
}

} // namespace

// Splits on semicolons outside quotes, brackets and braces; a quote preceded by a backslash does
// not close a string. Each statement is trimmed and keeps its semicolon, empty ones are dropped,
// and text after the last semicolon forms a final statement. Example: a=[1;2]; b="x;y" gives
// a=[1;2]; and b="x;y".
Array<String> SplitHistoryStatements(const String& text) {
  Array<String> statements;
  String current;
  bool inQuote = false;
  char16_t quote = 0;
  int brackets = 0;
  int braces = 0;
  for (size_type i = 0; i < text.Length(); ++i) {
    const char16_t c = text[i];
    current += c;
    if (inQuote) {
      if (c == quote && !(i > 0 && text[i - 1] == u'\\')) inQuote = false;
      continue;
    }
    if (IsQuote(c)) {
      inQuote = true;
      quote = c;
    } else if (c == u'[') {
      ++brackets;
    } else if (c == u']') {
      // Never below zero, so a stray closing bracket does not keep later semicolons from
      // splitting.
      if (brackets > 0) --brackets;
    } else if (c == u'{') {
      ++braces;
    } else if (c == u'}') {
      if (braces > 0) --braces;
    } else if (c == u';' && brackets == 0 && braces == 0) {
      String statement = current.Trimmed();
      if (!statement.IsEmpty()) statements.Add(std::move(statement));
      current.Clear();
    }
  }
  String statement = current.Trimmed();
  if (!statement.IsEmpty()) statements.Add(std::move(statement));
  return statements;
}

// Rules in order: expression keys and every PixelMath value are clamped to 160 characters; lists
// become "list" or "list[N]"; objects become "object"; quoted paths and image or model file names
// become the quoted file name; other quoted strings are clamped to 96; booleans pass; an unquoted
// path under a file key becomes its file name; anything else over 96 is clamped. summarized and
// truncated report which rule reduced it.
String NormalizeHistoryValue(const String& processName, const String& key, const String& rawValue,
                             bool& summarized, bool& truncated) {
  summarized = truncated = false;
  const String v = StripTrailingHistoryDelimiters(rawValue);
  if (v.IsEmpty()) return String();
  if (key.CaseFolded().Has(u"expression") || processName.CaseFolded() == u"pixelmath")
    return ClampWithEllipsis(v, 160, truncated);
  if (v[0] == u'[') {
    summarized = true;
    // A lone "[" and an empty "[]" both count 0 and read "list".
    const int count = v.Length() == 1 ? 0 : CountListElements(v);
    return count == 0 ? String(u"list") : String::Format("list[%d]", count);
  }
  if (v[0] == u'{') {
    summarized = true;
    return u"object";
  }
  if (IsQuote(v[0])) {
    const String inner = TrimEnclosingQuotes(v).Trimmed();
    const String folded = inner.CaseFolded();
    if (inner.Has(u'/') || inner.Has(u'\\') || folded.EndsWith(u".fit") || folded.EndsWith(u".fits") ||
        folded.EndsWith(u".xisf") || folded.EndsWith(u".xosm") || folded.EndsWith(u".pb") ||
        folded.EndsWith(u".onnx")) {
      summarized = true;
      const String name = QuorvelPrivacy::ExtractFileName(inner);
      return u"\"" + (name.IsEmpty() ? String(u"<path>") : name) + u"\"";
    }
    bool cut = false;
    const String clamped = ClampWithEllipsis(inner, 96, cut);
    // Both flags follow the clamp, so a short quoted string counts as neither summarized nor
    // truncated.
    summarized = truncated = cut;
    return u"\"" + clamped + u"\"";
  }
  if (v == u"true" || v == u"false") return v;
  // A file reference written without quotes is still a path: it gets the
  // same reduction to its file name as a quoted one.
  if ((v.Has(u'/') || v.Has(u'\\')) && IsFileReferenceKey(key)) {
    summarized = true;
    return ReportedFileName(v);
  }
  if (v.Length() > 96) {
    summarized = truncated = true;
    bool cut = false;
    return ClampWithEllipsis(v, 96, cut);
  }
  return v;
}

// True for assignments left out of the preview: empty values except expression, id and filepath;
// md5sum and information; a Script's parameters; the listed cache and thread flags when false and
// optimization when true; numbered expressions when PixelMath uses a single expression. Keys
// compare case-folded, and the map must be keyed by case-folded key.
bool ShouldDropHistoryAssignment(const String& processName, const String& key, const String& rawValue,
                                 const HistoryAssignmentMap& assignments) {
  const String k = key.CaseFolded();
  const String process = processName.CaseFolded();
  const String plain = StripTrailingHistoryDelimiters(rawValue);
  const String bare = TrimEnclosingQuotes(plain).Trimmed();
  if (bare.IsEmpty()) return !IsOneOf(k, {u"expression", u"id", u"filepath"});
  if (k == u"md5sum" || k == u"information") return true;
  if (process == u"script" && k == u"parameters") return true;
  if ((k == u"clearimagecacheandexit" || k == u"cachegeneratedimages") && IsFalseLiteral(plain)) return true;
  if (k == u"singlethreaded" && IsFalseLiteral(plain)) return true;
  if (k == u"optimization" && plain.CaseFolded() == u"true") return true;
  if (k == u"use64bitworkingimage" && IsFalseLiteral(plain)) return true;
  if (k.StartsWith(u"expression") && k != u"expression") {
    const auto single = assignments.find(u"usesingleexpression");
    if (single != assignments.end() && single->second == u"true") return true;
  }
  return false;
}

// Joins up to maxItems key=value pairs with "; ", stopping before the first pair that would pass
// maxChars (0 or less means no limit). omitted counts the pairs not shown; a "; +N more" tail is
// added only when it fits. If even the first pair does not fit, it is clamped alone and truncated
// is set. Example: 10 pairs, maxItems 8, no limit gives eight pairs then "; +2 more".
String ComposeHistoryPreview(const Array<HistoryAssignmentPreview>& pairs, int maxItems, int maxChars, int& omitted,
                             bool& truncated) {
  omitted = 0;
  truncated = false;
  if (pairs.IsEmpty()) return String();
  const int total = int(pairs.Length());
  const int n = std::max(0, std::min(maxItems, total));
  String text;
  for (int i = 0; i < n; ++i) {
    const String pair = pairs[i].key + u"=" + pairs[i].value;
    String candidate = text;
    if (!candidate.IsEmpty()) candidate += u"; ";
    candidate += pair;
    // When the character limit stops the loop, no "+N more" tail is appended, though omitted still
    // counts the rest.
    if (maxChars > 0 && candidate.Length() > size_type(maxChars)) {
      omitted = total - i;
      if (text.IsEmpty()) text = ClampWithEllipsis(pair, maxChars, truncated);
      return text;
    }
    text = std::move(candidate);
  }
  omitted = total - n;
  if (omitted > 0) {
    const String tail = String::Format("; +%d more", omitted);
    if (maxChars <= 0 || text.Length() + tail.Length() <= size_type(maxChars)) text += tail;
  }
  return text;
}

// Multi-expression only when the map holds usesingleexpression with the normalised value "false";
// a missing key counts as single.
bool IsPixelMathMultiExpression(const String& processName, const HistoryAssignmentMap& assignments) {
  if (processName.CaseFolded() != u"pixelmath") return false;
  const auto single = assignments.find(u"usesingleexpression");
  return single != assignments.end() && single->second == u"false";
}

// The ai_file, ImageIdentifier id and Script path lookups read the unredacted source; all later
// parsing uses the redacted text, and a redacted text ending in "..." is taken as a cut source.
HistoryPreviewResult BuildHistoryPreview(const String& processName, const String& source, int maxChars) {
  struct ParsedAssignment {
    String key;
    String rawValue;
    String value;
    bool summarized = false;
    bool truncated = false;
  };

  HistoryPreviewResult result;
  const String process = processName.CaseFolded();
  bool anySummarized = false;
  bool anyTruncated = false;
  int dropped = 0;
  Array<HistoryAssignmentPreview> tiers[5];

  result.aiFile = ExtractAiFile(source);
  if (process == u"imageidentifier") result.imageIdentifierId = ExtractHistoryQuotedValue(source, u"id");
  if (process == u"script") {
    const String path = ExtractHistoryQuotedValue(source, u"filePath");
    if (!path.IsEmpty()) result.scriptFile = ReportedFileName(path);
  }

  // An empty redacted text returns only the facts extracted above, with no preview.
  const String text = QuorvelPrivacy::SanitizeHistoryPreview(source);
  if (text.IsEmpty()) return result;
  result.rawSourceTruncated = text.EndsWith(u"...");

  const Array<String> statements = SplitHistoryStatements(text);
  Array<ParsedAssignment> parsed;
  HistoryAssignmentMap assignments;
  for (const String& statement : statements) {
    const String s = statement.Trimmed();
    // Declarations and statements without "=" are not assignments and are skipped.
    if (s.IsEmpty() || s.StartsWith(u"var ")) continue;
    const size_type eq = s.Find(u'=');
    if (eq == String::notFound) continue;
    const String left = s.Left(eq).Trimmed();
    const String right = s.Substring(eq + 1).Trimmed();
    if (left.IsEmpty() || right.IsEmpty()) continue;
    ParsedAssignment a;
    a.key = ExtractHistoryAssignmentKey(left);
    if (a.key.IsEmpty()) continue;
    a.rawValue = right;
    a.value = NormalizeHistoryValue(processName, a.key, right, a.summarized, a.truncated);
    if (a.value.IsEmpty()) continue;
    // A later assignment of the same key overwrites the map entry while parsed keeps every one;
    // the map is complete before any drop decision because a drop can depend on
    // usesingleexpression appearing later.
    assignments[a.key.CaseFolded()] = a.value;
    parsed.Add(std::move(a));
  }

  const bool multiExpression = IsPixelMathMultiExpression(processName, assignments);
  for (const ParsedAssignment& a : parsed) {
    if (ShouldDropHistoryAssignment(processName, a.key, a.rawValue, assignments)) {
      ++dropped;
      continue;
    }
    const String key = a.key.CaseFolded();
    tiers[ImportanceTier(key, multiExpression)].Add(HistoryAssignmentPreview{a.key, a.value});
    anySummarized = anySummarized || a.summarized;
    anyTruncated = anyTruncated || a.truncated;
    // Fallback when the raw-source lookup found no id: the normalised value with its quotes
    // removed.
    if (result.imageIdentifierId.IsEmpty() && process == u"imageidentifier" && key == u"id")
      result.imageIdentifierId = TrimEnclosingQuotes(a.value);
    if (result.scriptFile.IsEmpty() && process == u"script" && key == u"filepath") {
      const String file = TrimEnclosingQuotes(a.value);
      if (!file.IsEmpty()) result.scriptFile = ReportedFileName(file);
    }
  }

  // Source ids are drawn from all statements and the final map, including assignments that were
  // dropped from the preview.
  const Array<String> ids = ExtractHistorySourceIds(processName, statements, assignments);
  result.sourceIds = JoinHistorySourceIds(ids);
  result.sourceSummary = BuildHistorySourceSummary(processName, ids);

  Array<HistoryAssignmentPreview> pairs;
  // Concatenating tiers 0 to 4 keeps source order within each tier.
  for (const auto& tier : tiers) pairs.insert(pairs.end(), tier.begin(), tier.end());

  // With no assignment left, the redacted text itself, clamped to maxChars, is the preview.
  if (pairs.IsEmpty()) {
    bool cut = false;
    result.sourcePreview = ClampWithEllipsis(text, maxChars, cut);
    result.previewTruncated = cut;
    result.previewKind = cut ? "truncated" : "raw";
    return result;
  }

  int omitted1 = 0;
  bool t1 = false;
  // The preview holds up to 8 pairs within maxChars; the summary below holds up to 4 pairs within
  // at most 192 characters.
  result.sourcePreview = ComposeHistoryPreview(pairs, 8, maxChars, omitted1, t1);
  anyTruncated = anyTruncated || t1;
  anySummarized = anySummarized || omitted1 > 0 || dropped > 0;

  int omitted2 = 0;
  bool t2 = false;
  const int limit2 = maxChars > 192 ? 192 : maxChars;
  result.summary = ComposeHistoryPreview(pairs, 4, limit2, omitted2, t2);

  // The summary is cleared when it equals the preview or, without its "+N more" tail, is a prefix
  // of it, unless a multi-expression PixelMath summary shows both expression1 and expression2.
  // Example: preview "a=1; b=2; c=3; d=4; e=5" and summary "a=1; b=2; c=3; d=4; +1 more" gives a
  // prefix, so the summary is dropped.
  const String stripped = StripMoreTail(result.summary);
  if (result.summary == result.sourcePreview) {
    result.summary.Clear();
  } else if (!stripped.IsEmpty() && result.sourcePreview.StartsWith(stripped)) {
    const bool keepChannelSummary =
        multiExpression && stripped.Has(u"expression1=") && stripped.Has(u"expression2=");
    if (!keepChannelSummary) result.summary.Clear();
  }

  // "truncated" when any value or the preview was cut; "summarized" when values were reduced,
  // pairs omitted or dropped, or a kept summary was cut; "raw" otherwise. A cut in the summary
  // alone never sets previewTruncated.
  result.previewTruncated = anyTruncated;
  if (anyTruncated)
    result.previewKind = "truncated";
  else if (anySummarized || (t2 && !result.summary.IsEmpty()))
    result.previewKind = "summarized";
  else
    result.previewKind = "raw";
  return result;
}

// An empty type defaults to "Process", and a Script step or a nameless step is named by its script
// file when one was found. Names and identifiers are gathered from every raw entry before merging;
// an entry equal to the previous kept one only raises its repeat count. Both output pointers must
// be valid.
Array<NormalizedHistoryEntry> NormalizeHistoryEntries(const Array<RawHistoryEntry>& entries, int maxChars,
                                                      Array<String>* names, Array<String>* identifiers) {
  Array<NormalizedHistoryEntry> out;
  Array<String> nameList;
  Array<String> identifierList;
  for (const RawHistoryEntry& raw : entries) {
    const String type = raw.type.IsEmpty() ? String(u"Process") : raw.type;
    HistoryPreviewResult preview = BuildHistoryPreview(raw.name, raw.source, maxChars);
    String name = raw.name;
    if ((type == u"Script" || raw.name == u"Script" || raw.name.IsEmpty()) && !preview.scriptFile.IsEmpty())
      name = preview.scriptFile;
    if (!name.IsEmpty()) nameList.Add(name);
    if (!preview.imageIdentifierId.IsEmpty()) identifierList.Add(preview.imageIdentifierId);
    if (!out.IsEmpty() && SamePreview(out.Last(), type, name, preview)) {
      ++out.Last().repeatCount;
      continue;
    }
    out.Add(NormalizedHistoryEntry{type, name, std::move(preview), 1});
  }
  *names = std::move(nameList);
  *identifiers = std::move(identifierList);
  return out;
}

} // namespace pcl
