// The debug export's request copy: image data URLs become placeholders.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <requests/QuorvelExportSanitizer.h>

namespace {

using nlohmann::json;

// Each row gives a JSON string value and what in-place sanitizing leaves of it. Only strings that
// begin exactly with lowercase "data:image/" change. If such a string has a comma, everything
// after the first comma becomes a count of its characters, so "a,b" gives chars=3. If it has no
// comma, the whole string becomes a fixed placeholder. Other media types, the prefix placed later
// in the text, upper case and the empty string all pass unchanged.
TEST(QuorvelSanitizeJsonInPlaceForExport, Strings) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"data:image/jpeg;base64,AAAA", "data:image/jpeg;base64,<redacted base64; chars=4>"},
      {"data:image/png;base64,", "data:image/png;base64,<redacted base64; chars=0>"},
      {"data:image/", "<redacted data URL>"},
      {"data:image/jpeg;base64", "<redacted data URL>"},
      {"data:image/x,a,b", "data:image/x,<redacted base64; chars=3>"},
      {"data:text/plain;base64,AAAA", "data:text/plain;base64,AAAA"},
      {"see data:image/jpeg;base64,AAAA", "see data:image/jpeg;base64,AAAA"},
      {"DATA:image/jpeg;base64,AAAA", "DATA:image/jpeg;base64,AAAA"},
      {"", ""},
  };
  for (const Case& c : cases) {
    json value = c.in;
    pcl::QuorvelSanitizeJsonInPlaceForExport(value);
    EXPECT_EQ(value, json(c.out)) << c.in;
  }
}

// The payload holds image URLs at several depths beside other strings starting with "data:image/".
// An object key with that prefix stays as it is, because only string values are rewritten.
TEST(QuorvelSanitizeRequestPayloadForExport, ReplacesOnlyTheImageUrlsAndLeavesTheArgumentAlone) {
  const std::string image1 = "data:image/jpeg;base64," + std::string(5000, 'Q');
  const std::string image2 = "data:image/jpeg;base64," + std::string(7, 'R');
  json payload = {
      {"model", "m"},
      {"messages",
       {{{"role", "system"}, {"content", "data:image/ mentioned by the prompt"}},
        {{"role", "user"},
         {"content",
          {{{"type", "text"}, {"text", "look"}},
           {{"type", "image_url"}, {"image_url", {{"url", image1}, {"detail", "high"}}}},
           {{"type", "image_url"}, {"image_url", {{"url", image2}}}}}}}}},
      {"data:image/key", 1},
      {"other", {{"nested", {"data:image/gif;base64,ab"}}}},
  };
  // Comparing against this saved copy shows that the function sanitizes and returns a copy and
  // leaves its argument as it was.
  const json original = payload;
  json copy = pcl::QuorvelSanitizeRequestPayloadForExport(payload);
  EXPECT_EQ(payload, original);

  // The expected value is the original with only the four matching string values edited. The
  // system prompt has no comma, so it becomes the whole-string placeholder.
  json expected = original;
  expected["messages"][0]["content"] = "<redacted data URL>";
  expected["messages"][1]["content"][1]["image_url"]["url"] = "data:image/jpeg;base64,<redacted base64; chars=5000>";
  expected["messages"][1]["content"][2]["image_url"]["url"] = "data:image/jpeg;base64,<redacted base64; chars=7>";
  expected["other"]["nested"][0] = "data:image/gif;base64,<redacted base64; chars=2>";
  EXPECT_EQ(copy, expected) << copy.dump(2);
}

} // namespace
