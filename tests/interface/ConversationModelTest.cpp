// The transcript rows, the history for the provider and the counters.
#include "support/WindowHarness.h"

namespace {

using qvltest::WindowTest;
using namespace pcl;

using ConversationModel = WindowTest;

TEST_F(ConversationModel, OnlyCountedUserAndAnswerRowsWithTextEnterTheHistory) {
  const struct {
    const char* role;
    const char* text;
    bool counted;
    bool inHistory;
  } rows[] = {
    {"user", "hello", true, true},     {"korrin", "hi", true, true},      {"user", "", true, false},
    {"korrin:error", "x", true, false}, {"system", "Canceled.", true, false}, {"korrin", "welcome", false, false},
    {"Korrin", "caps", true, false},
  };
  size_t expected = 0;
  for (const auto& r : rows) {
    W().AppendTranscriptEntryToModel(r.role, r.text, r.counted, {}, false);
    expected += r.inHistory;
    EXPECT_EQ(W().chatHistory.size(), expected) << r.role << " " << r.text;
  }
  W().RebuildChatHistoryFromTranscript();
  ASSERT_EQ(W().chatHistory.size(), 2u);
  EXPECT_EQ(W().chatHistory[0].content, String("hello"));
  EXPECT_EQ(W().chatHistory[1].role, String("korrin"));
}

TEST_F(ConversationModel, HistoryKeepsTheNewestSixtyFourMessages) {
  for (int i = 1; i <= 65; ++i) W().AppendTranscriptEntryToModel("user", String::Format("m%d", i), true, {}, false);
  ASSERT_EQ(W().chatHistory.size(), 64u);
  EXPECT_EQ(W().chatHistory.front().content, String("m2"));
  EXPECT_EQ(W().chatHistory.back().content, String("m65"));

  for (int i = 66; i <= 100; ++i) W().AppendTranscriptEntryToModel("korrin", String::Format("m%d", i), true, {}, false);
  W().chatHistory.clear();
  W().RebuildChatHistoryFromTranscript();
  ASSERT_EQ(W().chatHistory.size(), 64u);
  EXPECT_EQ(W().chatHistory.front().content, String("m37"));
}

TEST_F(ConversationModel, IdsTurnCountsAndRemoval) {
  EXPECT_EQ(W().AppendTranscriptEntryToModel("korrin", "welcome", false, {}, false), 1u);
  EXPECT_EQ(W().AppendTranscriptEntryToModel("user", "a", true, {}, false), 2u);
  EXPECT_EQ(W().AppendTranscriptEntryToModel("korrin", "b", true, {}, false), 3u);
  EXPECT_EQ(W().AppendTranscriptEntryToModel("user", "c", true, {}, false), 4u);
  EXPECT_EQ(W().FindTranscriptEntryById(0), nullptr);
  ASSERT_NE(W().FindTranscriptEntryById(3), nullptr);
  EXPECT_EQ(W().FindTranscriptEntryById(3)->text, String("b"));

  W().hintContext = "M31";
  W().RebuildTurnTrackingFromTranscript();
  EXPECT_EQ(W().userTurnCount, 2u);
  EXPECT_TRUE(W().hintContext.IsEmpty());

  const size_t history = W().chatHistory.size();
  W().RemoveTranscriptEntryById(99);
  EXPECT_EQ(W().transcript.size(), 4u);
  W().RemoveTranscriptEntryById(3);
  EXPECT_EQ(W().transcript.size(), 3u);
  EXPECT_EQ(W().FindTranscriptEntryById(3), nullptr);
  EXPECT_EQ(W().chatHistory.size(), history);
  // Ids are not reused.
  EXPECT_EQ(W().AppendTranscriptEntryToModel("korrin", "d", true, {}, false), 5u);

  EXPECT_EQ(W().CurrentConversationMode(), 0);
  W().rewriteSession.active = true;
  W().requestRunning = true;
  EXPECT_EQ(W().CurrentConversationMode(), 3);
  W().requestRunning = false;
  W().rewriteSession = {};
}

TEST_F(ConversationModel, ResetBeforeLaunchEmptiesTheModelsOnly) {
  W().AppendTranscriptEntryToModel("user", "a", true, {}, false);
  W().nextAttachmentId = 9;
  W().userTurnCount = 3;
  W().ResetChatPane();
  EXPECT_TRUE(W().transcript.empty());
  EXPECT_TRUE(W().chatHistory.empty());
  EXPECT_EQ(W().nextTranscriptEntryId, 1u);
  EXPECT_EQ(W().nextAttachmentId, 1u);
  EXPECT_EQ(W().userTurnCount, 0u);
  EXPECT_EQ(W().transcriptGeneration, 0u);
}

TEST_F(ConversationModel, NewChatResetsThePaneAndThePage) {
  LaunchReady();
  host::Type(G().Composer_CodeEditor, "draft question");
  W().AppendChatLine("user", "a");
  W().AppendChatLine("korrin", "b");
  const uint32 generation = W().transcriptGeneration;
  ASSERT_TRUE(host::Click(G().NewChat_PushButton));
  EXPECT_TRUE(W().transcript.empty());
  EXPECT_TRUE(W().chatHistory.empty());
  EXPECT_GT(W().transcriptGeneration, generation);
  EXPECT_TRUE(G().Composer_CodeEditor.Text().IsEmpty());
  EXPECT_EQ(G().Status_Label.Text(), String("Ready. Type a question and press Send."));
  EXPECT_EQ(W().AppendTranscriptEntryToModel("user", "x", true, {}, false), 1u);
}

TEST_F(ConversationModel, AppendChatLineRebuildsThePage) {
  LaunchReady();
  const uint32 generation = W().transcriptGeneration;
  W().AppendChatLine("system", "note");
  EXPECT_EQ(W().transcriptGeneration, generation + 1);
  EXPECT_FALSE(W().transcript.back().counted);
  EXPECT_NE(Documents().back().find("<div id='qvl-msg-2' class='msg role-system'>"), std::string::npos);
}

} // namespace
