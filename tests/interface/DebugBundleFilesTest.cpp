// The files of a debug bundle as built in memory: which files, in which
// order, and the texts of settings.txt, attachments.txt, the logs and the
// README; the folder name and the images' file names.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "DebugBundleSourcesFixture.h"
#include "interface/QuorvelDebugBundleFiles.h"

namespace {

using namespace pcl;
using qvltest::FixtureSources;

std::vector<std::string> Names(const std::vector<DebugBundleFile>& files) {
  std::vector<std::string> names;
  for (const DebugBundleFile& f : files) names.push_back(f.name.ToStdString());
  return names;
}

std::map<std::string, std::string> Contents(const std::vector<DebugBundleFile>& files) {
  std::map<std::string, std::string> out;
  for (const DebugBundleFile& f : files) out[f.name.ToStdString()] = f.bytes.Std();
  return out;
}

TEST(DebugBundleFiles, AFullTurnInWritingOrder) {
  DebugBundleSources s = FixtureSources();
  s.turn.streamingJson = "{\"events\": 3}";
  s.turn.errorText = "HTTP 500";
  s.turn.noticeText = "Stream error (partial content recovered): Stream interrupted.";
  const auto files = BuildDebugBundleFiles(s);
  EXPECT_EQ(Names(files),
            (std::vector<std::string>{"chat.md", "context.txt", "context_prepared.txt", "context_raw.txt", "prompt.txt",
                                      "request_meta.json", "request.json", "response.json", "response_meta.json",
                                      "streaming.json", "assistant.txt", "error.txt", "notice.txt", "settings.txt",
                                      "attachments/attachment_0_M31_Light_0012.jpg",
                                      "attachments/attachment_1_screenshot.jpg", "attachments.txt", "ui_log.txt",
                                      "worker_log.txt", "manifest.json", "README.txt"}));
  for (const DebugBundleFile& f : files) EXPECT_TRUE(IsDebugBundleFileName(f.name)) << f.name.ToStdString();

  auto c = Contents(files);
  EXPECT_EQ(c["context.txt"], qvltest::ExportFixture("workspace-prepared.txt"));
  EXPECT_EQ(c["context_prepared.txt"], c["context.txt"]);
  EXPECT_EQ(c["context_raw.txt"], qvltest::ExportFixture("workspace-raw.txt"));
  EXPECT_EQ(c["request.json"], qvltest::ExportFixture("request.json"));  // copies unchanged
  EXPECT_EQ(c["chat.md"], s.chatMarkdown.ToStdString());
  EXPECT_EQ(c["attachments/attachment_0_M31_Light_0012.jpg"], qvltest::kLightJpeg);
  EXPECT_EQ(c["attachments/attachment_1_screenshot.jpg"], qvltest::kScreenshotJpeg);
  EXPECT_EQ(c["ui_log.txt"],
            "[Quorvel/ui] Send: provider=2 endpoint=http://127.0.0.1:8080/v1\n"
            "[Quorvel/ui] Poll: worker finished OK. respLen=37\n");
  EXPECT_EQ(c["worker_log.txt"],
            "[Quorvel/chat] Worker.Run() start\n[Quorvel/chat] Worker finished OK. responseLen=37\n");
}

TEST(DebugBundleFiles, OnlyWhatTheTurnHas) {
  DebugBundleSources s;
  s.settings.apiKey = "  \t ";  // blanks are no key
  EXPECT_EQ(Names(BuildDebugBundleFiles(s)), (std::vector<std::string>{"settings.txt", "manifest.json", "README.txt"}));

  s.chatPresent = true;
  s.chatMarkdown = "# Quorvel Chat Transcript\n\n";
  s.rawContext = "core.timestamp: 1";
  s.turn.errorText = "HTTP 401";
  EXPECT_EQ(Names(BuildDebugBundleFiles(s)), (std::vector<std::string>{"chat.md", "context_raw.txt", "error.txt",
                                                                       "settings.txt", "manifest.json", "README.txt"}));
}

TEST(DebugBundleFiles, SettingsTextWithoutTheKey) {
  const DebugBundleSources s = FixtureSources();
  EXPECT_EQ(DebugBundleSettingsText(s.settings).ToStdString(),
            "provider: 2\n"
            "endpoint: http://127.0.0.1:8080/v1\n"
            "model: local-model\n"
            "api_key_present: true\n"
            "max_tokens: 4096\n"
            "max_context_chars: 32000\n"
            "enable_vision: true\n"
            "vision_max_pixels: 1024\n"
            "include_history_snapshot: true\n"
            "history_max_items: 10\n"
            "visual_memory_limit: 6\n"
            "enable_rich_formatting: true\n");

  QuorvelSettings gemini;
  gemini.provider = QuorvelSettings::gemini;
  gemini.endpoint = " https://me:secret-pass@generativelanguage.example/v1beta?key=AIzaSECRETSECRET ";
  gemini.apiKey = " \t\r\n";
  gemini.enableRichFormatting = false;
  gemini.includeHistorySnapshot = false;
  const std::string text = DebugBundleSettingsText(gemini).ToStdString();
  EXPECT_EQ(text.substr(0, text.find("model:")),
            "provider: 3\nendpoint: https://generativelanguage.example/v1beta\n");
  EXPECT_NE(text.find("api_key_present: false\n"), std::string::npos);
  EXPECT_NE(text.find("include_history_snapshot: false\n"), std::string::npos);
  EXPECT_NE(text.find("enable_rich_formatting: false\n"), std::string::npos);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 12);
}

