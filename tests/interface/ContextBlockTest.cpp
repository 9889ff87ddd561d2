// The prepared context block built from a snapshot text: kind, markers,
// attachment lines, the character cap and the hash of the prepared text.
#include <gtest/gtest.h>

#include <pcl/Exception.h>

#include "interface/QuorvelPreparedContextBlock.h"
#include "module/QuorvelHash.h"

using namespace pcl;

namespace {

String Lines(std::initializer_list<const char*> lines) {
  String text;
  for (const char* line : lines) {
    if (!text.IsEmpty()) text += u'\n';
    text += line;
  }
  return text;
}

} // namespace

TEST(PreparedContextBlock, EmptyInputKeepsEveryDefault) {
  QuorvelPreparedContextBlock b = QuorvelPrepareContextBlockWithMeta(String(), 0);
  EXPECT_EQ(b.kind, 0);
  EXPECT_TRUE(b.rawText.IsEmpty());
  EXPECT_TRUE(b.preparedText.IsEmpty());
  EXPECT_EQ(b.imageCount, -1);
  EXPECT_TRUE(b.preparedHash.IsEmpty());
  EXPECT_FALSE(b.truncated);
}

TEST(PreparedContextBlock, BlankInputHashesTheEmptyText) {
  QuorvelPreparedContextBlock b = QuorvelPrepareContextBlockWithMeta(" \n\t\n  ", 0);
  EXPECT_EQ(b.kind, 0);
  EXPECT_TRUE(b.preparedText.IsEmpty());
  EXPECT_EQ(b.preparedHash, String("0xCBF29CE484222325"));
}

TEST(PreparedContextBlock, WorkspaceMarkersFillIdsAndCount) {
  String text = Lines({"core.timestamp: 2024-05-01T10:00:00.000Z", "workspace.image_count: 3",
                       "workspace.image_ids: a,b,c", "workspace.active_image_id: b"});
  QuorvelPreparedContextBlock b = QuorvelPrepareContextBlockWithMeta(text, 0);
  EXPECT_EQ(b.kind, 2);
  EXPECT_EQ(b.imageCount, 3);
  EXPECT_EQ(b.imageIds, String("a,b,c"));
  EXPECT_EQ(b.activeImageId, String("b"));
  EXPECT_EQ(b.capturedAt, String("2024-05-01T10:00:00.000Z"));
  EXPECT_EQ(b.preparedHash, QuorvelFNV1a64Hex(b.preparedText));
  EXPECT_EQ(b.preparedHash.Length(), 18u);
}

TEST(PreparedContextBlock, KindAndCountByMarker) {
  struct Case {
    const char* text;
    int32 kind;
    int32 count;
  } cases[] = {
      {"active_view.width_px: 4096", 1, 1},
      {"active_view.file_name: m42.fits", 1, 1},
      {"active_view.bits_per_sample: 16", 1, 1},
      {"active_view.width_px: 4096\nnote: workspace.image_count: 2", 2, -1},  // marker not at a line start
      {"workspace.image_count:\nactive_view.width_px: 1", 2, -1},             // empty count value
      {"workspace.image_count: 0x10", 2, 16},                                 // base 0 conversion
      {"core.timestamp: x", 0, -1},
  };
  for (const Case& c : cases) {
    QuorvelPreparedContextBlock b = QuorvelPrepareContextBlockWithMeta(c.text, 0);
    EXPECT_EQ(b.kind, c.kind) << c.text;
    EXPECT_EQ(b.imageCount, c.count) << c.text;
  }
}

TEST(PreparedContextBlock, NonIntegerImageCountRaisesTheHostError) {
  EXPECT_THROW(QuorvelPrepareContextBlockWithMeta("workspace.image_count: three", 0), Error);
}

TEST(PreparedContextBlock, LinesAreTrimmedAndAttachmentLinesDropped) {
  String text = Lines({"  core.a: 1  ", "", "   ", "chat.attachment.0: x", "chat.attachments.count: 2",
                       "chat.attach_image.hash: y", "chat.attach: z", "\tcore.b: 2"});
  QuorvelPreparedContextBlock b = QuorvelPrepareContextBlockWithMeta(text, 0);
  EXPECT_EQ(b.preparedText, String("core.a: 1\nchat.attach: z\ncore.b: 2"));
  EXPECT_EQ(b.rawText, text.Trimmed());
}

