// Preview of processing-history steps: one step's serialised source becomes
// a short, redacted list of key=value pairs in order of importance, and a
// list of steps becomes normalised entries with repeat counts. Pure
// functions without shared state; they never throw on any text. Reached from
// the history collector on the GUI thread. Cost is linear in the source.
#pragma once
#include <pcl/Array.h>
#include <pcl/String.h>

#include "context/QuorvelHistoryText.h"

namespace pcl {

// One item of the history script's reply, newest first.
struct RawHistoryEntry {
  String type;
  String name;
  String source;
};

struct HistoryPreviewResult {
  String sourcePreview;
  String summary;
  String previewKind = "raw"; // "raw", "summarized" or "truncated"
  bool previewTruncated = false;
  bool rawSourceTruncated = false;
  String aiFile;            // file name only, never a path
  String imageIdentifierId; // ImageIdentifier steps: the identifier set
  String scriptFile;        // Script steps: the file name of the script
  String sourceIds;         // combining steps: source images joined by ","
  String sourceSummary;     // combining steps: short per-channel summary
};

struct HistoryAssignmentPreview {
  String key;   // as written
  String value; // normalised
};

struct NormalizedHistoryEntry {
  String type;
  String name;
  HistoryPreviewResult preview;
  int32 repeatCount = 1;
};

// Splits redacted source text at semicolons outside quotes, brackets and
// braces; each statement is trimmed and keeps its semicolon.
Array<String> SplitHistoryStatements(const String& text);

// The preview of one step; maxChars limits sourcePreview (<= 0: no limit).
HistoryPreviewResult BuildHistoryPreview(const String& processName, const String& source, int maxChars);

// Normalises the steps in order, collapsing neighbouring identical steps
// into one entry with a repeat count. *names receives every non-empty step
// name and *identifiers every ImageIdentifier identifier, repeats included.
// Both pointers must be valid.
Array<NormalizedHistoryEntry> NormalizeHistoryEntries(const Array<RawHistoryEntry>& entries, int maxChars,
                                                      Array<String>* names, Array<String>* identifiers);

// The normalised value of one assignment; empty means the assignment is skipped.
String NormalizeHistoryValue(const String& processName, const String& key, const String& rawValue,
                             bool& summarized, bool& truncated);

// True when the assignment is left out of the preview (defaults, bookkeeping).
bool ShouldDropHistoryAssignment(const String& processName, const String& key, const String& rawValue,
                                 const HistoryAssignmentMap& assignments);

// Joins up to maxItems pairs "key=value" with "; " within maxChars
// (<= 0: no limit), with a "; +N more" tail when it fits.
String ComposeHistoryPreview(const Array<HistoryAssignmentPreview>& pairs, int maxItems, int maxChars, int& omitted,
                             bool& truncated);

// A PixelMath step that uses separate channel expressions.
bool IsPixelMathMultiExpression(const String& processName, const HistoryAssignmentMap& assignments);

} // namespace pcl