TEST(DebugBundleFiles, AttachmentsDescription) {
  DebugBundleSources s = FixtureSources();
  // Data that is not Base64 decodes to nothing: described, but no file.
  s.turn.attachments.push_back(qvltest::FixtureImage("bad", "not base64!", 8, 8, 2, 5));
  const auto files = BuildDebugBundleFiles(s);
  EXPECT_EQ(Contents(files)["attachments.txt"],
            "count: 4\n"
            "primary_count: 1\n"
            "reference_count: 2\n"
            "reference_duplicates_suppressed: true\n"
            "\n[0]\ntier: primary\nkind: view\nview_id: M31_Light_0012\nwidth_px: 1024\nheight_px: 768\n"
            "max_pixels: 1024\norigin_turn_number: 2\norigin_transcript_message_id: 5\nhas_data: true\n"
            "file: attachments/attachment_0_M31_Light_0012.jpg\n"
            "\n[1]\ntier: reference\nkind: screenshot\nview_id: screenshot\nwidth_px: 512\nheight_px: 512\n"
            "max_pixels: 1024\norigin_turn_number: 1\norigin_transcript_message_id: 3\nhas_data: true\n"
            "file: attachments/attachment_1_screenshot.jpg\n"
            "\n[2]\ntier: reference\nkind: view\nview_id: M31 crop/2\nwidth_px: 300\nheight_px: 200\n"
            "max_pixels: 1024\norigin_turn_number: 1\norigin_transcript_message_id: 3\nhas_data: false\n"
            "\n[3]\ntier: reference\nkind: view\nview_id: bad\nwidth_px: 8\nheight_px: 8\n"
            "max_pixels: 1024\norigin_turn_number: 2\norigin_transcript_message_id: 5\nhas_data: true\n");
  for (const DebugBundleFile& f : files) EXPECT_EQ(f.name.Find(String("attachment_3")), String::notFound);
}

