// The messages array and the image texts sent with every chat request.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <requests/QuorvelChatMessages.h>

#include <string>
#include <vector>

namespace {

using namespace pcl;
using nlohmann::json;

VisualAttachment Image(const char* viewId, const char* base64, uint32 w, uint32 h, int32 originTurn, uint32 maxPixels = 1024) {
  VisualAttachment a;
  a.viewId = viewId;
  a.jpegBase64 = base64;
  a.widthPx = w;
  a.heightPx = h;
  a.originTurnNumber = originTurn;
  a.maxPixels = maxPixels;
  return a;
}

std::string U8(const String& s) { return s.ToUTF8().Std(); }

// Only "user" and "korrin" entries survive, and "korrin" goes out as "assistant". "system" and
// "korrin:error" entries are dropped, and so is any entry with empty text. The system text leads
// as a "system" message, and the last history entry is the current turn.
TEST(ChatMessages, HistoryRolesAreMappedAndOtherRolesOrEmptyMessagesLeftOut) {
  const std::vector<ChatMessage> history = {
      {"user", "first question"}, {"korrin", "first answer"}, {"system", "a notice"},  {"korrin:error", "failed"},
      {"user", ""},               {"korrin", ""},             {"user", "second question"}};
  // The last two arguments are the attachments and the count of primary ones. With none, each
  // content stays a plain string rather than an array of parts.
  const json messages = BuildChatCompletionMessagesForTests("SYS", "second question", "", history, {}, 0);
  const json expected = json::parse(R"([
    {"role":"system","content":"SYS"},
    {"role":"user","content":"first question"},
    {"role":"assistant","content":"first answer"},
    {"role":"user","content":"second question"}])");
  EXPECT_EQ(messages, expected);
  // Objects go out with sorted keys: "content" before "role".
  EXPECT_EQ(messages[0].dump(), R"({"content":"SYS","role":"system"})");
}

// The system text is empty here, so no "system" message appears in any row. Context is appended
// only to the final user message, after "\n\n---\n\nImage Context:\n".
TEST(ChatMessages, CurrentTurnTextAndPlacement) {
  struct Row {
    const char* name;
    std::vector<ChatMessage> history;
    const char* prompt;
    const char* context;
    json expected;
  };
  // In "empty_last_user_message_takes_the_prompt" the last user entry is empty, so it carries the
  // prompt "typed" instead of being dropped. In "nothing_to_send" the prompt and the history text
  // are both empty, and the result is an empty array even though context was given.
  const Row rows[] = {
      {"empty_system_text_and_context", {{"user", "hello"}}, "hello", "", json::parse(R"([{"role":"user","content":"hello"}])")},
      {"context_after_separator", {{"user", "hello"}}, "hello", "IMG=1",
       json::parse(R"([{"role":"user","content":"hello\n\n---\n\nImage Context:\nIMG=1"}])")},
      {"empty_last_user_message_takes_the_prompt", {{"user", "earlier"}, {"user", ""}}, "typed", "",
       json::parse(R"([{"role":"user","content":"earlier"},{"role":"user","content":"typed"}])")},
      {"history_ending_with_an_answer_gets_the_prompt",
       {{"user", "q"}, {"korrin", "a"}},
       "next",
       "ctx",
       json::parse(R"([{"role":"user","content":"q"},{"role":"assistant","content":"a"},
                       {"role":"user","content":"next\n\n---\n\nImage Context:\nctx"}])")},
      {"earlier_user_messages_carry_no_context",
       {{"user", "q1"}, {"korrin", "a1"}, {"user", "q2"}},
       "q2",
       "ctx",
       json::parse(R"([{"role":"user","content":"q1"},{"role":"assistant","content":"a1"},
                       {"role":"user","content":"q2\n\n---\n\nImage Context:\nctx"}])")},
      {"empty_history_uses_the_prompt", {}, "only prompt", "", json::parse(R"([{"role":"user","content":"only prompt"}])")},
      {"nothing_to_send", {{"user", ""}}, "", "ctx", json::array()},
  };
  for (const Row& row : rows) {
    // Names the failing row, since every row shares one assertion.
    SCOPED_TRACE(row.name);
    EXPECT_EQ(BuildChatCompletionMessagesForTests("", row.prompt, row.context, row.history, {}, 0), row.expected);
  }
}