TEST(PreparedContextBlock, CapMarksEveryTextThatReachesIt) {
  struct Case {
    const char* text;
    uint32 cap;
    const char* prepared;
    bool truncated;
  } cases[] = {
      {"abcdef\nghijkl\nmnop", 10, "abcdef\nghi\n[context truncated]", true},
      {"abcdef\nghi", 10, "abcdef\nghi\n[context truncated]", true},  // exactly at the cap: marked
      {"abcdef\ngh", 10, "abcdef\ngh", false},
      {"abcdef\nghi\nj", 10, "abcdef\nghi\n[context truncated]", true},
      {"abcdefghijklmnop", 0, "abcdefghijklmnop", false},
      {"abcdefghijklmnop", 16, "abcdefghijklmnop\n[context truncated]", true},
      {"abcdefghijklmnop", 17, "abcdefghijklmnop", false},
      {"abcdefghijklmnop", 15, "abcdefghijklmno\n[context truncated]", true},
  };
  for (const Case& c : cases) {
    QuorvelPreparedContextBlock b = QuorvelPrepareContextBlockWithMeta(c.text, c.cap);
    EXPECT_EQ(b.preparedText, String(c.prepared)) << c.text << " cap " << c.cap;
    EXPECT_EQ(b.truncated, c.truncated) << c.text << " cap " << c.cap;
  }
}

TEST(PreparedContextBlock, CapNeverSplitsASurrogatePair) {
  // "ab" then U+1F30C (a surrogate pair) then "c": a cap of 3 would fall between the halves.
  String text = String(u"ab\U0001F30Cc");
  QuorvelPreparedContextBlock b = QuorvelPrepareContextBlockWithMeta(text, 3);
  EXPECT_TRUE(b.truncated);
  EXPECT_EQ(b.preparedText, String(u"ab\n[context truncated]"));
  QuorvelPreparedContextBlock whole = QuorvelPrepareContextBlockWithMeta(text, 4);
  EXPECT_EQ(whole.preparedText, String(u"ab\U0001F30C\n[context truncated]"));
}

TEST(PreparedContextBlock, MarkerCutByTheCapLeavesItsFieldAtDefault) {
  String text = Lines({"workspace.image_count: 2", "workspace.image_ids: a,b", "core.timestamp: T"});
  QuorvelPreparedContextBlock b = QuorvelPrepareContextBlockWithMeta(text, 30);
  EXPECT_EQ(b.kind, 2);
  EXPECT_EQ(b.imageCount, 2);
  EXPECT_TRUE(b.imageIds.IsEmpty());  // the line was cut in the middle: "works"
  EXPECT_TRUE(b.capturedAt.IsEmpty());
}

TEST(PreparedContextBlock, FirstTimestampWins) {
  QuorvelPreparedContextBlock b = QuorvelPrepareContextBlockWithMeta("core.timestamp: A\ncore.timestamp: B", 0);
  EXPECT_EQ(b.capturedAt, String("A"));
}

TEST(ExtractContextValue, ReadsTheFirstLineStartingWithThePrefix) {
  EXPECT_EQ(QuorvelExtractContextValue("  x.y:  5 \n", "x.y:"), String("5"));
  EXPECT_EQ(QuorvelExtractContextValue("a: 1\nx.y: 2\nx.y: 3", "x.y:"), String("2"));
  EXPECT_TRUE(QuorvelExtractContextValue("note x.y: 5", "x.y:").IsEmpty());
  EXPECT_TRUE(QuorvelExtractContextValue("x.y: 5", "").IsEmpty());
  EXPECT_TRUE(QuorvelExtractContextValue("", "x.y:").IsEmpty());
  EXPECT_TRUE(QuorvelExtractContextValue("X.Y: 5", "x.y:").IsEmpty());
}
