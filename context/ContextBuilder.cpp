/*
 * Writes and reads the "key: value" snapshot lines. ContextBuilder turns each Emit into a finished
 * line under its keyPrefix, and Text joins those lines. AddContextLine builds ContextLine pairs
 * directly. ParseContextLines turns joined text back into pairs, which FindLineValue searches.
 * Text values go through NormalizeContextValue first, so no value spans two lines; that is what
 * lets the reader split at LF and then at the first colon.
 */
#include "context/ContextBuilder.h"

namespace pcl {

String NormalizeContextValue(const String& value) {
  String v(value);
  // Each CR and each LF is replaced in place, one for one, so "a\r\nb" becomes "a  b" with two
  // blanks. Only the two ends are trimmed afterwards.
  for (size_type i = 0; i < v.Length(); ++i)
    if (v[i] == u'\r' || v[i] == u'\n') v[i] = u' ';
  return v.Trimmed();
}

namespace {

// keyPrefix, key, ": ", value; the value is already a single trimmed line.
String MakeLine(const IsoString& prefix, const IsoString& key, const String& value) {
  String line(prefix);
  line += String(key);
  line += u": ";
  line += value;
  return line;
}

} // namespace

// The number and flag overloads take their keys from literals and do not
// test them.
void ContextBuilder::Emit(const IsoString& key, bool value) {
  lines.Add(MakeLine(keyPrefix, key, String(value ? "true" : "false")));
}

void ContextBuilder::Emit(const IsoString& key, int value) {
  lines.Add(MakeLine(keyPrefix, key, String(IsoString::Format("%i", value))));
}

void ContextBuilder::Emit(const IsoString& key, double value, int decimals) {
  // With decimals 2, the value 3.14159 gives "3.14"; with decimals 0 there is no decimal point at
  // all.
  lines.Add(MakeLine(keyPrefix, key, String(IsoString::Format("%.*f", decimals, value))));
}

void ContextBuilder::Emit(const IsoString& key, const String& value) {
  // Only this overload tests the key. An empty value still writes "key: ", and ParseContextLines
  // drops that line later.
  if (key.IsEmpty()) return;
  lines.Add(MakeLine(keyPrefix, key, NormalizeContextValue(value)));
}

void ContextBuilder::Emit(const IsoString& key, const char* value) { Emit(key, String(value)); }

void ContextBuilder::Emit(const IsoString& key, const IsoString& value) { Emit(key, String(value)); }

String ContextBuilder::Text() const {
  String text;
  // The separator goes before every line but the first, so there is no trailing LF, and no lines
  // give an empty text.
  for (size_type i = 0; i < lines.Length(); ++i) {
    if (i > 0) text += u'\n';
    text += lines[i];
  }
  return text;
}

void AddContextLine(Array<ContextLine>& lines, const String& key, const String& value) {
  if (key.IsEmpty()) return;
  String v = NormalizeContextValue(value);
  // The test comes after normalisation, so a value made only of "\r\n" is dropped as empty.
  if (v.IsEmpty()) return;
  lines.Add(ContextLine{key, std::move(v)});
}

void AddContextLine(Array<ContextLine>& lines, const char* key, const String& value) {
  AddContextLine(lines, String(key), value);
}

void AddContextLine(Array<ContextLine>& lines, const char* key, bool value) {
  AddContextLine(lines, String(key), String(value ? "true" : "false"));
}

void AddContextLine(Array<ContextLine>& lines, const char* key, const char* value) {
  AddContextLine(lines, String(key), String(value));
}

Array<ContextLine> ParseContextLines(const String& text) {
  Array<ContextLine> result;
  const std::u16string& s = text.Std();
  size_type start = 0;
  // The emptiness guard makes empty text yield no pairs. Because start may equal the size, the
  // empty piece after a final LF is visited once, and the break then ends the loop.
  while (start <= s.size() && !s.empty()) {
    size_type end = s.find(u'\n', start);
    if (end == std::u16string::npos) end = s.size();
    String piece = String(std::u16string_view(s).substr(start, end - start)).Trimmed();
    // Only the first colon splits the piece, so "time: 12:30" gives the key "time" and the value
    // "12:30".
    size_type colon = piece.Find(u':');
    if (colon != String::notFound) {
      String key = piece.Left(colon).Trimmed();
      String value = piece.Substring(colon + 1).Trimmed();
      if (!key.IsEmpty() && !value.IsEmpty()) result.Add(ContextLine{std::move(key), std::move(value)});
    }
    if (end == s.size()) break;
    start = end + 1;
  }
  return result;
}

String FindLineValue(const Array<ContextLine>& lines, const char* key) {
  String k(key);
  for (const ContextLine& line : lines)
    if (line.key == k) return line.value;
  return String();
}

String FormatRectValue(const Rect& rect) {
  // A zero width or zero height gives an empty value, and AddContextLine then writes no line for
  // it.
  if (rect.x0 == rect.x1 || rect.y0 == rect.y1) return String();
  return String::Format("%d,%d,%d,%d", rect.x0, rect.y0, rect.x1, rect.y1);
}

} // namespace pcl