TEST(DebugBundleFiles, ReadmeSaysWhatIsShared) {
  const std::string readme = Contents(BuildDebugBundleFiles(DebugBundleSources()))["README.txt"];
  EXPECT_EQ(readme.substr(0, 22), "Quorvel Debug Bundle\n\n");
  const std::string tail = "\n\nShare this folder when reporting issues.\n";
  ASSERT_GT(readme.size(), tail.size());
  EXPECT_EQ(readme.substr(readme.size() - tail.size()), tail);
  for (const char* line :
       {"\nThis folder contains context, settings (API key redacted), and request/response material.\n",
        "\nrequest.json has embedded image payloads redacted to keep exports compact.\n",
        "\nresponse.json may be a streaming placeholder; see assistant.txt and streaming.json for streamed replies.\n",
        "the whole conversation", "observer", "site", "\n- attachments/: the images sent with the last request",
        "\nAPI keys of 8 or more characters are never written; shorter values, such as \"none\", are placeholders "
        "and are left as they are.\n"})
    EXPECT_NE(readme.find(line), std::string::npos) << line;
}

TEST(DebugBundleFiles, TimeStampAndFolder) {
  struct Case {
    const char* context;
    const char* stamp;
  } cases[] = {
    {"core.timestamp: 2025-01-02T03:04:05.123Z", "2025-01-02T03-04-05_123"},
    {"a: b\n  core.timestamp:  2025/01/02 03:04 \\x Z\r\n", "2025-01-02_03-04_-x_"},
    {"core.timestamp: ../../etc", "__-__-etc"},
    {"", "unknown-time"},
    {"core.context_format: flat_kv_v2", "unknown-time"},
    {"core.timestamp:   \ncore.timestamp: 2025-01-02", "unknown-time"},  // only the first line counts
  };
  for (const Case& c : cases) EXPECT_EQ(DebugBundleTimeStamp(c.context).ToStdString(), c.stamp) << c.context;

  const String ctx = "core.timestamp: 2025-01-02T03:04:05.123Z";
  EXPECT_EQ(DebugBundleFolderPath("/home/u/report", ctx).ToStdString(),
            "/home/u/report-2025-01-02T03-04-05_123.quorvel-debug");
  EXPECT_EQ(DebugBundleFolderPath("/home/u/report.quorvel-debug", ctx).ToStdString(),
            "/home/u/report-2025-01-02T03-04-05_123.quorvel-debug");
  EXPECT_EQ(DebugBundleFolderPath("/home/u/report.QUORVEL-DEBUG", "").ToStdString(),
            "/home/u/report.QUORVEL-DEBUG-unknown-time.quorvel-debug");
}

TEST(DebugBundleFiles, AttachmentFileNames) {
  struct Case {
    size_type index;
    const char* viewId;
    const char* name;
  } cases[] = {
    {0, "M31_Light-0012.v2", "attachment_0_M31_Light-0012.v2.jpg"},
    {3, " M31 crop/2 ", "attachment_3_M31_crop_2.jpg"},
    {1, "../../x", "attachment_1_.._.._x.jpg"},
    {2, "", "attachment_2_view.jpg"},
    {2, " \t ", "attachment_2_view.jpg"},
    {4, "screenshot", "attachment_4_screenshot.jpg"},
    {5, "caf\xC3\xA9", "attachment_5_caf_.jpg"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DebugBundleAttachmentFileName(c.index, String::UTF8ToUTF16(c.viewId)).ToStdString(), c.name)
      << c.viewId;
}

TEST(DebugBundleFiles, NamesABundleWrites) {
  for (const char* yes : {"chat.md", "manifest.json", "README.txt", "settings.txt", "attachments/attachment_0_v.jpg",
                          "attachments/attachment_12_screenshot.jpg"})
    EXPECT_TRUE(IsDebugBundleFileName(yes)) << yes;
  for (const char* no : {"notes.txt", "readme.txt", "attachments/photo.jpg", "attachments/attachment_0_v.png",
                         "attachment_0_v.jpg", "attachments/x/attachment_0_v.jpg", "attachments"})
    EXPECT_FALSE(IsDebugBundleFileName(no)) << no;
}

} // namespace
