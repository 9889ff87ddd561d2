/*
 * Exercises the QuorvelPrivacy helpers that turn host paths and history text into shareable
 * strings: file-name extraction, redaction of a history preview, replacement of tokens that hold a
 * path pattern, and conversion of JSON values to text. Each test calls one static helper on String
 * input and compares the result, narrowed through U8, against literals. The case tables stream the
 * input into each failure message.
 */
#include "context/QuorvelPrivacy.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace pcl {
namespace {

// Narrows to std::string so expectations can be plain literals and gtest prints any mismatch as
// text.
std::string U8(const String& s) { return s.ToStdString(); }

// The cases expect trailing slashes to be dropped before the last part is taken. A path made only
// of slashes gives the empty string, and a leading dot stays in the name.
TEST(QuorvelPrivacyExtractFileName, FollowsTheHostPathRules) {
  struct Case {
    const char* path;
    const char* name;
  } cases[] = {
      {"", ""},
      {"/", ""},
      {"//", ""},
      {"m31.fits", "m31.fits"},
      {"/home/u/m31.fits", "m31.fits"},
      {"/data/lights/", "lights"},
      {"/data/lights//", "lights"},
      {"/data/.hidden", ".hidden"},
      {".hidden", ".hidden"},
      {"C:\\data\\m31.fits", "C:\\data\\m31.fits"},
      {"/data/.x\\y", "y"},
      {"C:/data/m31.fits", "m31.fits"},
      {"/data/noext", "noext"},
      {"a\\b\\", "a\\b\\"},  // only "/" separates folders here
  };
  for (const Case& c : cases)
    EXPECT_EQ(U8(QuorvelPrivacy::ExtractFileName(String(c.path))), c.name) << c.path;
}

// Whitespace runs collapse to one space and the ends are trimmed. A quoted path of forward slashes
// keeps its file name, and a URL keeps its last part. Unquoted paths under home, user and
// temporary folders become <path>, while an unquoted /data/ path stays as written.
TEST(QuorvelPrivacySanitize, RedactsPathsAsTheHistoryTextNeeds) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""},
      {" \t\r\n ", ""},
      {"a\r\n\tb    c", "a b c"},
      {"open(\"/home/u/img/m31.xisf\")", "open(\"m31.xisf\")"},
      {"file /home/u/img/m31.xisf done", "file <path> done"},
      {"file /data/m31.xisf done", "file /data/m31.xisf done"},
      {"P.path = \"C:\\data\\m31.fits\";", "P.path = \"<path>\";"},
      {"P.path = \"C:/data/m31.fits\";", "P.path = \"m31.fits\";"},
      {"see https://example.com/docs/page.html now", "see page.html now"},
      {"ratio:/2", "2"},
      {"/home/a/x.fits,/home/b/y.fits", "<path>,<path>"},
      {"filePath=/home/u/a.fits end", "<path> end"},
      {"P.files = [\"/Users/me/data/M31_Light_0001.fits...", "P.files = [\"M31_Light_0001.fits..."},
      {"x \"/Users/me/a.fits...", "x \"<path>"},  // marker before index 20
      {"a \"/data/x.fits\" b \"unpaired /tmp/t.fits", "a \"x.fits\" b \"unpaired <path>"},
      {"\"D:\\\\data\\\\m31.fits\"", "\"<path>\""},
      {"/var/folders/xy/T/tmp.fits", "<path>"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(U8(QuorvelPrivacy::SanitizeHistoryPreview(String(c.in))), c.out) << c.in;
}

TEST(QuorvelPrivacySanitize, CutOffMarkerOnlyCountsFromIndexTwenty) {
  // The marker at index 19 leaves the cut-off path alone; the pattern pass
  // then still hides it because it sits under /tmp/.
  String early(u"x\"/tmp/abc/def.fits...");
  // These asserts make sure the two inputs really fall on either side of the threshold: in early
  // the marker starts at index 19, in late at index 25.
  ASSERT_LT(early.Find(String(u"...")), 20u);
  EXPECT_EQ(U8(QuorvelPrivacy::SanitizeHistoryPreview(early)), "x\"<path>");
  String late(u"xxxxxxx\"/tmp/abc/def.fits...");
  ASSERT_GE(late.Find(String(u"...")), 20u);
  EXPECT_EQ(U8(QuorvelPrivacy::SanitizeHistoryPreview(late)), "xxxxxxx\"def.fits...");
}

// Here tokens end at spaces, parentheses and semicolons, so each of the three hits is replaced on
// its own and the punctuation around it stays.
TEST(QuorvelPrivacyPattern, ReplacesEveryTokenHoldingThePattern) {
  String s(u"a /home/x b(/home/y;/home/z)");
  QuorvelPrivacy::RedactPathPattern(s, String(u"/home/"));
  EXPECT_EQ(U8(s), "a <path> b(<path>;<path>)");
}

// Numbers, booleans, null and objects all give the empty String. A string's UTF-8 bytes come back
// as UTF-16, so the two-byte sequence here becomes the single unit U+00B0.
TEST(QuorvelPrivacyJson, OnlyStringsBecomeText) {
  using nlohmann::json;
  EXPECT_EQ(U8(QuorvelPrivacy::JsonStringToString(json(3))), "");
  EXPECT_EQ(U8(QuorvelPrivacy::JsonStringToString(json(true))), "");
  EXPECT_EQ(U8(QuorvelPrivacy::JsonStringToString(json())), "");
  EXPECT_EQ(U8(QuorvelPrivacy::JsonStringToString(json::object())), "");
  EXPECT_EQ(QuorvelPrivacy::JsonStringToString(json("12\xC2\xB0")), String(u"12\u00B0"));
}

} // namespace
} // namespace pcl
