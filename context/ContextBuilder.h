// Snapshot lines of the flat_kv_v2 text: one fact per line, "key: value".
// Collectors write finished line texts into a ContextBuilder; routing and
// packing hold lines as ContextLine pairs. None of these functions throws.
// GUI thread in practice, but all are pure and thread-agnostic.
#pragma once
#include <pcl/Array.h>
#include <pcl/Rectangle.h>
#include <pcl/String.h>

namespace pcl {

// One parsed line; never has an empty key or value when made by the writers
// or the reader below.
struct ContextLine {
  String key;
  String value;
};

// The sink every collector writes into. keyPrefix goes in front of every key.
struct ContextBuilder {
  IsoString keyPrefix;
  Array<String> lines;

  // The flag and number overloads write their line whatever the key (their
  // keys are literals); the reader drops a line with an empty key.
  // "true" or "false".
  void Emit(const IsoString& key, bool value);
  // "%i".
  void Emit(const IsoString& key, int value);
  // "%.*f" with the given number of decimals; never exponent form.
  void Emit(const IsoString& key, double value, int decimals);
  // Text rule: CR and LF each become one blank, then the value is trimmed.
  // An empty key writes nothing; an empty value writes "key: ".
  void Emit(const IsoString& key, const String& value);
  // Widened byte for byte, then as String.
  void Emit(const IsoString& key, const char* value);
  void Emit(const IsoString& key, const IsoString& value);

  // The lines joined by single line feeds (the raw per-image text).
  String Text() const;
};

// The text rule of values: every CR and every LF becomes one blank, then trimmed.
String NormalizeContextValue(const String& value);

// Append one pair unless the key is empty or the value is empty after the
// text rule. The key is kept as given (not trimmed).
void AddContextLine(Array<ContextLine>& lines, const String& key, const String& value);
void AddContextLine(Array<ContextLine>& lines, const char* key, const String& value);
void AddContextLine(Array<ContextLine>& lines, const char* key, bool value);
void AddContextLine(Array<ContextLine>& lines, const char* key, const char* value);

// Splits at LF, trims each piece, splits at its first colon and keeps pairs
// whose trimmed key and value are both non-empty, in text order. Linear.
Array<ContextLine> ParseContextLines(const String& text);

// Value of the first pair whose key equals `key` exactly; empty when none.
String FindLineValue(const Array<ContextLine>& lines, const char* key);

// "x0,y0,x1,y1"; empty when the rectangle has zero width or height.
String FormatRectValue(const Rect& rect);

} // namespace pcl