// With a primary count of 2, indexes 0 and 1 are primary. "blank" has no data, so it keeps its
// priority line but gets no image part: four attachments give three image parts. The current turn
// is 3, taken from M31, so turn 2 reads "1 turn ago" and turn 1 reads "2 turns ago". Both the
// "screenshot" id and the empty id print as "Screenshot".
TEST(ChatMessages, MultimodalMessageHasPriorityTextAndOneImagePartPerImageWithData) {
  // Two primary positions, of which position 1 has no data, and two references.
  const std::vector<VisualAttachment> images = {Image("M31", "AAAA", 800, 600, 3), Image("blank", "", 10, 10, 3),
                                                Image("screenshot", "BBBB", 640, 480, 2), Image("", "CCCC", 320, 200, 1)};
  const json messages =
      BuildChatCompletionMessagesForTests("", "What now?", "ctx", {{"user", "What now?"}}, images, 2);
  ASSERT_EQ(messages.size(), 1u);
  const json& content = messages[0]["content"];
  ASSERT_TRUE(content.is_array());
  ASSERT_EQ(content.size(), 4u); // text + three images
  EXPECT_EQ(content[0]["type"], "text");
  EXPECT_EQ(content[0]["text"],
            "What now?\n\n---\n\nImage Context:\nctx\n\n---\n\nVisual Attachment Priority:\n"
            "PRIMARY IMAGES FOR THIS TURN:\n"
            "- [0] M31 (800x600)\n"
            "- [1] blank (10x10)\n"
            "\n"
            "REFERENCE IMAGES FROM EARLIER TURNS:\n"
            "- [2] Screenshot (640x480) - 1 turn ago\n"
            "- [3] Screenshot (320x200) - 2 turns ago");
  // Image parts keep attachment order with the data-less one skipped. Each part's URL is the JPEG
  // data prefix followed by the base64 text.
  const char* urls[] = {"data:image/jpeg;base64,AAAA", "data:image/jpeg;base64,BBBB", "data:image/jpeg;base64,CCCC"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(content[i + 1]["type"], "image_url");
    EXPECT_EQ(content[i + 1]["image_url"]["url"], urls[i]);
  }
  // dump() sorts the keys, so "image_url" comes before "type" in the bytes sent.
  EXPECT_EQ(content[1].dump(), R"({"image_url":{"url":"data:image/jpeg;base64,AAAA"},"type":"image_url"})");
}

// With no context, the "Image Context" block is absent and the priority block follows the prompt
// after a single separator. One primary image with no others gives no reference section.
TEST(ChatMessages, EmptyContextPutsPriorityRightAfterTheTurnText) {
  const json messages = BuildChatCompletionMessagesForTests("", "Look", "", {{"user", "Look"}}, {Image("v", "QQ==", 2, 3, 5)}, 1);
  EXPECT_EQ(messages[0]["content"][0]["text"],
            "Look\n\n---\n\nVisual Attachment Priority:\nPRIMARY IMAGES FOR THIS TURN:\n- [0] v (2x3)");
}

// When no attachment has data, the message stays plain text with no priority block. The system
// text also gains no attachment summary and stays exactly the prompt.
TEST(ChatMessages, AttachmentsWithoutDataGiveThePlainForm) {
  const std::vector<VisualAttachment> images = {Image("v1", "", 100, 100, 1), Image("v2", "", 50, 50, 1)};
  const json messages = BuildChatCompletionMessagesForTests("", "q", "ctx", {{"user", "q"}}, images, 1);
  EXPECT_EQ(messages, json::parse(R"([{"role":"user","content":"q\n\n---\n\nImage Context:\nctx"}])"));
  EXPECT_EQ(BuildChatSystemText("prompt", "", "", images, 1), String("prompt"));
}

// With no primary images, the current turn is one past the newest stamp: 4 + 1 = 5. The ages are
// then 5 − 3 = 2 and 5 − 4 = 1, and a header warns that the images are history only.
TEST(ChatMessages, TurnWithoutPrimaryImagesDescribesReferencesByAge) {
  const std::vector<VisualAttachment> images = {Image("older", "AA", 10, 20, 3), Image("newer", "BB", 30, 40, 4)};
  EXPECT_EQ(VisualAttachmentCurrentTurn(images, 0), 5);
  EXPECT_EQ(U8(BuildVisualAttachmentPriorityText(images, 0, 5)),
            "No PRIMARY images were attached in this turn.\n"
            "Treat any images below as historical reference only, not the latest visual state.\n"
            "\n"
            "REFERENCE IMAGES FROM EARLIER TURNS:\n"
            "- [0] older (10x20) - 2 turns ago\n"
            "- [1] newer (30x40) - 1 turn ago");
}

