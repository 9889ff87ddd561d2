// Host strings: String holds UTF-16 code units, IsoString 8-bit bytes.
// Widening an 8-bit text to String is byte for byte (ISO 8859-1); UTF-8
// conversions are explicit (ToUTF8, UTF8ToUTF16) and stop at the first NUL.
#pragma once
#include <functional>
#include <string>
#include <string_view>

#include <pcl/Array.h>
#include <pcl/Defs.h>

namespace pcl {

class String;

using ByteArray = Array<uint8>;

class IsoString {
public:
  using char_type = char;
  static constexpr size_type notFound = std::string::npos;

  IsoString() = default;
  IsoString(const char* s) : s_(s ? s : "") {}
  IsoString(const char* s, size_type n) : s_(s, n) {}
  IsoString(const std::string& s) : s_(s) {}
  IsoString(std::string&& s) : s_(std::move(s)) {}
  IsoString(std::string_view s) : s_(s) {}
  IsoString(size_type count, char c) : s_(count, c) {}

  size_type Length() const { return s_.size(); }
  bool IsEmpty() const { return s_.empty(); }
  const char* c_str() const { return s_.c_str(); }
  const char* Begin() const { return s_.data(); }
  const char* End() const { return s_.data() + s_.size(); }
  auto begin() const { return s_.begin(); }
  auto end() const { return s_.end(); }
  char operator[](size_type i) const { return s_[i]; }
  char& operator[](size_type i) { return s_[i]; }
  const std::string& Std() const { return s_; }
  std::string& Std() { return s_; }
  operator std::string_view() const { return s_; }

  void Clear() { s_.clear(); }
  void Reserve(size_type n) { s_.reserve(n); }
  IsoString& Append(const IsoString& s) { s_ += s.s_; return *this; }
  IsoString& Append(char c) { s_ += c; return *this; }
  IsoString& operator+=(const IsoString& s) { return Append(s); }
  IsoString& operator+=(const char* s) { s_ += s; return *this; }
  IsoString& operator+=(char c) { return Append(c); }

  IsoString Substring(size_type i, size_type n = notFound) const;
  IsoString Left(size_type n) const { return Substring(0, n); }
  IsoString Right(size_type n) const { return n >= s_.size() ? *this : Substring(s_.size() - n); }
  size_type Find(const IsoString& s, size_type from = 0) const { return s_.find(s.s_, from); }
  size_type Find(char c, size_type from = 0) const { return s_.find(c, from); }
  size_type FindLast(char c) const { return s_.rfind(c); }
  bool Has(const IsoString& s) const { return Find(s) != notFound; }
  bool StartsWith(const IsoString& s) const { return s_.compare(0, s.s_.size(), s.s_) == 0 && s_.size() >= s.s_.size(); }
  bool EndsWith(const IsoString& s) const;
  // Removes leading and trailing blanks, tabs, CR and LF (no other character).
  IsoString Trimmed() const;
  IsoString Lowercase() const;
  IsoString Uppercase() const;
  void ReplaceAll(const IsoString& from, const IsoString& to);

  // Byte-for-byte widening (ISO 8859-1).
  String ToString() const;
  // UTF-8 decoding up to the first NUL; invalid sequences become U+FFFD.
  String UTF8ToUTF16() const;
  // The bytes of a standard Base64 text (alphabet "A-Za-z0-9+/", "=" padding
  // optional); blanks, tabs and line breaks are skipped. Any other character,
  // text after the padding or a dangling single character makes the whole
  // text invalid: the result is then empty.
  ByteArray FromBase64() const;

  static IsoString Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

  friend bool operator==(const IsoString& a, const IsoString& b) { return a.s_ == b.s_; }
  friend bool operator!=(const IsoString& a, const IsoString& b) { return a.s_ != b.s_; }
  friend bool operator<(const IsoString& a, const IsoString& b) { return a.s_ < b.s_; }
  friend bool operator==(const IsoString& a, const char* b) { return a.s_ == b; }
  friend bool operator!=(const IsoString& a, const char* b) { return a.s_ != b; }
  friend IsoString operator+(IsoString a, const IsoString& b) { a += b; return a; }
  friend IsoString operator+(IsoString a, const char* b) { a += b; return a; }
  friend IsoString operator+(const char* a, const IsoString& b) { return IsoString(a) + b; }
  friend IsoString operator+(IsoString a, char b) { a += b; return a; }

private:
  std::string s_;
};

class String {
public:
  using char_type = char16_t;
  static constexpr size_type notFound = std::u16string::npos;

  String() = default;
  String(const char16_t* s) : s_(s ? s : u"") {}
  String(const char16_t* s, size_type n) : s_(s, n) {}
  String(const std::u16string& s) : s_(s) {}
  String(std::u16string&& s) : s_(std::move(s)) {}
  String(std::u16string_view s) : s_(s) {}
  // Byte-for-byte widening (ISO 8859-1), as the host does for 8-bit texts.
  String(const char* latin1);
  String(const char* latin1, size_type n);
  String(const IsoString& latin1) : String(latin1.c_str(), latin1.Length()) {}
  String(size_type count, char16_t c) : s_(count, c) {}

