// One finished turn as the debug bundle reads it: a workspace context of two
// images, a request with two images sent and one without data, an answer,
// log lines and the settings of a local OpenAI-compatible server.
#pragma once
#include <string>

#include "ExportTestSupport.h"
#include "interface/QuorvelDebugBundleManifest.h"

namespace qvltest {

// The JPEG bytes behind the two images' Base64.
inline const std::string kLightJpeg = "\xFF\xD8\xFF\xE0M31 light\xFF\xD9";
inline const std::string kScreenshotJpeg = "\xFF\xD8\xFF\xE0screenshot\xFF\xD9";
inline const char* const kFixtureApiKey = "sk-local-0123456789abcdef";

inline pcl::VisualAttachment FixtureImage(const char* viewId, const char* base64, pcl::uint32 w, pcl::uint32 h,
                                          pcl::int32 turn, pcl::uint32 row) {
  pcl::VisualAttachment a;
  a.viewId = pcl::String::UTF8ToUTF16(viewId);
  a.jpegBase64 = base64;
  a.widthPx = w;
  a.heightPx = h;
  a.maxPixels = 1024;
  a.contentHash = 0x1234;
  a.originTurnNumber = turn;
  a.originTranscriptMessageId = row;
  return a;
}

inline pcl::DebugBundleSources FixtureSources() {
  using pcl::String;
  auto text = [](const std::string& bytes) { return String::UTF8ToUTF16(bytes); };
  pcl::DebugBundleSources s;
  s.chatPresent = true;
  s.chatMarkdown = "# Quorvel Chat Transcript\n\n## User\n\nIs my M31 frame still linear?\n\n";
  s.preparedContext = text(ExportFixture("workspace-prepared.txt"));
  s.rawContext = text(ExportFixture("workspace-raw.txt"));
  pcl::QuorvelInterface::LastTurnExport& t = s.turn;
  t.prompt = "Is my M31 frame still linear?";
  t.requestMetaJson = text(ExportFixture("request_meta.json"));
  t.requestJson = text(ExportFixture("request.json"));
  t.responseJson = text(ExportFixture("response.json"));
  t.responseMetaJson = text(ExportFixture("response_meta.json"));
  t.assistantText = "Yes: no stretch has been applied yet.";
  t.attachments = {FixtureImage("M31_Light_0012", "/9j/4E0zMSBsaWdodP/Z", 1024, 768, 2, 5),
                   FixtureImage("screenshot", "/9j/4HNjcmVlbnNob3T/2Q==", 512, 512, 1, 3),
                   FixtureImage("M31 crop/2", "", 300, 200, 1, 3)};
  t.primaryCount = 1;
  t.referenceCount = 2;
  t.duplicatesSuppressed = true;
  s.uiLogLines.Add("Send: provider=2 endpoint=http://127.0.0.1:8080/v1");
  s.uiLogLines.Add("Poll: worker finished OK. respLen=37");
  s.workerLogLines.Add("Worker.Run() start");
  s.workerLogLines.Add("Worker finished OK. responseLen=37");
  s.settings.provider = pcl::QuorvelSettings::openai_compat;
  s.settings.endpoint = " http://127.0.0.1:8080/v1 ";
  s.settings.model = " local-model ";
  s.settings.apiKey = kFixtureApiKey;
  s.settings.enableVision = true;
  s.settings.maxTokens = 4096;
  return s;
}

} // namespace qvltest
