// Editing an earlier user turn: the cut, the restore on Cancel (counters
// included), the empty Apply, refusals, and sending the replacement.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <host/Faults.h>

#include "TurnFixture.h"

namespace {

using namespace pcl;
using qvltest::Row;
using qvltest::TurnWindowTest;

// Builds a chat attachment labelled and viewed as "M31" with a tiny JPEG payload. The hash, origin
// turn and origin row let the tests tell images apart and tie an image to the turn that carried
// it.
QuorvelInterface::ChatAttachment Picture(uint32 id, uint64 hash, int32 turn, uint32 row) {
  QuorvelInterface::ChatAttachment a;
  a.id = id;
  a.label = "M31";
  a.attachment.viewId = "M31";
  a.attachment.jpegBase64 = "/9j/AAAA";
  a.attachment.widthPx = a.attachment.heightPx = 16;
  a.attachment.contentHash = hash;
  a.attachment.originTurnNumber = turn;
  a.attachment.originTranscriptMessageId = row;
  return a;
}

// SetUp leaves counters, hint, drafts and retained memory at distinct non-default values. Take can
// then catch any of them that an edit changes or a restore fails to put back.
struct EditSession : TurnWindowTest {
  void SetUp() override {
    TurnWindowTest::SetUp();
    if (HasFatalFailure()) return;
    // Two finished turns, a notice after the second, the first with an image.
    first = W().AppendTranscriptEntryToModel("user", "first question", true, {Picture(1, 0xA1, 1, 0)}, false);
    // The first question's row id is only known once AppendTranscriptEntryToModel returns, so the
    // attachment's origin row is patched afterwards to point at that row.
    W().transcript.back().attachments[0].attachment.originTranscriptMessageId = first;
    W().AppendTranscriptEntryToModel("korrin", "first answer", true, {}, false);
    second = W().AppendTranscriptEntryToModel("user", "second question", true, {}, false);
    W().AppendTranscriptEntryToModel("korrin", "second answer", true, {}, false);
    notice = W().AppendTranscriptEntryToModel("system", "a notice", false, {}, false);
    // userTurnCount matches the two user rows. The hint, attachment counter 5, draft id 4 and the
    // retained copy of the first image are all state an edit may cut or move and Cancel must
    // restore.
    W().userTurnCount = 2;
    W().hintContext = "M31";
    W().nextAttachmentId = 5;
    W().draftAttachments = {Picture(4, 0xD4, 0, 0)};
    W().retainedVisualMemory = {Picture(1, 0xA1, 1, first).attachment};
    // The page is rebuilt and settled before typing, so "half typed" is the composer text a Cancel
    // has to bring back.
    W().RebuildTranscriptDocumentFromModel();
    SettlePage();
    host::Type(G().Composer_CodeEditor, "half typed");
  }

  // Snapshot holds everything an edit may touch. operator== compares every field, so a single
  // stray difference fails a restore check.
  struct Snapshot {
    std::vector<Row> rows;
    std::vector<uint32> ids;
    std::vector<std::pair<std::string, std::string>> history;
    size_t memory;
    std::vector<uint32> drafts;
    std::string hint;
    uint32 turns, nextEntry, nextAttachment;
    std::string composer;
    bool operator==(const Snapshot& o) const {
      return rows == o.rows && ids == o.ids && history == o.history && memory == o.memory && drafts == o.drafts &&
             hint == o.hint && turns == o.turns && nextEntry == o.nextEntry && nextAttachment == o.nextAttachment &&
             composer == o.composer;
    }
  };
  // Take can only fill the entry ids and draft ids after the aggregate is built, because the
  // initializer leaves those two lists empty.
  Snapshot Take() const {
    Snapshot s{Rows(), {}, History(), W().retainedVisualMemory.size(), {}, W().hintContext.ToStdString(),
               W().userTurnCount, W().nextTranscriptEntryId, W().nextAttachmentId,
               G().Composer_CodeEditor.Text().ToStdString()};
    for (const auto& e : W().transcript) s.ids.push_back(e.id);
    for (const auto& d : W().draftAttachments) s.drafts.push_back(d.id);
    return s;
  }

