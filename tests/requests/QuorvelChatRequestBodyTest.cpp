// The measured size of a serialised body must be the size that goes out,
// and the measured size of an indented one the size dump() would make.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <requests/QuorvelChatRequestBody.h>

#include <string>

namespace {

using nlohmann::json;

TEST(ChatRequestBody, MeasuredSizeAndPreviewMatchTheCompactText) {
  const json cases[] = {
      json::object(),
      json::parse(R"({"model":"m","messages":[{"role":"user","content":"caf\u00e9 \ud83c\udf0c \"quoted\"\n\u0001"}],"temperature":0.7})"),
      json{{"messages", json::array({json{{"content", std::string(5000, 'x')}, {"role", "user"}}})}, {"model", "big"}},
  };
  for (const json& value : cases) {
    const std::string compact = value.dump();
    for (size_t limit : {size_t(0), size_t(10), size_t(512)}) {
      std::string preview = "stale";
      EXPECT_EQ(pcl::QuorvelMeasureCompactJson(value, limit, preview), compact.size());
      EXPECT_EQ(preview, compact.substr(0, limit));
    }
  }
}

// The indented size decides whether a reply is kept indented, so it must be
// the size dump() makes, at any depth.
TEST(ChatRequestBody, MeasuredIndentedSizeMatchesTheIndentedText) {
  const json cases[] = {
      json::object(),
      json::array(),
      json(42),
      json::parse(R"({"b":[1,[],{},[[2]]],"a":{"x":"caf\u00e9 \"q\"\n","y":null},"c":[{"d":-0.5e-7}]})"),
      json::parse(std::string(200, '[') + "[],[0]" + std::string(200, ']')),
  };
  for (const json& value : cases) {
    for (int indent : {1, 2, 4}) {
      EXPECT_EQ(pcl::QuorvelMeasureIndentedJson(value, indent), value.dump(indent).size()) << value.dump() << " / " << indent;
    }
  }
}

TEST(ChatRequestBody, HostTextHoldsTheCompactBytesOnePerCodeUnit) {
  const json value = json::parse(R"({"content":"caf\u00e9 \ud83c\udf0c","n":[1,2.5,null,true]})");
  const std::string compact = value.dump();
  const pcl::String host = pcl::QuorvelCompactJsonForHost(value);
  ASSERT_EQ(host.Length(), compact.size());
  for (size_t i = 0; i < compact.size(); ++i) EXPECT_EQ(host[i], char16_t(static_cast<unsigned char>(compact[i]))) << i;
  // The host narrows it back to the very bytes of the body.
  EXPECT_EQ(host.ToIsoString().Std(), compact);
}

TEST(ChatRequestBody, InvalidUtf8IsRefusedLikeTheSerialiserDoes) {
  const json value = {{"content", std::string("bad \xFF byte")}};
  std::string preview;
  EXPECT_THROW(pcl::QuorvelMeasureCompactJson(value, 512, preview), json::type_error);
  EXPECT_THROW(pcl::QuorvelMeasureIndentedJson(value, 2), json::type_error);
  EXPECT_THROW(pcl::QuorvelCompactJsonForHost(value), json::type_error);
}

} // namespace