// With a primary image, the first primary's stamp is used (7, not 4); with none, the turn is the
// newest stamp plus one (8). A stamp of 0 counts as turn 1. An attachment without data gives no
// stamp, so its 9 never appears. With no image carrying data the result is 2, while an empty list
// gives 0.
TEST(ChatMessages, CurrentTurnComputation) {
  struct Row {
    const char* name;
    std::vector<VisualAttachment> images;
    size_type primary;
    int expected;
  } rows[] = {
      {"empty_list", {}, 0, 0},
      {"primary_stamped_with_the_turn", {Image("a", "A", 1, 1, 7), Image("b", "B", 1, 1, 4)}, 1, 7},
      {"no_primary_is_one_past_the_newest", {Image("a", "A", 1, 1, 7)}, 0, 8},
      {"unstamped_drafts_count_as_turn_one", {Image("a", "A", 1, 1, 0)}, 1, 1},
      {"images_without_data_are_ignored", {Image("a", "", 1, 1, 9), Image("b", "B", 1, 1, 2)}, 1, 2},
      {"no_image_with_data", {Image("a", "", 1, 1, 9)}, 0, 2},
  };
  for (const Row& row : rows) EXPECT_EQ(VisualAttachmentCurrentTurn(row.images, row.primary), row.expected) << row.name;
}

// Every row uses index 4, and each line starts with a newline so it can be appended to a header.
// With current turn 6, stamp 5 gives "1 turn ago" and stamp 2 gives "4 turns ago". Stamps of 0, 6
// (equal) and 9 (later) all give "earlier turn" instead of a count.
TEST(ChatMessages, SummaryLinesAndAgeTexts) {
  struct Row {
    VisualAttachment image;
    bool primary;
    int currentTurn;
    const char* expected;
  } rows[] = {
      {Image("M42", "A", 1024, 768, 6, 1024), true, 6, "\n- [4] PRIMARY M42 (1024x768, maxPixels=1024)"},
      {Image("M42", "A", 512, 384, 5, 512), false, 6, "\n- [4] REFERENCE M42 (512x384, maxPixels=512) - 1 turn ago"},
      {Image("screenshot", "A", 2, 2, 2, 0), false, 6, "\n- [4] REFERENCE Screenshot (2x2, maxPixels=0) - 4 turns ago"},
      {Image("", "A", 2, 2, 0), false, 6, "\n- [4] REFERENCE Screenshot (2x2, maxPixels=1024) - earlier turn"},
      {Image("v", "A", 2, 2, 6), false, 6, "\n- [4] REFERENCE v (2x2, maxPixels=1024) - earlier turn"},
      {Image("v", "A", 2, 2, 9), false, 6, "\n- [4] REFERENCE v (2x2, maxPixels=1024) - earlier turn"},
  };
  for (const Row& row : rows)
    EXPECT_EQ(U8(BuildVisualAttachmentSystemSummaryLine(4, row.image, row.primary, row.currentTurn)), row.expected);
}

// The system prompt is trimmed, but " FMT " keeps its spaces. The parts that are present are
// joined by blank lines. "gap" has no data, so it gets no line, yet "b" keeps its index [2]. "b"
// is one turn behind "a", whose stamp 2 sets the current turn.
TEST(ChatMessages, SystemTextJoinsThePresentPartsWithBlankLines) {
  const std::vector<VisualAttachment> images = {Image("a", "A", 4, 3, 2), Image("gap", "", 1, 1, 2), Image("b", "B", 8, 6, 1)};
  EXPECT_EQ(U8(BuildChatSystemText("  Be helpful.\n", " FMT ", "TOOLS", images, 2)),
            "Be helpful.\n\n FMT \n\nTOOLS\n\n"
            "Visual attachments ready (2 total: 2 primary, 0 reference)."
            "\n- [0] PRIMARY a (4x3, maxPixels=1024)"
            "\n- [2] REFERENCE b (8x6, maxPixels=1024) - 1 turn ago");
  // Empty parts add no separators, and a prompt of only whitespace trims away to nothing.
  EXPECT_EQ(U8(BuildChatSystemText("", "", "TOOLS", {}, 0)), "TOOLS");
  EXPECT_EQ(U8(BuildChatSystemText(" \n", "", "", {}, 0)), "");
  // With a primary count of 0, the lone attachment is a reference. Its age is 1 because the
  // current turn is one past its stamp.
  EXPECT_EQ(U8(BuildChatSystemText("", "", "", {Image("a", "A", 1, 1, 1)}, 0)),
            "Visual attachments ready (1 total: 0 primary, 1 reference).\n- [0] REFERENCE a (1x1, maxPixels=1024) - 1 turn ago");
}

// Text given as UTF-8 must reach the JSON content as the very same bytes, with no escaping or loss
// beyond ASCII.
TEST(ChatMessages, NonAsciiTextIsSentAsUtf8) {
  const String text = String::UTF8ToUTF16("N\xC3\xA9\x62uleuse \xE2\x80\x94 \xF0\x9F\x8C\x8C");
  const json messages = BuildChatCompletionMessagesForTests("", text, "", {{"user", text}}, {}, 0);
  EXPECT_EQ(messages[0]["content"].get<std::string>(), "N\xC3\xA9\x62uleuse \xE2\x80\x94 \xF0\x9F\x8C\x8C");
}

} // namespace