  // Row ids of the two user questions and of the notice, as returned in SetUp; each is 0 before
  // SetUp runs.
  uint32 first = 0, second = 0, notice = 0;
};

TEST_F(EditSession, EditingTheLastTurnThenCancelRestoresEverything) {
  const Snapshot before = Take();
  // Editing the last user turn cuts that turn, its answer and the trailing notice, and drops
  // userTurnCount to 1. The test expects mode 1 here and 2 when an earlier turn is edited.
  W().EditMessage(second);
  EXPECT_EQ(W().CurrentConversationMode(), 1);
  EXPECT_EQ(Rows(), (std::vector<Row>{{"user", "first question", true}, {"korrin", "first answer", true}}));
  EXPECT_EQ(History().size(), 2u);
  EXPECT_EQ(W().userTurnCount, 1u);
  EXPECT_EQ(W().hintContext, String());  // no context-change hint for the replacement
  EXPECT_EQ(G().Composer_CodeEditor.Text(), String("second question"));
  EXPECT_TRUE(W().draftAttachments.empty());  // the edited turn had no images
  EXPECT_EQ(G().Send_PushButton.Text(), String("Apply Edit"));

  // Cancel must end the session and put back the whole Snapshot, including "half typed" and draft
  // 4, which the edit had replaced.
  ASSERT_TRUE(host::Click(G().Cancel_PushButton));
  EXPECT_FALSE(W().rewriteSession.active);
  EXPECT_TRUE(Take() == before);
  EXPECT_EQ(G().Status_Label.Text(), String("Edit canceled. Conversation restored."));
  // Ids continue from the saved counter: none is reused.
  EXPECT_EQ(W().AppendTranscriptEntryToModel("system", "x", false, {}, false), before.nextEntry);
}

TEST_F(EditSession, EditingAnEarlierTurnCutsEverythingAfterItAndBringsBackItsImages) {
  // Editing the first turn leaves no rows, no history, no retained memory and no user turns. Its
  // image (hash 0xA1) becomes the only draft in place of draft 4.
  W().EditMessage(first);
  EXPECT_EQ(W().CurrentConversationMode(), 2);
  EXPECT_TRUE(Rows().empty());
  EXPECT_TRUE(History().empty());
  EXPECT_EQ(W().userTurnCount, 0u);
  EXPECT_TRUE(W().retainedVisualMemory.empty());
  ASSERT_EQ(W().draftAttachments.size(), 1u);
  EXPECT_EQ(W().draftAttachments[0].attachment.contentHash, 0xA1u);
  EXPECT_EQ(G().Composer_CodeEditor.Text(), String("first question"));
}

TEST_F(EditSession, RefusedEdits) {
  const Snapshot before = Take();
  const uint32 welcome = W().transcript.front().id;
  // Each of these must be refused with no change: the notice, an answer row, the welcome row, id 0
  // and an id never issued. The answer's id is second + 1 because it was appended right after the
  // second question.
  for (uint32 id : {notice, second + 1 /* an answer */, welcome, 0u, 999u}) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(W().BeginConversationRewriteSession(id));
    EXPECT_TRUE(Take() == before);
  }
  // requestRunning is set by hand. Snapshot does not hold it, so clearing it before the comparison
  // keeps the check on the edit state alone.
  W().requestRunning = true;
  EXPECT_FALSE(W().BeginConversationRewriteSession(second));
  W().requestRunning = false;
  EXPECT_TRUE(Take() == before);
}

TEST_F(EditSession, ASecondEditReplacesTheSavedCopy) {
  W().EditMessage(second);
  const Snapshot afterFirstEdit = Take();
  // An edit started while a session is open saves a new copy. Restore therefore returns to the
  // state after the first edit, not to the original.
  W().EditMessage(first);
  W().RestoreConversationRewriteSession();
  EXPECT_TRUE(Take() == afterFirstEdit);
}

