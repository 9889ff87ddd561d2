// Which images a turn sends and which ones stay in memory: order, duplicates,
// invalid images and roll-off at the limit; the memory the transcript implies
// and nothing sent with vision off.
#include <gtest/gtest.h>

#include <vector>

#include "interface/QuorvelTurnPreparation.h"
#include "interface/QuorvelVisualMemory.h"
#include "support/WindowHarness.h"

using namespace pcl;

namespace {

// An image identified by its hash; the Base64 text is derived from it so
// that equal hashes also mean equal data.
VisualAttachment Img(uint64 hash, uint32 width = 64, uint32 height = 48) {
  VisualAttachment a;
  a.viewId = String::Format("v%llu", static_cast<unsigned long long>(hash));
  a.jpegBase64 = IsoString::Format("data-%llu", static_cast<unsigned long long>(hash));
  a.widthPx = width;
  a.heightPx = height;
  a.contentHash = hash;
  return a;
}

std::vector<uint64> Hashes(const std::vector<VisualAttachment>& list) {
  std::vector<uint64> h;
  for (const VisualAttachment& a : list) h.push_back(a.contentHash);
  return h;
}

std::vector<VisualAttachment> Range(uint64 first, uint64 last) {
  std::vector<VisualAttachment> list;
  for (uint64 h = first; h <= last; ++h) list.push_back(Img(h));
  return list;
}

using H = std::vector<uint64>;

} // namespace

TEST(CanonicalVisualMemory, KeepsNewestCopyDropsInvalidAndLimits) {
  VisualAttachment noData = Img(9);
  noData.jpegBase64.Clear();
  VisualAttachment copyA = Img(1);
  copyA.viewId = "newer";
  std::vector<VisualAttachment> in = {Img(1), Img(2), noData, Img(3, 0, 10), Img(4, 10, 0), copyA, Img(5)};
  std::vector<VisualAttachment> out = CanonicalizeRetainedVisualMemory(in, 10);
  EXPECT_EQ(Hashes(out), (H{2, 1, 5}));
  EXPECT_EQ(out[1].viewId, String("newer"));  // of two copies the newest stays, at its own place

  EXPECT_EQ(Hashes(CanonicalizeRetainedVisualMemory(in, 2)), (H{1, 5}));
  EXPECT_TRUE(CanonicalizeRetainedVisualMemory(in, 0).empty());
}

TEST(CanonicalVisualMemory, HashZeroNeverCountsAsDuplicate) {
  std::vector<VisualAttachment> in = {Img(0), Img(0), Img(7)};
  EXPECT_EQ(CanonicalizeRetainedVisualMemory(in, 6).size(), 3u);
}

TEST(PrepareVisualAttachments, LimitZeroSendsPrimariesOnlyAndRollsThemOff) {
  VisualAttachmentPreparationResult r = PrepareVisualAttachmentsForTurn({Img(1), Img(2), Img(1)}, Range(10, 12), 0);
  EXPECT_TRUE(r.error.IsEmpty());
  EXPECT_TRUE(r.retainedBefore.empty());
  EXPECT_TRUE(r.referenceAttachments.empty());
  EXPECT_TRUE(r.retainedAfter.empty());
  EXPECT_EQ(Hashes(r.outgoingAttachments), (H{1, 2}));
  EXPECT_EQ(r.primaryCount, 2u);
  EXPECT_EQ(r.rolledOffCount, 2u);
}

