// Reads the description of an ICC profile: the tag table starts at byte 128
// (count, then 12-byte entries: signature, offset, size); the 'desc' tag is
// either 'desc' (v2: ASCII length and text) or 'mluc' (v4: records of
// language, country, length and offset of UTF-16BE text).
#include <pcl/ICCProfile.h>

#include <host/Workspace.h>

#include <cstring>

namespace pcl {

namespace {

// Reads a big-endian 32-bit value. The caller must already have checked the four bytes with
// HasBytes.
uint32 BE32(const ByteArray& d, size_type at) {
  return (uint32(d[at]) << 24) | (uint32(d[at + 1]) << 16) | (uint32(d[at + 2]) << 8) | uint32(d[at + 3]);
}

// Comparing against Length minus at, after checking at against Length, keeps the sum at + n from
// overflowing.
bool HasBytes(const ByteArray& d, size_type at, size_type n) { return at <= d.Length() && n <= d.Length() - at; }

bool SignatureAt(const ByteArray& d, size_type at, const char* sig) {
  return HasBytes(d, at, 4) && std::memcmp(d.data() + at, sig, 4) == 0;
}

String TextDescription(const ByteArray& d, size_type at, size_type size) {
  if (size < 12 || !HasBytes(d, at, 12)) return String();
  uint32 count = BE32(d, at + 8);
  // The v2 count must fit both the data and the tag size, and a count of zero gives an empty
  // string.
  if (count == 0 || !HasBytes(d, at + 12, count) || count > size - 12) return String();
  std::string text(reinterpret_cast<const char*>(d.data() + at + 12), count);
  size_type nul = text.find('\0');
  // The text ends at its first NUL, if there is one.
  if (nul != std::string::npos) text.resize(nul);
  return String(text.c_str(), text.size());
}

String MultiLocalizedDescription(const ByteArray& d, size_type at, size_type size, const char* language,
                                 const char* country) {
  if (size < 16 || !HasBytes(d, at, 16)) return String();
  uint32 records = BE32(d, at + 8);
  uint32 recordSize = BE32(d, at + 12);
  if (recordSize < 12) return String();
  // chosen is the first record in range, unless a record matches both language and country.
  // size_type(-1) marks that none was found, and scanning stops at the first record out of range.
  size_type chosen = size_type(-1);
  for (uint32 i = 0; i < records; ++i) {
    size_type r = at + 16 + size_type(i) * recordSize;
    if (!HasBytes(d, r, 12)) break;
    if (chosen == size_type(-1)) chosen = r;
    if (std::memcmp(d.data() + r, language, 2) == 0 && std::memcmp(d.data() + r + 2, country, 2) == 0) {
      chosen = r;
      break;
    }
  }
  if (chosen == size_type(-1)) return String();
  uint32 length = BE32(d, chosen + 4);
  uint32 offset = BE32(d, chosen + 8);
  // The string's offset is relative to the start of the tag, not to the start of the profile.
  if (!HasBytes(d, at + offset, length)) return String();
  String s;
  // Byte pairs are read as UTF-16BE. An odd trailing byte is ignored, and the text stops at a NUL.
  for (uint32 i = 0; i + 1 < length; i += 2) {
    char16_t c = char16_t((d[at + offset + i] << 8) | d[at + offset + i + 1]);
    if (c == 0) break;
    s += c;
  }
  return s;
}

} // namespace

String ICCProfile::Description(const char* language, const char* country) const {
  const ByteArray& d = data_;
  // Both codes need at least two characters, and only the first two of each are compared.
  if (!HasBytes(d, 128, 4) || !language || !country || std::strlen(language) < 2 || std::strlen(country) < 2)
    return String();
  uint32 tags = BE32(d, 128);
  for (uint32 i = 0; i < tags; ++i) {
    size_type e = 132 + size_type(i) * 12;
    if (!HasBytes(d, e, 12)) break;
    // Only the first entry signed 'desc' is used. If its data is out of range or of another type,
    // the result is empty without looking further.
    if (!SignatureAt(d, e, "desc")) continue;
    size_type offset = BE32(d, e + 4), size = BE32(d, e + 8);
    if (!HasBytes(d, offset, size)) return String();
    if (SignatureAt(d, offset, "desc")) return TextDescription(d, offset, size);
    if (SignatureAt(d, offset, "mluc")) return MultiLocalizedDescription(d, offset, size, language, country);
    return String();
  }
  return String();
}

} // namespace pcl

namespace host {

// Builds a minimal v2 profile with one 'desc' tag. Example for "abc": the tag size is 16, and the
// total is 128 + 4 + 12 + 16 = 160 bytes.
pcl::ByteArray MakeICCProfile(const pcl::IsoString& description) {
  using pcl::ByteArray;
  ByteArray d(128, 0);
  auto put32 = [&d](pcl::uint32 v) {
    for (int s = 24; s >= 0; s -= 8) d.push_back(pcl::uint8(v >> s));
  };
  auto putSig = [&d](const char* s) { d.insert(d.end(), s, s + 4); };
  std::memcpy(d.data() + 36, "acsp", 4);
  d[8] = 2;  // version 2
  std::memcpy(d.data() + 12, "mntr", 4);
  std::memcpy(d.data() + 16, "RGB ", 4);
  std::memcpy(d.data() + 20, "XYZ ", 4);
  put32(1);
  // 144 is the 128-byte header, plus 4 for the tag count, plus one 12-byte entry.
  pcl::uint32 tagOffset = 128 + 4 + 12;
  pcl::uint32 tagSize = pcl::uint32(12 + description.Length() + 1);
  putSig("desc");
  put32(tagOffset);
  put32(tagSize);
  putSig("desc");
  put32(0);
  put32(pcl::uint32(description.Length() + 1));
  d.insert(d.end(), description.begin(), description.end());
  d.push_back(0);
  pcl::uint32 total = pcl::uint32(d.size());
  // The total size goes into bytes 0 to 3, big-endian, once everything has been appended.
  for (int i = 0; i < 4; ++i) d[size_t(i)] = pcl::uint8(total >> (24 - 8 * i));
  return d;
}

} // namespace host
