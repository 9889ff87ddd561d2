// The Markdown of the chat export: the layout of rows, headings and image
// lines, and the copy of the window's transcript it is built from.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/WindowHarness.h"

namespace {

using namespace pcl;
using Row = QuorvelInterface::TranscriptEntryForTests;
using Image = QuorvelInterface::AttachmentForTests;

Row MakeRow(const char* role, const char* text, std::vector<Image> images = {}) {
  Row r;
  r.role = role;
  r.text = String::UTF8ToUTF16(text);
  r.attachments = std::move(images);
  return r;
}

Image MakeImage(const char* kind, const char* label, uint64 hash) {
  Image i;
  i.kind = kind;
  i.label = label;
  i.contentHash = hash;
  return i;
}

std::string Markdown(const std::vector<Row>& rows) {
  return QuorvelInterface::BuildChatMarkdownForTests(rows).ToStdString();
}

TEST(ChatExportMarkdown, Layout) {
  struct Case {
    const char* name;
    std::vector<Row> rows;
    std::string expected;
  } cases[] = {
    {"no rows", {}, "# Quorvel Chat Transcript\n\n"},
    {"a row without images", {MakeRow("user", "Hi")}, "# Quorvel Chat Transcript\n\n## User\n\nHi\n\n"},
    {"rows are separated, the last one is not",
     {MakeRow("user", "Q"), MakeRow("korrin", "A")},
     "# Quorvel Chat Transcript\n\n## User\n\nQ\n\n---\n\n## Korrin\n\nA\n\n"},
    {"images, a blank line, then the text",
     {MakeRow("user", "Look", {MakeImage("view", "M31", 0xABCDEF), MakeImage("screenshot", "Screenshot", 0)})},
     "# Quorvel Chat Transcript\n\n## User\n\n- Attachment (view): M31 [hash=ABCDEF]\n"
     "- Attachment (screenshot): Screenshot\n\nLook\n\n"},
    {"images with an empty text: no extra blank line",
     {MakeRow("user", "", {MakeImage("view", "M31", 255)})},
     "# Quorvel Chat Transcript\n\n## User\n\n- Attachment (view): M31 [hash=FF]\n\n\n"},
    {"a full 64-bit hash, no leading zeros",
     {MakeRow("user", "x", {MakeImage("view", "v", 0xFEDCBA9876543210ull), MakeImage("view", "w", 1)})},
     "# Quorvel Chat Transcript\n\n## User\n\n- Attachment (view): v [hash=FEDCBA9876543210]\n"
     "- Attachment (view): w [hash=1]\n\nx\n\n"},
    {"Markdown, HTML, pipes and blanks are written unchanged",
     {MakeRow("korrin", "  | a | b |\n<b>x</b> **y**  ")},
     "# Quorvel Chat Transcript\n\n## Korrin\n\n  | a | b |\n<b>x</b> **y**  \n\n"},
    {"UTF-8 text", {MakeRow("user", "Orion \xE2\x80\x94 \xF0\x9F\x94\xAD")},
     "# Quorvel Chat Transcript\n\n## User\n\nOrion \xE2\x80\x94 \xF0\x9F\x94\xAD\n\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Markdown(c.rows), c.expected) << c.name;
}

TEST(ChatExportMarkdown, HeadingsByRole) {
  struct Case {
    const char* role;
    const char* heading;
  } cases[] = {
    {"user", "## User"},           {"korrin", "## Korrin"},  {"korrin:error", "## Korrin Error"},
    {"system", "## System"},       {"System", "## System"},  {"", "## System"},
    {"User", "## System"},         {"korrin:warning", "## System"},
  };
  for (const Case& c : cases) {
    const std::string md = Markdown({MakeRow(c.role, "t")});
    EXPECT_EQ(md, "# Quorvel Chat Transcript\n\n" + std::string(c.heading) + "\n\nt\n\n") << "role '" << c.role << "'";
  }
}

// The copy of the window's transcript: every entry whatever its role or
// flags, image labels trimmed or replaced, kinds from the source.
class ChatExportTranscriptCopy : public qvltest::WindowTest {};

QuorvelInterface::ChatAttachment Attachment(QuorvelInterface::AttachmentSourceKind kind, const char* label,
                                            uint64 hash) {
  QuorvelInterface::ChatAttachment a;
  a.sourceKind = kind;
  a.label = label;
  a.attachment.viewId = kind == QuorvelInterface::Screenshot ? "screenshot" : "M42";
  a.attachment.contentHash = hash;
  return a;
}

TEST_F(ChatExportTranscriptCopy, EveryEntryInOrderWithImageLines) {
  QuorvelInterface& w = W();
  w.transcript.clear();
  w.AppendTranscriptEntryToModel("korrin", "welcome", false, {}, false);
  w.AppendTranscriptEntryToModel("user", "what is this?", true,
                                 {Attachment(QuorvelInterface::SingleView, " \t M42 crop\r\n", 0x10),
                                  Attachment(QuorvelInterface::SingleView, " \n\t\r", 0),
                                  Attachment(QuorvelInterface::Screenshot, "", 0x2F),
                                  Attachment(QuorvelInterface::Screenshot, "  shot.jpg ", 0)},
                                 false);
  w.AppendTranscriptEntryToModel("korrin", "partial", false, {}, true);
  w.AppendTranscriptEntryToModel("korrin:error", "HTTP 500", false, {}, false);

  EXPECT_EQ(w.BuildChatMarkdown().ToStdString(),
            "# Quorvel Chat Transcript\n\n"
            "## Korrin\n\nwelcome\n\n---\n\n"
            "## User\n\n"
            "- Attachment (view): M42 crop [hash=10]\n"
            "- Attachment (view): Attached image\n"
            "- Attachment (screenshot): Screenshot [hash=2F]\n"
            "- Attachment (screenshot): shot.jpg\n"
            "\nwhat is this?\n\n---\n\n"
            "## Korrin\n\npartial\n\n---\n\n"
            "## Korrin Error\n\nHTTP 500\n\n");
}

TEST_F(ChatExportTranscriptCopy, AnEmptyTranscriptGivesTheTitleOnly) {
  W().transcript.clear();
  EXPECT_EQ(W().BuildChatMarkdown().ToStdString(), "# Quorvel Chat Transcript\n\n");
}

} // namespace
