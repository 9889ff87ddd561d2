// The hint lines put in front of the user's text, and the images a turn
// takes from the drafts.
#include <gtest/gtest.h>

#include <pcl/Exception.h>

#include "support/WindowHarness.h"
#include "support/WorkspaceFixtures.h"
#include "interface/QuorvelTurnPreparation.h"

namespace {

using namespace pcl;
using qvltest::WindowTest;

// The exact guidance line the hints start with. The table expects it only when at least one image
// carries data, and then once, ahead of every image line.
const char* const Guidance =
    "[IMAGE TURN GUIDANCE: The user may be casually showing this image; respond briefly and conversationally "
    "unless they explicitly ask for analysis, review, diagnosis, advice, or next steps.]";

// Builds a minimal attachment. withData sets a short base64 payload, which decides whether the
// guidance line is added. The hash defaults to zero so rows that ignore content hashes can leave
// it out.
VisualAttachment Image(const char* viewId, uint32 width, uint32 height, bool withData, uint64 hash = 0) {
  VisualAttachment image;
  image.viewId = viewId;
  image.widthPx = width;
  image.heightPx = height;
  if (withData) image.jpegBase64 = "/9j/AAAA";
  image.contentHash = hash;
  return image;
}

// Every row gives the hint builder its images, the previous and current context ids, and a turn
// number, then compares the exact text. Across the rows, a context line appears only when the
// previous id is non-empty and differs case-sensitively from the current one. A turn line appears
// for 10 and 20 but not for 0, 5, 11 or -10. A trailing blank line follows only when something was
// written.
TEST(ChatHints, Table) {
  struct Row {
    const char* name;
    std::vector<VisualAttachment> images;
    const char* previous;
    const char* current;
    int turn;
    std::string expected;
  };
  // The image line is the view id followed by width x height in pixels, so 1024 and 768 give "M31
  // | 1024x768".
  const std::string m31 = "[IMAGE ATTACHED: M31 | 1024x768]";
  // The lower-case id "screenshot" and an empty id both become a size-less screenshot line, while
  // "Screenshot" is kept as an ordinary view id.
  const Row rows[] = {
      {"one view with data", {Image("M31", 1024, 768, true)}, "M31", "M31", 3,
       std::string(Guidance) + "\n" + m31 + "\n\n"},
      {"context change and tenth turn", {}, "M31", "M42", 20, "[CONTEXT CHANGED: M31 -> M42]\n[TURN 20]\n\n"},
      {"no hint", {}, "", "M42", 3, ""},
      {"same context", {}, "M31", "M31", 7, ""},
      {"context comparison is case-sensitive", {}, "m31", "M31", 1, "[CONTEXT CHANGED: m31 -> M31]\n\n"},
      {"current context empty", {}, "M31", "", 1, "[CONTEXT CHANGED: M31 -> (none)]\n\n"},
      {"turn 10", {}, "", "", 10, "[TURN 10]\n\n"},
      {"turn 5", {}, "", "", 5, ""},
      {"turn 11", {}, "", "", 11, ""},
      {"turn 0", {}, "", "", 0, ""},
      {"negative tenth", {}, "", "", -10, ""},
      {"image without data: line but no guidance", {Image("M31", 10, 20, false)}, "", "", 1,
       "[IMAGE ATTACHED: M31 | 10x20]\n\n"},
      {"screenshot and empty id", {Image("screenshot", 5, 5, true), Image("", 6, 6, true)}, "", "", 1,
       std::string(Guidance) + "\n[SCREENSHOT ATTACHED]\n[SCREENSHOT ATTACHED]\n\n"},
      {"two images: guidance once, order kept", {Image("B", 1, 2, false), Image("A", 3, 4, true)}, "", "", 1,
       std::string(Guidance) + "\n[IMAGE ATTACHED: B | 1x2]\n[IMAGE ATTACHED: A | 3x4]\n\n"},
      {"Screenshot in capitals is a view id", {Image("Screenshot", 7, 8, false)}, "", "", 1,
       "[IMAGE ATTACHED: Screenshot | 7x8]\n\n"},
  };
  // All rows share one EXPECT_EQ, so SCOPED_TRACE names the failing row.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(QuorvelInterface::BuildChatHintsForTests(row.images, row.previous, row.current, row.turn).ToStdString(),
              row.expected);
  }
}

