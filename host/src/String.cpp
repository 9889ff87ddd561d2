/*
 * Implements the library's two string types on standard strings: IsoString holds bytes and String
 * holds UTF-16 code units, with helpers in the anonymous namespace for trimming, replacing, case
 * mapping and printf-style formatting. String::ToUTF8 and String::UTF8ToUTF16 translate between
 * the encodings and put U+FFFD in place of malformed sequences. The plain char constructors and
 * ToIsoString instead map bytes and code units one to one. Numeric parsing narrows the trimmed
 * text to ASCII, then uses strtoll or strtod and requires the whole text to be consumed. The To*
 * forms throw Error where the TryTo* forms return false.
 */
#include <pcl/Exception.h>
#include <pcl/String.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace pcl {

namespace {

// Only these four ASCII blanks count as whitespace for Trimmed, numeric parsing and FromBase64;
// other control characters and non-ASCII spaces are kept.
bool IsTrimmable(unsigned c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

template <class S>
S TrimmedImpl(const S& s) {
  // b moves past leading blanks and e back over trailing ones without crossing, so an all-blank
  // string gives an empty result rather than a negative length.
  size_type b = 0, e = s.size();
  while (b < e && IsTrimmable(static_cast<unsigned>(s[b]))) ++b;
  while (e > b && IsTrimmable(static_cast<unsigned>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

template <class S>
void ReplaceAllImpl(S& s, const S& from, const S& to) {
  // An empty pattern would match at every position without advancing pos, so it is treated as a
  // no-op.
  if (from.empty()) return;
  S out;
  size_type pos = 0;
  // Matches are found left to right and never overlap: replacing "aa" with "b" in "aaa" hits at 0,
  // resumes at 2, and gives "ba".
  for (;;) {
    size_type hit = s.find(from, pos);
    if (hit == S::npos) break;
    out.append(s, pos, hit - pos);
    out += to;
    pos = hit + from.size();
  }
  // pos stays 0 only when nothing matched, because each hit advances it by the nonzero pattern
  // length; s is then left untouched instead of being rebuilt.
  if (pos == 0) return;
  out.append(s, pos, S::npos);
  s.swap(out);
}

// Maps one UTF-16 unit to lowercase for ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic
// capitals, passing other units through. In 0x100..0x137 capitals are even and small letters odd,
// so c | 1 maps 0x100 to 0x101; in 0x139..0x148 the pairing is reversed and odd units step up by
// one.
char16_t FoldUnit(char16_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? char16_t(c + 32) : c;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return char16_t(c + 32);
  if (c >= 0x100 && c <= 0x137) return char16_t(c | 1);
  if (c >= 0x139 && c <= 0x148) return (c & 1) ? char16_t(c + 1) : c;
  if (c >= 0x14A && c <= 0x177) return char16_t(c | 1);
  if (c == 0x178) return 0xFF;
  if (c >= 0x179 && c <= 0x17E) return (c & 1) ? char16_t(c + 1) : c;
  if (c == 0x17F) return 's';
  if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return char16_t(c + 32);
  if (c >= 0x410 && c <= 0x42F) return char16_t(c + 32);
  // Tested after 0x410..0x42F, so each Cyrillic capital gets exactly one offset, e.g. 0x400 + 80 =
  // 0x450.
  if (c >= 0x400 && c <= 0x40F) return char16_t(c + 80);
  return c;
}

// Reverses FoldUnit over the same blocks; 0xFF maps back to 0x178, which lies outside the Latin-1
// range that the +32 offset covers.
char16_t UpperUnit(char16_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') ? char16_t(c - 32) : c;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return char16_t(c - 32);
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x137) return char16_t(c & ~1u);
  if (c >= 0x139 && c <= 0x148) return (c & 1) ? c : char16_t(c - 1);
  if (c >= 0x14A && c <= 0x177) return char16_t(c & ~1u);
  if (c >= 0x179 && c <= 0x17E) return (c & 1) ? c : char16_t(c - 1);
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return char16_t(c - 32);
  if (c >= 0x430 && c <= 0x44F) return char16_t(c - 32);
  if (c >= 0x450 && c <= 0x45F) return char16_t(c - 80);
  return c;
}

// Writes one code point as 1 to 4 UTF-8 bytes, e.g. U+20AC is below 0x10000 and becomes E2 82 AC;
// ToUTF8 replaces lone surrogates before calling it.
void AppendUTF8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

// vsnprintf runs twice: first on a copy of args with a null buffer to measure, since a va_list can
// be consumed only once, then on args into a buffer one byte longer for the terminator, which
// resize drops. A zero or negative count gives an empty string.
std::string VFormat(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n <= 0) return std::string();
  std::string out(size_t(n) + 1, '\0');
  std::vsnprintf(out.data(), out.size(), format, args);
  out.resize(size_t(n));
  return out;
}

// Fails on any unit of 0x80 or above, so strtoll and strtod never see a byte made by truncating a
// wider unit.
bool NarrowAscii(const std::u16string& s, std::string& out) {
  out.clear();
  for (char16_t c : s) {
    if (c >= 0x80) return false;
    out += char(c);
  }
  return true;
}

} // namespace

// --- IsoString -------------------------------------------------------------

IsoString IsoString::Substring(size_type i, size_type n) const {
  // A start at or past the end gives an empty string instead of reaching substr; a length running
  // past the end is clipped.
  if (i >= s_.size()) return IsoString();
  return IsoString(s_.substr(i, n));
}

bool IsoString::EndsWith(const IsoString& s) const {
  return s_.size() >= s.s_.size() && s_.compare(s_.size() - s.s_.size(), s.s_.size(), s.s_) == 0;
}

IsoString IsoString::Trimmed() const { return IsoString(TrimmedImpl(s_)); }

IsoString IsoString::Lowercase() const {
  // Only ASCII letters change; bytes above 0x7F are left as they are.
  std::string r(s_);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
  return IsoString(std::move(r));
}

IsoString IsoString::Uppercase() const {
  std::string r(s_);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  return IsoString(std::move(r));
}

void IsoString::ReplaceAll(const IsoString& from, const IsoString& to) { ReplaceAllImpl(s_, from.s_, to.s_); }

String IsoString::ToString() const { return String(s_.data(), s_.size()); }

String IsoString::UTF8ToUTF16() const { return String::UTF8ToUTF16(s_.data(), s_.size()); }

ByteArray IsoString::FromBase64() const {
  auto sextet = [](unsigned char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  ByteArray out;
  // Four characters give three bytes; whitespace or padding only makes this reserve larger than
  // needed.
  out.reserve(s_.size() / 4 * 3);
  uint32 bits = 0;
  int pending = 0;  // sextets collected in `bits` since the last full quantum
  int padding = 0;
  // Any invalid character, misplaced '=' or leftover single sextet returns an empty ByteArray,
  // which cannot be told apart from decoding empty input.
  for (char ch : s_) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (IsTrimmable(c)) continue;
    if (c == '=') {
      // At most two, and only where a quantum is cut short.
      if (pending < 2 || ++padding > 4 - pending) return ByteArray();
      continue;
    }
    const int v = sextet(c);
    // A data character after padding fails, so '=' can only end the text, blanks aside.
    if (v < 0 || padding > 0) return ByteArray();
    bits = (bits << 6) | uint32(v);
    if (++pending == 4) {
      out.push_back(uint8(bits >> 16));
      out.push_back(uint8(bits >> 8));
      out.push_back(uint8(bits));
      bits = 0;
      pending = 0;
    }
  }
  // Unpadded endings are accepted; when '=' appears, its count must complete the quantum, e.g. two
  // '=' with two sextets pending.
  if (padding > 0 && padding != 4 - pending) return ByteArray();
  if (pending == 1) return ByteArray();
  // Two sextets hold 12 bits, whose top 8 form one byte: "TQ" gives 19 and 16, bits = 19 << 6 | 16
  // = 1232, and 1232 >> 4 = 77, the byte 'M'.
  if (pending == 2) out.push_back(uint8(bits >> 4));
  // Three sextets hold 18 bits, giving two bytes from bits 17..10 and 9..2; the low 2 bits are
  // dropped.
  if (pending == 3) {
    out.push_back(uint8(bits >> 10));
    out.push_back(uint8(bits >> 2));
  }
  return out;
}

IsoString IsoString::Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string s = VFormat(format, args);
  va_end(args);
  return IsoString(std::move(s));
}

// --- String ----------------------------------------------------------------

String::String(const char* latin1) {
  // Each byte is taken as one Latin-1 code unit, so UTF-8 input is not decoded; a null pointer
  // gives an empty string.
  if (latin1)
    for (const char* p = latin1; *p; ++p) s_ += char16_t(static_cast<unsigned char>(*p));
}

// Reads exactly n bytes, embedded NULs included.
String::String(const char* latin1, size_type n) : s_(n, u'\0') {
  for (size_type i = 0; i < n; ++i) s_[i] = char16_t(static_cast<unsigned char>(latin1[i]));
}

String String::Substring(size_type i, size_type n) const {
  if (i >= s_.size()) return String();
  return String(s_.substr(i, n));
}

bool String::StartsWith(const String& s) const {
  return s_.size() >= s.s_.size() && s_.compare(0, s.s_.size(), s.s_) == 0;
}

bool String::EndsWith(const String& s) const {
  return s_.size() >= s.s_.size() && s_.compare(s_.size() - s.s_.size(), s.s_.size(), s.s_) == 0;
}

String String::Trimmed() const { return String(TrimmedImpl(s_)); }

String String::CaseFolded() const {
  std::u16string r(s_);
  for (char16_t& c : r) c = FoldUnit(c);
  return String(std::move(r));
}

// Same single-unit mapping as CaseFolded.
String String::Lowercase() const { return CaseFolded(); }

String String::Uppercase() const {
  std::u16string r(s_);
  for (char16_t& c : r) c = UpperUnit(c);
  return String(std::move(r));
}

void String::ReplaceAll(const String& from, const String& to) { ReplaceAllImpl(s_, from.s_, to.s_); }

// Every separator ends a part, so there is always one more part than separators: "a,,b" gives "a",
// "", "b", and an empty string gives one empty part.
Array<String> String::Split(char16_t separator) const {
  Array<String> parts;
  size_type start = 0;
  for (;;) {
    size_type hit = s_.find(separator, start);
    if (hit == notFound) {
      parts.Add(Substring(start));
      return parts;
    }
    parts.Add(Substring(start, hit - start));
    start = hit + 1;
  }
}

// The trimmed text must be ASCII, nonempty and fully consumed by strtoll, so " 42 " parses but
// "42x" fails. errno is cleared first so that only this call's overflow rejects the text, and out
// is written only on success.
bool String::TryToInt64(int64& out, int base) const {
  std::string a;
  if (!NarrowAscii(TrimmedImpl(s_), a) || a.empty()) return false;
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(a.c_str(), &end, base);
  if (errno != 0 || end != a.c_str() + a.size()) return false;
  out = v;
  return true;
}

bool String::TryToInt(int& out, int base) const {
  int64 v;
  // Parsed as 64 bits, then rejected unless the value fits in a 32-bit int.
  if (!TryToInt64(v, base) || v < INT32_MIN || v > INT32_MAX) return false;
  out = int(v);
  return true;
}

bool String::TryToDouble(double& out) const {
  std::string a;
  if (!NarrowAscii(TrimmedImpl(s_), a) || a.empty()) return false;
  errno = 0;
  char* end = nullptr;
  double v = std::strtod(a.c_str(), &end);
  // Only an out-of-range result (ERANGE) or unconsumed text is rejected.
  if (errno == ERANGE || end != a.c_str() + a.size()) return false;
  out = v;
  return true;
}

int String::ToInt(int base) const {
  int v;
  if (!TryToInt(v, base)) throw Error("Invalid integer numeric literal: '" + *this + "'");
  return v;
}

double String::ToDouble() const {
  double v;
  if (!TryToDouble(v)) throw Error("Invalid floating point numeric literal: '" + *this + "'");
  return v;
}

IsoString String::ToUTF8() const {
  std::string out;
  out.reserve(s_.size());
  const size_type n = s_.size();
  for (size_type i = 0; i < n; ++i) {
    char32_t c = s_[i];
    // A high surrogate followed by a low one joins into one code point, e.g. D83D DE00 gives
    // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600; any other surrogate becomes U+FFFD.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && s_[i + 1] >= 0xDC00 && s_[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s_[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    AppendUTF8(out, c);
  }
  return IsoString(std::move(out));
}

IsoString String::ToIsoString() const {
  std::string out(s_.size(), '\0');
  // Keeps the low byte of each unit, so units above 0xFF do not survive the conversion.
  for (size_type i = 0; i < s_.size(); ++i) out[i] = char(s_[i] & 0xFF);
  return IsoString(std::move(out));
}

String String::UTF8ToUTF16(const char* utf8) { return utf8 ? UTF8ToUTF16(utf8, std::char_traits<char>::length(utf8)) : String(); }

String String::UTF8ToUTF16(const char* utf8, size_type n) {
  std::u16string out;
  out.reserve(n);
  const auto* p = reinterpret_cast<const unsigned char*>(utf8);
  size_type i = 0;
  // Decoding stops at n bytes or at the first NUL byte, whichever comes first.
  while (i < n && p[i] != 0) {
    unsigned c = p[i];
    int extra;
    char32_t cp;
    // Lead bytes 0x80..0xC1 and 0xF5..0xFF each become one U+FFFD; excluding C0 and C1 means
    // two-byte forms cannot be overlong.
    if (c < 0x80) { out += char16_t(c); ++i; continue; }
    else if (c >= 0xC2 && c <= 0xDF) { extra = 1; cp = c & 0x1F; }
    else if (c >= 0xE0 && c <= 0xEF) { extra = 2; cp = c & 0x0F; }
    else if (c >= 0xF0 && c <= 0xF4) { extra = 3; cp = c & 0x07; }
    else { out += char16_t(0xFFFD); ++i; continue; }
    size_type j = i + 1;
    int k = 0;
    // Continuation bytes are taken while they match 10xxxxxx; E2 82 AC builds cp = 0x2, then 0x82,
    // then 0x20AC.
    for (; k < extra && j < n && (p[j] & 0xC0) == 0x80; ++k, ++j) cp = (cp << 6) | (p[j] & 0x3F);
    bool overlong = (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000);
    // A short sequence, overlong form, value past U+10FFFF or encoded surrogate gives one U+FFFD
    // and skips the continuation bytes consumed; with none consumed only the lead is skipped, so
    // the next byte is re-read as a possible lead.
    if (k < extra || overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out += char16_t(0xFFFD);
      i = (k == 0) ? i + 1 : j;
      continue;
    }
    // Code points above 0xFFFF become a surrogate pair: 0x1F600 - 0x10000 = 0xF600, giving 0xD83D
    // and 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += char16_t(0xD800 + (cp >> 10));
      out += char16_t(0xDC00 + (cp & 0x3FF));
    } else {
      out += char16_t(cp);
    }
    i = j;
  }
  return String(std::move(out));
}

String String::Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string s = VFormat(format, args);
  va_end(args);
  // The formatted bytes are widened as Latin-1, so non-ASCII UTF-8 in the output is not decoded.
  return String(s.data(), s.size());
}

String String::Number(int64 value) { return Format("%lld", static_cast<long long>(value)); }
String String::Number(uint64 value) { return Format("%llu", static_cast<unsigned long long>(value)); }

// --- Exception -------------------------------------------------------------

String Exception::FormatInfo() const {
  // An empty message falls back to the exception class name.
  String message = Message();
  return message.IsEmpty() ? ExceptionClass() : message;
}

} // namespace pcl
