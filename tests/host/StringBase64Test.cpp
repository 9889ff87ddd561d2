#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include <pcl/ICCProfile.h>  // declares ByteArray too: the two must agree
#include <pcl/String.h>

using pcl::ByteArray;
using pcl::IsoString;

namespace {

std::string Bytes(const ByteArray& a) { return std::string(a.begin(), a.end()); }

} // namespace

TEST(HostStringBase64, DecodesStandardTexts) {
  struct Case {
    const char* text;
    std::string bytes;
  } cases[] = {
    {"", ""},
    {"Zg==", "f"},
    {"Zm8=", "fo"},
    {"Zm9v", "foo"},
    {"Zm9vYg==", "foob"},
    {"Zm9vYmE=", "fooba"},
    {"Zm9vYmFy", "foobar"},
    {"Zm9vYg", "foob"},              // padding left out
    {"Zm9v\r\nYmFy\n", "foobar"},    // MIME line breaks
    {" Zm 9v\tYmFy ", "foobar"},     // blanks and tabs anywhere
    {"+/8A", std::string("\xFB\xFF\x00", 3)},
    {"/9j/4A==", std::string("\xFF\xD8\xFF\xE0", 4)},  // the start of a JPEG file
  };
  for (const Case& c : cases) EXPECT_EQ(Bytes(IsoString(c.text).FromBase64()), c.bytes) << c.text;
}

TEST(HostStringBase64, InvalidTextGivesNoBytes) {
  const char* cases[] = {
    "Zm9v!",      // not in the alphabet
    "Zm9v-_",     // the URL-safe alphabet is another encoding
    "Z",          // one character cannot carry a byte
    "Zm9vY",      // likewise after a full quantum
    "Zg=",        // padding cut short
    "Zg===",      // too much padding
    "=",          // padding with nothing before it
    "Zg==Zg==",   // data after the padding
    "Zm9=v",
  };
  for (const char* text : cases) EXPECT_TRUE(IsoString(text).FromBase64().empty()) << text;
}

TEST(HostStringBase64, RoundTripsEveryByteValue) {
  // Encoded here independently of the decoder, three bytes at a time.
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += char(i);
  bytes += "xy";  // leaves two bytes in the last quantum
  std::string text;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const size_t n = std::min<size_t>(3, bytes.size() - i);
    unsigned v = 0;
    for (size_t k = 0; k < 3; ++k) v = (v << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
    for (size_t k = 0; k < 4; ++k) text += k <= n ? alphabet[(v >> (18 - 6 * k)) & 63] : '=';
  }
  EXPECT_EQ(Bytes(IsoString(text).FromBase64()), bytes);
}