  size_type Length() const { return s_.size(); }
  bool IsEmpty() const { return s_.empty(); }
  const char16_t* c_str() const { return s_.c_str(); }
  const char16_t* Begin() const { return s_.data(); }
  const char16_t* End() const { return s_.data() + s_.size(); }
  auto begin() const { return s_.begin(); }
  auto end() const { return s_.end(); }
  char16_t operator[](size_type i) const { return s_[i]; }
  char16_t& operator[](size_type i) { return s_[i]; }
  const std::u16string& Std() const { return s_; }
  std::u16string& Std() { return s_; }
  operator std::u16string_view() const { return s_; }

  void Clear() { s_.clear(); }
  void Reserve(size_type n) { s_.reserve(n); }
  String& Append(const String& s) { s_ += s.s_; return *this; }
  String& Append(char16_t c) { s_ += c; return *this; }
  String& operator+=(const String& s) { return Append(s); }
  String& operator+=(const char16_t* s) { s_ += s; return *this; }
  String& operator+=(const char* latin1) { return Append(String(latin1)); }
  String& operator+=(char16_t c) { return Append(c); }
  String& operator+=(char c) { return Append(char16_t(static_cast<unsigned char>(c))); }

  String Substring(size_type i, size_type n = notFound) const;
  String Left(size_type n) const { return Substring(0, n); }
  String Right(size_type n) const { return n >= s_.size() ? *this : Substring(s_.size() - n); }
  size_type Find(const String& s, size_type from = 0) const { return s_.find(s.s_, from); }
  size_type Find(char16_t c, size_type from = 0) const { return s_.find(c, from); }
  size_type FindLast(const String& s) const { return s_.rfind(s.s_); }
  size_type FindLast(char16_t c) const { return s_.rfind(c); }
  bool Has(const String& s) const { return Find(s) != notFound; }
  bool Has(char16_t c) const { return Find(c) != notFound; }
  bool StartsWith(const String& s) const;
  bool EndsWith(const String& s) const;
  // Removes leading and trailing blanks, tabs, CR and LF (no other character).
  String Trimmed() const;
  // Simple case folding / mapping over Latin-1, Latin Extended-A, Greek and Cyrillic.
  String CaseFolded() const;
  String Lowercase() const;
  String Uppercase() const;
  void ReplaceAll(const String& from, const String& to);
  String Replaced(const String& from, const String& to) const { String r(*this); r.ReplaceAll(from, to); return r; }
  // Splits at every occurrence of the separator; empty pieces are kept.
  Array<String> Split(char16_t separator) const;

  // Strict numeric parsing of the whole (trimmed) text; false on any other character.
  bool TryToInt(int& out, int base = 10) const;
  bool TryToInt64(int64& out, int base = 10) const;
  bool TryToDouble(double& out) const;
  // As above, but throw Error on failure.
  int ToInt(int base = 10) const;
  double ToDouble() const;

  // UTF-8 encoding; a lone surrogate becomes U+FFFD.
  IsoString ToUTF8() const;
  std::string ToStdString() const { return ToUTF8().Std(); }
  // Narrowing to 8 bits (each code unit truncated to its low byte).
  IsoString ToIsoString() const;
  static String UTF8ToUTF16(const char* utf8);
  static String UTF8ToUTF16(const char* utf8, size_type n);
  static String UTF8ToUTF16(std::string_view utf8) { return UTF8ToUTF16(utf8.data(), utf8.size()); }

  // printf-style formatting; the result is widened byte for byte.
  static String Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
  static String Number(int64 value);
  static String Number(uint64 value);
  static String Number(int value) { return Number(int64(value)); }
  static String Number(unsigned value) { return Number(uint64(value)); }

  friend bool operator==(const String& a, const String& b) { return a.s_ == b.s_; }
  friend bool operator!=(const String& a, const String& b) { return a.s_ != b.s_; }
  friend bool operator<(const String& a, const String& b) { return a.s_ < b.s_; }
  friend bool operator==(const String& a, const char16_t* b) { return a.s_ == b; }
  friend bool operator!=(const String& a, const char16_t* b) { return a.s_ != b; }
  friend bool operator==(const String& a, const char* b) { return a == String(b); }
  friend bool operator!=(const String& a, const char* b) { return !(a == String(b)); }
  friend String operator+(String a, const String& b) { a += b; return a; }
  friend String operator+(String a, const char16_t* b) { a += b; return a; }
  friend String operator+(String a, const char* b) { a += b; return a; }
  friend String operator+(const char16_t* a, const String& b) { return String(a) + b; }
  friend String operator+(const char* a, const String& b) { return String(a) + b; }
  friend String operator+(String a, char16_t b) { a += b; return a; }

private:
  std::u16string s_;
};

using StringList = Array<String>;
using IsoStringList = Array<IsoString>;

} // namespace pcl

template <>
struct std::hash<pcl::String> {
  size_t operator()(const pcl::String& s) const noexcept { return std::hash<std::u16string>()(s.Std()); }
};
template <>
struct std::hash<pcl::IsoString> {
  size_t operator()(const pcl::IsoString& s) const noexcept { return std::hash<std::string>()(s.Std()); }
};