TEST(PrepareVisualAttachments, MemoryOverTheLimitRollsOffTheOldest) {
  // Seven retained images, limit 6: image 1 is cut before the turn and not counted as rolled off.
  VisualAttachmentPreparationResult r = PrepareVisualAttachmentsForTurn({Img(8)}, Range(1, 7), 6);
  EXPECT_EQ(Hashes(r.retainedBefore), (H{2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(r.primaryCount, 1u);
  EXPECT_EQ(r.referenceCount, 6u);
  EXPECT_EQ(Hashes(r.outgoingAttachments), (H{8, 7, 6, 5, 4, 3, 2}));
  EXPECT_EQ(Hashes(r.referenceAttachments), (H{7, 6, 5, 4, 3, 2}));
  EXPECT_EQ(Hashes(r.retainedAfter), (H{3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(r.rolledOffCount, 1u);
  EXPECT_FALSE(r.duplicatesSuppressed);
}

TEST(PrepareVisualAttachments, ReattachedImageGoesOnceAsPrimaryAndBecomesNewest) {
  VisualAttachmentPreparationResult r = PrepareVisualAttachmentsForTurn({Img(2)}, Range(1, 3), 6);
  EXPECT_EQ(Hashes(r.outgoingAttachments), (H{2, 3, 1}));
  EXPECT_EQ(r.referenceCount, 2u);
  EXPECT_TRUE(r.duplicatesSuppressed);
  EXPECT_EQ(Hashes(r.retainedAfter), (H{1, 3, 2}));
  EXPECT_EQ(r.rolledOffCount, 0u);
}

TEST(PrepareVisualAttachments, DuplicateDraftsSendTheFirstCopy) {
  VisualAttachment first = Img(5);
  first.viewId = "first";
  VisualAttachmentPreparationResult r = PrepareVisualAttachmentsForTurn({first, Img(5), Img(6)}, {}, 6);
  EXPECT_EQ(Hashes(r.currentAttachments), (H{5, 6}));
  EXPECT_EQ(r.currentAttachments[0].viewId, String("first"));
}

TEST(PrepareVisualAttachments, MemoryImageWithHashZeroIsKeptBesideItsTwin) {
  VisualAttachment unhashed = Img(4);
  unhashed.contentHash = 0;  // same bytes as Img(4), but no hash
  VisualAttachmentPreparationResult r = PrepareVisualAttachmentsForTurn({Img(4)}, {unhashed}, 6);
  EXPECT_EQ(r.referenceCount, 1u);
  EXPECT_FALSE(r.duplicatesSuppressed);
  EXPECT_EQ(r.retainedAfter.size(), 2u);
}

TEST(PrepareVisualAttachments, TurnWithoutImagesSendsTheMemoryNewestFirst) {
  VisualAttachmentPreparationResult r = PrepareVisualAttachmentsForTurn({}, Range(1, 3), 6);
  EXPECT_EQ(r.primaryCount, 0u);
  EXPECT_EQ(Hashes(r.outgoingAttachments), (H{3, 2, 1}));
  EXPECT_EQ(Hashes(r.retainedAfter), Hashes(r.retainedBefore));
}

TEST(PrepareVisualAttachments, OnlyInvalidCurrentImagesIsAnError) {
  VisualAttachmentPreparationResult r = PrepareVisualAttachmentsForTurn({Img(1, 0, 5), Img(2, 5, 0)}, Range(7, 8), 6);
  EXPECT_EQ(r.error, String("Unable to prepare chat attachments: current image attachments are invalid."));
  EXPECT_EQ(Hashes(r.retainedBefore), (H{7, 8}));
  EXPECT_TRUE(r.outgoingAttachments.empty());
  EXPECT_TRUE(r.retainedAfter.empty());
  EXPECT_EQ(r.primaryCount, 0u);
}

// ---- The memory the transcript implies, and vision switched off ----------

namespace {

using Entry = QuorvelInterface::ChatAttachment;

Entry Attached(uint64 hash) {
  Entry e;
  e.attachment = Img(hash);
  return e;
}

struct VisualMemoryWindow : qvltest::WindowTest {
  // User turns 1 (images 1 and 2), 2 (none) and 3 (image 3), with answers between them.
  std::vector<uint32> FillTranscript() {
    std::vector<uint32> ids;
    ids.push_back(W().AppendTranscriptEntryToModel("user", "one", true, {Attached(1), Attached(2)}, false));
    W().AppendTranscriptEntryToModel("korrin", "a", true, {}, false);
    ids.push_back(W().AppendTranscriptEntryToModel("user", "two", true, {}, false));
    W().AppendTranscriptEntryToModel("system", "note", false, {Attached(8)}, false);
    ids.push_back(W().AppendTranscriptEntryToModel("user", "three", true, {Attached(3)}, false));
    W().AppendTranscriptEntryToModel("user", "not a turn", false, {Attached(9)}, false);
    return ids;
  }
};

} // namespace

TEST_F(VisualMemoryWindow, MemoryFromTheTranscriptCarriesOriginStamps) {
  LaunchReady();
  W().settings.enableVision = true;
  W().settings.visualMemoryLimit = 6;
  std::vector<uint32> ids = FillTranscript();
  std::vector<VisualAttachment> memory = W().BuildRetainedVisualMemoryFromTranscript();
  ASSERT_EQ(Hashes(memory), (H{1, 2, 3}));
  EXPECT_EQ(memory[0].originTurnNumber, 1);
  EXPECT_EQ(memory[1].originTurnNumber, 1);
  EXPECT_EQ(memory[2].originTurnNumber, 3);
  EXPECT_EQ(memory[0].originTranscriptMessageId, ids[0]);
  EXPECT_EQ(memory[2].originTranscriptMessageId, ids[2]);

  W().settings.visualMemoryLimit = 2;
  W().RebuildVisualMemoryFromTranscript();
  EXPECT_EQ(Hashes(W().retainedVisualMemory), (H{2, 3}));
  W().settings.visualMemoryLimit = 0;
  EXPECT_TRUE(W().BuildRetainedVisualMemoryFromTranscript().empty());
}

TEST_F(VisualMemoryWindow, VisionOffSendsNoImageOfThisTurnOrEarlierOnes) {
  LaunchReady();
  W().settings.visualMemoryLimit = 6;
  FillTranscript();
  W().SetDraftAttachments({Attached(5)}, false);
  W().settings.enableVision = false;
  EXPECT_TRUE(W().BuildRetainedVisualMemoryFromTranscript().empty());
  QuorvelInterface::OutgoingChatPreparationResult off = W().PrepareOutgoingChatTurn("hi", 4, 50);
  EXPECT_TRUE(off.attachments.empty());
  EXPECT_EQ(off.primaryCount, 0u);
  EXPECT_EQ(off.referenceCount, 0u);

  W().settings.enableVision = true;  // the transcript still holds them
  QuorvelInterface::OutgoingChatPreparationResult on = W().PrepareOutgoingChatTurn("hi", 4, 50);
  EXPECT_EQ(Hashes(on.attachments), (H{5, 3, 2, 1}));
  EXPECT_EQ(on.attachments[0].originTurnNumber, 4);
}