TEST_F(EditSession, AnEmptyApplyDeletesTheEditedTurn) {
  W().settings.provider = QuorvelSettings::openai;
  // Empty connection settings show that a whitespace-only Apply is handled without reaching the
  // provider.
  TypePanel("", "", "");  // works without any connection settings
  W().EditMessage(second);
  SettlePage();
  host::Type(G().Composer_CodeEditor, "  ");
  ASSERT_TRUE(host::Click(G().Send_PushButton));
  EXPECT_FALSE(W().rewriteSession.active);
  EXPECT_EQ(G().Status_Label.Text(), String("Edited turn deleted."));
  EXPECT_EQ(Rows(), (std::vector<Row>{{"user", "first question", true}, {"korrin", "first answer", true}}));
  EXPECT_EQ(G().Composer_CodeEditor.Text(), String());
  EXPECT_FALSE(W().requestRunning);
}

TEST_F(EditSession, ImagesThatCannotBeSentMakeNoEmptyMessage) {
  W().EditMessage(first);  // its image is a draft again
  ASSERT_EQ(W().draftAttachments.size(), 1u);
  // With vision off the queued image cannot go, and the composer is empty. The submit is refused,
  // the session stays open for Cancel and no request is sent.
  W().settings.enableVision = false;
  host::Type(G().Composer_CodeEditor, "");
  W().SubmitChatFromComposer();
  EXPECT_FALSE(W().requestRunning);
  EXPECT_TRUE(W().rewriteSession.active);
  EXPECT_EQ(G().Status_Label.Text(),
            String("Nothing to send: type a message, or turn on vision to send the queued images."));
  EXPECT_TRUE(provider.Requests().empty());
}

TEST_F(EditSession, SendingTheReplacementCommitsTheEdit) {
  // A single non-streamed reply is queued before the edit. Streaming is turned off so the fake
  // provider's body is read as one whole response.
  provider.Enqueue([] {
    fakeprovider::Reply r;
    r.body = R"({"choices":[{"index":0,"message":{"role":"assistant","content":"new answer"},"finish_reason":"stop"}]})";
    return r;
  }());
  G().Streaming_CheckBox.SetChecked(false);
  W().EditMessage(second);
  SettlePage();
  // Send commits the edit before the reply arrives, so the session is already closed ahead of
  // Finish.
  ASSERT_TRUE(Send("second question, reworded"));
  EXPECT_FALSE(W().rewriteSession.active);
  ASSERT_TRUE(Finish());
  EXPECT_EQ(Rows(), (std::vector<Row>{{"user", "first question", true},
                                      {"korrin", "first answer", true},
                                      {"user", "second question, reworded", true},
                                      {"korrin", "new answer", true}}));
  // The row ids of the cut turns are not reused.
  EXPECT_GT(W().transcript[3].id, notice);
  // The cut emptied the previous context, so no context-change hint was sent.
  const auto body = nlohmann::json::parse(provider.Requests()[0].body);
  // The last message's content is dumped so the check works whether it is a string or an array of
  // parts. "CONTEXT CHANGED" stays absent because the cut cleared hintContext.
  EXPECT_EQ(body["messages"].back()["content"].dump().find("CONTEXT CHANGED"), std::string::npos);
}

TEST_F(EditSession, AFailedStartKeepsTheSessionSoCancelStillRestores) {
  const Snapshot before = Take();
  W().EditMessage(second);
  SettlePage();
  // The injected fault makes the worker thread fail to start. Send still returns true, but the
  // session stays active and the status shows the fault text, so Cancel can still restore the
  // state from before the edit.
  host::InjectFault("Thread::Start", "no thread");
  ASSERT_TRUE(Send("replacement"));
  EXPECT_TRUE(W().rewriteSession.active);
  EXPECT_EQ(G().Status_Label.Text(), String("Unable to start chat request: no thread"));
  SettlePage();
  ASSERT_TRUE(host::Click(G().Cancel_PushButton));
  EXPECT_TRUE(Take() == before);
}

} // namespace