// Appends drafts straight to the window's draft list, each labelled "draft", so
// PrepareOutgoingChatTurn finds them as pending attachments.
struct TurnPreparation : WindowTest {
  void AddDraft(uint32 id, VisualAttachment image) {
    QuorvelInterface::ChatAttachment draft;
    draft.id = id;
    draft.label = "draft";
    draft.attachment = image;
    W().draftAttachments.push_back(draft);
  }
};

// Called with turn 4 and transcript message id 17. The draft with data takes both as its origin
// and becomes the single current attachment. The draft without data keeps zeroes and is left out.
// The hints run guidance, then the image line, then the change from hintContext M31 to
// contextViewId M42.
TEST_F(TurnPreparation, StampsOnlyImagesWithDataAndBuildsTheOutgoingText) {
  W().settings.enableVision = true;
  W().settings.visualMemoryLimit = 6;
  W().contextViewId = "M42";
  W().hintContext = "M31";
  AddDraft(1, Image("M42", 100, 50, true, 0x1111));
  AddDraft(2, Image("M43", 10, 10, false, 0x2222));

  const auto result = W().PrepareOutgoingChatTurn("What is this?", 4, 17);
  ASSERT_EQ(result.draftAttachments.size(), 2u);
  EXPECT_EQ(result.draftAttachments[0].attachment.originTurnNumber, 4);
  EXPECT_EQ(result.draftAttachments[0].attachment.originTranscriptMessageId, 17u);
  EXPECT_EQ(result.draftAttachments[1].attachment.originTurnNumber, 0);  // no data, no stamp
  EXPECT_EQ(result.draftAttachments[1].attachment.originTranscriptMessageId, 0u);
  ASSERT_EQ(result.currentAttachments.size(), 1u);
  EXPECT_EQ(result.currentAttachments[0].contentHash, 0x1111u);
  EXPECT_EQ(result.currentAttachments[0].originTurnNumber, 4);
  EXPECT_EQ(result.primaryCount, 1u);
  EXPECT_EQ(result.attachments.size(), 1u);
  EXPECT_EQ(result.contextLabel, String("M42"));
  const std::string hints = std::string(Guidance) + "\n[IMAGE ATTACHED: M42 | 100x50]\n[CONTEXT CHANGED: M31 -> M42]\n\n";
  EXPECT_EQ(result.hints.ToStdString(), hints);
  EXPECT_EQ(result.outgoingPrompt.ToStdString(), hints + "What is this?");
  // The window itself is not changed by the preparation.
  EXPECT_EQ(W().draftAttachments[0].attachment.originTurnNumber, 0);
}

// With vision off, the drafts are dropped from the result, so no hints are built and the outgoing
// prompt is the user's text unchanged.
TEST_F(TurnPreparation, VisionOffSendsNoDraft) {
  W().settings.enableVision = false;
  AddDraft(1, Image("M42", 100, 50, true, 0x1111));
  const auto result = W().PrepareOutgoingChatTurn("Hello", 1, 2);
  EXPECT_TRUE(result.draftAttachments.empty());
  EXPECT_TRUE(result.currentAttachments.empty());
  EXPECT_TRUE(result.attachments.empty());
  EXPECT_EQ(result.hints, String());
  EXPECT_EQ(result.outgoingPrompt, String("Hello"));
}

// An image that has data but zero width and height makes the preparation throw an Error carrying
// the planner's message. FAIL is reached only if nothing is thrown.
TEST_F(TurnPreparation, InvalidImagesThrowThePlannerText) {
  W().settings.enableVision = true;
  AddDraft(1, Image("M42", 0, 0, true, 0x1111));  // data but no size: invalid
  try {
    W().PrepareOutgoingChatTurn("Hello", 1, 2);
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.Message(), String("Unable to prepare chat attachments: current image attachments are invalid."));
  }
}

// With workspace mode on, the label is the id of the view opened here (M31) rather than the pinned
// contextViewId. With the mode off, contextViewId is used.
TEST_F(TurnPreparation, WorkspaceModeLabelsTheTurnWithTheActiveView) {
  qvltest::OpenWindow(qvltest::ConstantImage(8, 8, 0.5f), "M31");
  W().contextViewId = "Pinned";
  W().workspaceModeEnabled = true;
  EXPECT_EQ(W().PrepareOutgoingChatTurn("Hello", 1, 2).contextLabel, String("M31"));
  W().workspaceModeEnabled = false;
  EXPECT_EQ(W().PrepareOutgoingChatTurn("Hello", 1, 2).contextLabel, String("Pinned"));
}

} // namespace
