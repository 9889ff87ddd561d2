#include <gtest/gtest.h>

#include "module/QuorvelHash.h"

using namespace pcl;

TEST(QuorvelHash, MatchesPublishedFnv1a64Vectors) {
  EXPECT_EQ(QuorvelFNV1a64Hex(String()), String("0xCBF29CE484222325"));
  EXPECT_EQ(QuorvelFNV1a64Hex(String("a")), String("0xAF63DC4C8601EC8C"));
  EXPECT_EQ(QuorvelFNV1a64Hex(String("foobar")), String("0x85944171F73967E8"));
  // The hash is over UTF-8 bytes, not UTF-16 units.
  EXPECT_EQ(QuorvelFNV1a64Hex(String::UTF8ToUTF16("\xC3\xA9")), QuorvelFNV1a64Hex(std::string_view("\xC3\xA9")));
}
