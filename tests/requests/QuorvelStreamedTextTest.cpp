// The streamed text of a turn: what is appended comes back decoded, in any
// range of whole appends, across piece boundaries; the limit keeps only
// whole UTF-8 sequences; a NUL ends the decoded text as it would end the
// decoding of the whole text.
#include <gtest/gtest.h>

#include <requests/QuorvelStreamedText.h>

#include <string>
#include <vector>

namespace {

using pcl::QuorvelStreamedText;
using pcl::String;

// Converts to UTF-8 so decoded text can be compared with byte strings.
std::string U8(const String& s) { return s.ToUTF8().Std(); }

// sizes records Size() after each append, starting from 0, so each pair i <= j bounds a range of
// whole appends. Decoding that range must equal decoding the same slice of all the bytes,
// including ranges that start or end beside a multibyte sequence near a piece boundary.
TEST(QuorvelStreamedText, AppendsDecodeInAnyRangeOfWholeAppends) {
  // Pieces of about 1 MiB: these appends fill three of them.
  const std::vector<std::string> appends = {"Gr\xC3\xBC\xC3\x9F" "e ", std::string(700000, 'a'), "\xE2\x82\xAC",
                                            std::string(600000, 'b'), "\xF0\x9F\x94\xAD", std::string(1100000, 'c'),
                                            "end"};
  // The limit is 64 MiB, far above the 2.4 million bytes appended, so no append is refused.
  QuorvelStreamedText text(size_t(64) << 20);
  std::vector<size_t> sizes = {0};
  std::string all;
  for (const std::string& a : appends) {
    EXPECT_TRUE(text.Append(a));
    all += a;
    sizes.push_back(text.Size());
  }
  EXPECT_EQ(text.Size(), all.size());
  EXPECT_FALSE(text.LimitReached());
  for (size_t i = 0; i < sizes.size(); ++i)
    for (size_t j = i; j < sizes.size(); ++j) {
      const std::string expected = all.substr(sizes[i], sizes[j] - sizes[i]);
      EXPECT_TRUE(text.Decode(sizes[i], sizes[j]) == String::UTF8ToUTF16(expected)) << i << ".." << j;
    }
  // An empty range at the end and a reversed range both decode to an empty string.
  EXPECT_EQ(text.Decode(sizes.back(), sizes.back()), String());
  EXPECT_EQ(text.Decode(5, 2), String());
}

// An append that does not fit whole returns false, but as much of it as fits is kept, cut back to
// the last complete UTF-8 sequence. With limit 6, "ab" plus two four-byte sequences keeps "ab" and
// the first sequence, 6 bytes. Once full, an empty append still returns true.
TEST(QuorvelStreamedText, LimitKeepsOnlyWholeSequencesThatFit) {
  struct Row {
    const char* name;
    size_t limit;
    std::vector<std::string> appends;
    std::vector<bool> fits;
    std::string kept;
  } rows[] = {
      {"exactly_full", 6, {"abc", "def"}, {true, true}, "abcdef"},
      {"ascii_cut", 5, {"abc", "def", "g"}, {true, false, false}, "abcde"},
      {"cut_inside_a_two_byte_sequence", 4, {"abc", "\xC3\xA9"}, {true, false}, "abc"},
      {"cut_inside_a_four_byte_sequence", 6, {"ab", "\xF0\x9F\x94\xAD\xF0\x9F\x94\xAD"}, {true, false}, "ab\xF0\x9F\x94\xAD"},
      {"nothing_fits_after_full", 3, {"abc", "", "d"}, {true, true, false}, "abc"},
      {"zero_limit", 0, {"a"}, {false}, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    QuorvelStreamedText text(row.limit);
    size_t offered = 0;
    for (size_t i = 0; i < row.appends.size(); ++i) {
      EXPECT_EQ(text.Append(row.appends[i]), row.fits[i]) << i;
      offered += row.appends[i].size();
    }
    EXPECT_EQ(text.Size(), row.kept.size());
    EXPECT_EQ(U8(text.Decode(0, text.Size())), row.kept);
    // LimitReached is true exactly when some offered byte was not kept.
    EXPECT_EQ(text.LimitReached(), row.kept.size() < offered);
  }
}

// Size counts all 14 bytes, the NUL included. Any range from 0 stops at the NUL, and a range lying
// wholly after the NUL decodes to nothing.
TEST(QuorvelStreamedText, DecodingStopsAtTheFirstNul) {
  QuorvelStreamedText text(1024);
  ASSERT_TRUE(text.Append("before"));
  ASSERT_TRUE(text.Append(std::string("x\0y", 3)));
  ASSERT_TRUE(text.Append("after"));
  EXPECT_EQ(text.Size(), 14u);
  EXPECT_EQ(U8(text.Decode(0, 14)), "beforex");
  EXPECT_EQ(U8(text.Decode(0, 6)), "before");
  EXPECT_EQ(text.Decode(9, 14), String());
}

} // namespace
