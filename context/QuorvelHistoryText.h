// Small text operations on the serialised source of a processing-history
// step (statements "receiver.parameter = value;"), and the extraction of the
// image identifiers a combining step read. All functions are pure, never
// throw and may run on any thread; lengths count UTF-16 code units.
#pragma once
#include <map>
#include <set>

#include <pcl/Array.h>
#include <pcl/String.h>

namespace pcl {

// Assignment map of one step: case-folded parameter name -> normalised value.
using HistoryAssignmentMap = std::map<String, String>;

// The text between a matching pair of enclosing double or single quotes;
// anything else unchanged. No trimming.
String TrimEnclosingQuotes(const String& text);

// Trims, then repeatedly removes one trailing ';' or ',' and trims again.
String StripTrailingHistoryDelimiters(const String& text);

// The parameter name of an assignment's left side: the trimmed text after the
// last full stop (when that full stop is not the last code unit).
String ExtractHistoryAssignmentKey(const String& leftSide);

// The trimmed text between the first pair of quotes after the first "="
// that follows the first occurrence of `name`; empty when any piece is
// missing or the quotes are adjacent. Backslashes are not honoured.
String ExtractHistoryQuotedValue(const String& source, const String& name);

// Distinct contents of the quoted runs of the text, in order of first
// appearance (escaped quotes stay inside a run, nothing is unescaped; a run
// left open at the end is dropped).
Array<String> ExtractQuotedHistoryStrings(const String& text);

// Appends the trimmed item when it is non-empty and not yet in `seen`.
void AppendUniqueNonEmpty(Array<String>& list, std::set<String>& seen, const String& item);

// Cuts the text to maxChars code units (one fewer when the cut would split a
// surrogate pair) and appends "..."; maxChars < 1 never cuts.
String ClampWithEllipsis(const String& text, int maxChars, bool& truncated);

// True when the case-folded text is exactly "false" (not trimmed).
bool IsFalseLiteral(const String& text);

// Identifiers joined by "," without blanks.
String JoinHistorySourceIds(const Array<String>& ids);

// Image identifiers named in the "expression*" values of a PixelMath step
// (variables "$...", function names, reserved words, lower-case-only names and
// numeric literals are left out).
Array<String> ExtractPixelMathSourceIds(const HistoryAssignmentMap& assignments);

// Channel views of an LRGBCombination step ("*viewId", "luminanceId",
// "rgbId", "redId", "greenId", "blueId" and the quoted names of "channels").
Array<String> ExtractLrgbCombinationSourceIds(const Array<String>& statements);

// The quoted names of the first "channels" assignment of a ChannelCombination step.
Array<String> ExtractChannelCombinationSourceIds(const Array<String>& statements);

// Source identifiers of a step by its process name (case-insensitive):
// ChannelCombination, LRGBCombination and PixelMath; none for any other.
Array<String> ExtractHistorySourceIds(const String& processName, const Array<String>& statements,
                                      const HistoryAssignmentMap& assignments);

// The short per-process summary of the identifiers ("R=a; G=b; B=c",
// "L=a; RGB=b", "refs=a,b", ...); empty for no identifiers or another process.
String BuildHistorySourceSummary(const String& processName, const Array<String>& ids);

} // namespace pcl
