// The Debug Bundle button: when it asks, the folder it picks, the files it
// writes from the window's last turn, a reused folder, secrets kept out, and
// what a failure reports and leaves behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>
#include <string>

#include <nlohmann/json.hpp>

#include <host/ConsoleControl.h>
#include <host/Faults.h>
#include <host/FileDialogs.h>
#include <host/GuiDriver.h>
#include <pcl/Button.h>
#include <pcl/Sizer.h>

#include "DebugBundleSourcesFixture.h"
#include "module/QuorvelHash.h"
#include "module/QuorvelSettings.h"
#include "ExportWindowTest.h"
#include "support/WindowHarness.h"
#include "support/WorkspaceFixtures.h"

namespace {

using namespace pcl;
using nlohmann::json;
using qvltest::ReadBytes;
using qvltest::TreeOf;
using qvltest::WriteBytes;
namespace fs = std::filesystem;

const char* const kStampedName = "report-2025-01-02T03-04-05_123.quorvel-debug";

class DebugBundle : public qvltest::ExportWindowTest {
protected:

  // A launched window holding the fixture turn as its last turn.
  void LaunchWithFixtureTurn() {
    LaunchReady();
    const DebugBundleSources s = qvltest::FixtureSources();
    W().lastTurnExport = s.turn;
    W().lastTurnExport.preparedContext = s.preparedContext;
    W().lastTurnExport.rawContext = s.rawContext;
    W().uiLogLines = s.uiLogLines;
    W().workerLogLines = s.workerLogLines;
    W().settings = s.settings;
  }

  // Clicks Debug Bundle with the path chosen in the dialog.
  void ExportTo(const std::string& chosen) {
    host::ScriptFileDialogAnswers({host::ChooseFile(String::UTF8ToUTF16(chosen))});
    ASSERT_TRUE(host::Click(G().ExportDebugBundle_PushButton));
  }

  std::string StatusText() const { return G().Status_Label.Text().ToStdString(); }

  json ManifestIn(const std::string& folder) const { return json::parse(ReadBytes(folder + "/manifest.json")); }

};

TEST_F(DebugBundle, TheButtonIsLabelledPlacedAfterExportChatAndEnabledLikeIt) {
  LaunchReady();
  PushButton& button = G().ExportDebugBundle_PushButton;
  EXPECT_EQ(button.Text().ToStdString(), "Debug Bundle");
  const std::string tip = button.ToolTip().ToStdString();
  EXPECT_NE(tip.find("conversation"), std::string::npos) << tip;
  EXPECT_NE(tip.find("API key"), std::string::npos) << tip;

  const auto& items = G().ChatButtons_Sizer.Items();
  auto position = [&items](const Control& c) {
    for (size_t i = 0; i < items.size(); ++i)
      if (items[i].kind == Sizer::Item::ControlItem && items[i].control == &c) return int(i);
    return -1;
  };
  ASSERT_GE(position(G().ExportChat_PushButton), 0);
  EXPECT_EQ(position(button), position(G().ExportChat_PushButton) + 1);

  EXPECT_TRUE(button.IsEnabled());  // the welcome entry is a transcript
  W().transcript.clear();
  W().RefreshUIState();
  EXPECT_FALSE(button.IsEnabled());
  EXPECT_EQ(button.IsEnabled(), G().ExportChat_PushButton.IsEnabled());
}

TEST_F(DebugBundle, NothingHappensWithoutControlsOrAnythingToExport) {
  host::ScriptFileDialogAnswers({host::ChooseFile(String::UTF8ToUTF16(outDir + "/report"))});
  PushButton stray;
  W().e_ExportDebugBundle(stray, false);  // not launched: no controls
  EXPECT_TRUE(host::ShownFileDialogs().empty());

  LaunchReady();
  W().transcript.clear();
  // The prompt, the images and the log lines do not count.
  W().lastTurnExport.prompt = "typed";
  W().lastTurnExport.attachments = {qvltest::FixtureImage("v", "/9j/4E0zMSBsaWdodP/Z", 1, 1, 1, 1)};
  W().uiLogLines.Add("a line");
  W().workerLogLines.Add("a line");
  W().e_ExportDebugBundle(G().ExportDebugBundle_PushButton, false);
  EXPECT_TRUE(host::ShownFileDialogs().empty());
  EXPECT_TRUE(fs::is_empty(outDir));

  // Any one of the ten copies does.
  W().lastTurnExport.noticeText = "a notice";
  host::ScriptFileDialogAnswers({host::CancelFileDialog()});
  W().e_ExportDebugBundle(G().ExportDebugBundle_PushButton, false);
  EXPECT_EQ(host::ShownFileDialogs().size(), 1u);
}

TEST_F(DebugBundle, TheDialogAndACancelOrEmptyChoice) {
  LaunchWithFixtureTurn();
  const std::string before = StatusText();
  host::ScriptFileDialogAnswers({host::CancelFileDialog(), host::ChooseFile("")});
  ASSERT_TRUE(host::Click(G().ExportDebugBundle_PushButton));
  ASSERT_TRUE(host::Click(G().ExportDebugBundle_PushButton));

  const auto shown = host::ShownFileDialogs();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_TRUE(shown[0].save);
  EXPECT_EQ(shown[0].caption.ToStdString(), "Quorvel - Export Debug Bundle");
  EXPECT_EQ(shown[0].initialPath.ToStdString(), configDir);
  EXPECT_TRUE(shown[0].overwritePrompt);
  ASSERT_EQ(shown[0].filters.Length(), 1u);
  EXPECT_EQ(shown[0].filters[0].Description().ToStdString(), "Quorvel debug bundle");
  EXPECT_EQ(shown[0].filters[0].Extensions(), StringList(std::vector<String>{".quorvel-debug"}));
  EXPECT_EQ(StatusText(), before);
  EXPECT_TRUE(fs::is_empty(outDir));
}

TEST_F(DebugBundle, TheLastTurnWithItsFilesAndManifest) {
  LaunchWithFixtureTurn();
  QuorvelSetDebugEnabled(true);
  ExportTo(outDir + "/report");

  const std::string folder = outDir + "/" + kStampedName;
  ASSERT_TRUE(fs::is_directory(folder)) << StatusText();
  qvltest::ExpectGolden("bundle-files.txt", qvltest::Lines(TreeOf(folder)));
  // The window hands the export exactly the fixture turn: the same manifest.
  EXPECT_EQ(ReadBytes(folder + "/manifest.json"), qvltest::ExportFixture("manifest-workspace.json"));
  EXPECT_EQ(ReadBytes(folder + "/context_raw.txt"), qvltest::ExportFixture("workspace-raw.txt"));
  EXPECT_EQ(ReadBytes(folder + "/chat.md"), W().BuildChatMarkdown().ToStdString());
  EXPECT_EQ(ReadBytes(folder + "/attachments/attachment_0_M31_Light_0012.jpg"), qvltest::kLightJpeg);
  EXPECT_TRUE(qvltest::FilesContaining(folder, qvltest::kFixtureApiKey).empty());
  EXPECT_NE(ReadBytes(folder + "/settings.txt").find("api_key_present: true\n"), std::string::npos);

  EXPECT_EQ(StatusText(), std::string("Debug bundle exported to ") + kStampedName);
  const auto plain = ConsoleTexts(host::ConsoleKind::Plain);
  EXPECT_NE(std::find(plain.begin(), plain.end(), "[Quorvel/ui] Debug bundle exported: " + folder), plain.end());
}

TEST_F(DebugBundle, FolderNames) {
  struct Case {
    const char* name;
    const char* chosen;  // under outDir
    const char* timestampLine;
    const char* folder;
  } cases[] = {
    {"chosen name ending in the extension", "a.quorvel-debug", "core.timestamp: 2025-01-02T03:04:05.123Z",
     "a-2025-01-02T03-04-05_123.quorvel-debug"},
    {"no time stamp", "b", "core.context_format: flat_kv_v2", "b-unknown-time.quorvel-debug"},
    {"an empty first time stamp", "c", "core.timestamp:\ncore.timestamp: 2025-01-02", "c-unknown-time.quorvel-debug"},
  };
  LaunchWithFixtureTurn();
  for (const Case& c : cases) {
    W().lastTurnExport.preparedContext = c.timestampLine;
    W().lastTurnExport.rawContext.Clear();
    ExportTo(outDir + "/" + c.chosen);
    EXPECT_TRUE(fs::is_directory(outDir + "/" + c.folder)) << c.name << ": " << StatusText();
    EXPECT_EQ(StatusText(), std::string("Debug bundle exported to ") + c.folder) << c.name;
  }
}

TEST_F(DebugBundle, ExportingAgainReusesTheFolderWithoutStaleFiles) {
  LaunchWithFixtureTurn();
  W().lastTurnExport.errorText = "HTTP 500";
  ExportTo(outDir + "/report");
  const std::string folder = outDir + "/" + kStampedName;
  ASSERT_TRUE(fs::exists(folder + "/error.txt"));
  ASSERT_TRUE(fs::exists(folder + "/attachments/attachment_1_screenshot.jpg"));
  WriteBytes(folder + "/my notes.txt", "kept");
  WriteBytes(folder + "/attachments/photo.jpg", "kept");

  // The next turn: no error, one image, no worker lines.
  W().lastTurnExport.errorText.Clear();
  W().lastTurnExport.attachments.resize(1);
  W().lastTurnExport.primaryCount = 1;
  W().lastTurnExport.referenceCount = 0;
  W().lastTurnExport.assistantText = "A new answer.";
  W().workerLogLines.Clear();
  ExportTo(outDir + "/report");

  EXPECT_EQ(TreeOf(folder), (std::vector<std::string>{
                              "README.txt", "assistant.txt", "attachments.txt", "attachments/",
                              "attachments/attachment_0_M31_Light_0012.jpg", "attachments/photo.jpg", "chat.md",
                              "context.txt", "context_prepared.txt", "context_raw.txt", "manifest.json",
                              "my notes.txt", "prompt.txt", "request.json", "request_meta.json", "response.json",
                              "response_meta.json", "settings.txt", "ui_log.txt"}));
  EXPECT_EQ(ReadBytes(folder + "/assistant.txt"), "A new answer.");
  // The manifest agrees with the files beside it.
  const json m = ManifestIn(folder);
  EXPECT_EQ(m["error_present"], false);
  EXPECT_EQ(m["worker_log_present"], false);
  EXPECT_EQ(m["attachments"].size(), 1u);
  EXPECT_EQ(ReadBytes(folder + "/my notes.txt"), "kept");
}

TEST_F(DebugBundle, APlainFileInTheFolderPlaceSendsTheBundleToASibling) {
  LaunchWithFixtureTurn();
  const std::string taken = outDir + "/" + kStampedName;
  WriteBytes(taken, "a file, not a folder");
  ExportTo(outDir + "/report");

  EXPECT_EQ(ReadBytes(taken), "a file, not a folder");
  std::vector<std::string> siblings;
  for (const auto& e : fs::directory_iterator(outDir))
    if (e.is_directory()) siblings.push_back(e.path().filename().string());
  ASSERT_EQ(siblings.size(), 1u);
  EXPECT_TRUE(std::regex_match(siblings[0], std::regex("report-2025-01-02T03-04-05_123-[A-Za-z0-9]{6}")))
    << siblings[0];
  EXPECT_TRUE(fs::exists(outDir + "/" + siblings[0] + "/manifest.json"));
  EXPECT_EQ(StatusText(), "Debug bundle exported to " + siblings[0]);
}

TEST_F(DebugBundle, FailuresAreReported) {
  LaunchWithFixtureTurn();
  QuorvelSetDebugEnabled(true);
  const std::string plainFile = outDir + "/not-a-folder";
  WriteBytes(plainFile, "x");
  struct Case {
    const char* name;
    std::string chosen;
    const char* fault;
    const char* status;  // null: any "Debug bundle export failed: " text
  } cases[] = {
    {"a plain file where a parent folder should be", plainFile + "/report", nullptr, nullptr},
    {"a folder that cannot be created", outDir + "/report", "File::CreateDirectoryWithPermissions",
     "Debug bundle export failed: Permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host::ClearConsole();
    host::ClearFaults();
    if (c.fault != nullptr) host::InjectFault(c.fault, "Permission denied");
    ExportTo(c.chosen);
    const std::string status = StatusText();
    EXPECT_EQ(status.rfind("Debug bundle export failed: ", 0), 0u) << status;
    if (c.status != nullptr) {
      EXPECT_EQ(status, c.status);
    }
    const auto plain = ConsoleTexts(host::ConsoleKind::Plain);
    EXPECT_NE(std::find(plain.begin(), plain.end(), "[Quorvel/ui] " + status), plain.end());
    EXPECT_EQ(TreeOf(outDir), std::vector<std::string>{"not-a-folder"});
  }
}

TEST_F(DebugBundle, AWriteFailureHalfwayLeavesEarlierFilesIntactAndNoManifest) {
  LaunchWithFixtureTurn();
  ExportTo(outDir + "/report");
  const std::string folder = outDir + "/" + kStampedName;
  const std::string earlierReadme = ReadBytes(folder + "/README.txt");
  const std::string earlierWorkerLog = ReadBytes(folder + "/worker_log.txt");
  ASSERT_FALSE(earlierReadme.empty());

  W().lastTurnExport.assistantText = "A newer answer.";
  W().workerLogLines.Add("a newer line");
  // The fourth file of the export cannot be written.
  host::InjectFault("File::CreateNewFile", "No space left on device", 3);
  ExportTo(outDir + "/report");

  EXPECT_EQ(StatusText(), "Debug bundle export failed: No space left on device");
  EXPECT_FALSE(fs::exists(folder + "/manifest.json"));  // nothing claims the mixed files
  EXPECT_EQ(ReadBytes(folder + "/README.txt"), earlierReadme);
  EXPECT_EQ(ReadBytes(folder + "/worker_log.txt"), earlierWorkerLog);
  for (const std::string& name : TreeOf(folder)) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;

  // The next export completes the folder.
  host::ClearFaults();
  ExportTo(outDir + "/report");
  EXPECT_EQ(ManifestIn(folder)["sizes"]["assistant_chars"], 15);
  EXPECT_EQ(ReadBytes(folder + "/assistant.txt"), "A newer answer.");
}

TEST_F(DebugBundle, ABadSnapshotValueStillGivesACompleteBundle) {
  LaunchWithFixtureTurn();
  String prepared = W().lastTurnExport.preparedContext;
  prepared.ReplaceAll("workspace.image_count: 2", "workspace.image_count: two");
  W().lastTurnExport.preparedContext = prepared;
  ExportTo(outDir + "/report");

  const std::string folder = outDir + "/" + kStampedName;
  EXPECT_EQ(StatusText(), std::string("Debug bundle exported to ") + kStampedName);
  ASSERT_TRUE(fs::exists(folder + "/README.txt"));
  const json m = ManifestIn(folder);
  EXPECT_FALSE(m.contains("workspace_image_count"));
  EXPECT_FALSE(m["derived_summary"].contains("workspace_image_count"));
  EXPECT_EQ(m["derived_summary"]["images"], json::array());
  EXPECT_EQ(m["workspace_active_image_id"], "M31_Light_0012");
}

TEST_F(DebugBundle, NoSecretInAnyFile) {
  LaunchWithFixtureTurn();
  const std::string key = "sk-proj-SECRET0123456789";
  const std::string draftKey = "or-draft-key-ABCDEFGH";
  W().settings.apiKey = String(key.c_str());
  W().settings.endpoint = "https://alice:pa55w0rd-xyz@llm.example.net/v1?api-key=QUERYSECRET99#frag";
  W().providerDrafts[QuorvelSettings::openrouter].apiKey = String(draftKey.c_str());
  // A provider that echoes the key, a log line with the full endpoint.
  W().lastTurnExport.errorText = String(("HTTP 401: Incorrect API key provided: " + key).c_str());
  W().lastTurnExport.responseJson =
    String(("{\"error\": {\"message\": \"bad key " + key + "\", \"other\": \"" + draftKey + "\"}}").c_str());
  W().workerLogLines.Add("POST https://alice:pa55w0rd-xyz@llm.example.net/v1?api-key=QUERYSECRET99#frag/chat");
  ExportTo(outDir + "/report");

  const std::string folder = outDir + "/" + kStampedName;
  ASSERT_TRUE(fs::exists(folder + "/manifest.json")) << StatusText();
  for (const std::string& secret : {key, draftKey, std::string("pa55w0rd-xyz"), std::string("alice"),
                                    std::string("QUERYSECRET99"), std::string("api-key=")})
    EXPECT_EQ(qvltest::FilesContaining(folder, secret), std::vector<std::string>{}) << secret;
  EXPECT_EQ(ManifestIn(folder)["endpoint"], "https://llm.example.net/v1");
  EXPECT_NE(ReadBytes(folder + "/settings.txt").find("endpoint: https://llm.example.net/v1\n"), std::string::npos);
  EXPECT_EQ(ReadBytes(folder + "/error.txt"), "HTTP 401: Incorrect API key provided: [redacted]");
  EXPECT_EQ(ReadBytes(folder + "/worker_log.txt"), "[Quorvel/chat] Worker.Run() start\n"
                                                   "[Quorvel/chat] Worker finished OK. responseLen=37\n"
                                                   "[Quorvel/chat] POST https://llm.example.net/v1/chat\n");
  // The manifest describes the files as written.
  EXPECT_EQ(ManifestIn(folder)["response_hash_fnv1a64"],
            QuorvelFNV1a64Hex(String::UTF8ToUTF16(ReadBytes(folder + "/response.json"))).ToStdString());
}

// Everything in a bundle is owner-only, even under a umask that would let
// anyone in.
TEST_F(DebugBundle, TheFolderIsOwnerOnlyWhateverTheUmask) {
  LaunchWithFixtureTurn();
  const mode_t old = ::umask(0);
  ExportTo(outDir + "/report");
  ::umask(old);
  const std::string folder = outDir + "/" + kStampedName;
  ASSERT_TRUE(fs::exists(folder + "/manifest.json")) << StatusText();
  auto mode = [](const std::string& path) { return unsigned(fs::status(path).permissions() & fs::perms::all); };
  EXPECT_EQ(mode(folder), 0700u);
  EXPECT_EQ(mode(folder + "/attachments"), 0700u);
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) {
      EXPECT_EQ(mode(entry.path().string()), 0600u) << entry.path();
    }
  }
}

// With only the welcome entry and no turn, the context comes from the block
// last applied to the window, or from a fresh capture.
TEST_F(DebugBundle, WithoutATurnTheContextOfTheWindowIsUsed) {
  LaunchReady();
  ASSERT_FALSE(W().transcript.empty());
  W().lastTurnExport = QuorvelInterface::LastTurnExport();

  W().currentContextText = "core.timestamp: 2025-03-04T05:06:07Z\ncore.context_format: flat_kv_v2\n";
  W().currentRawContextText = "core.timestamp: 2025-03-04T05:06:07Z\nraw: yes\n";
  ExportTo(outDir + "/applied");
  const std::string applied = outDir + "/applied-2025-03-04T05-06-07.quorvel-debug";
  EXPECT_EQ(TreeOf(applied), (std::vector<std::string>{"README.txt", "attachments/", "chat.md", "context.txt",
                                                        "context_prepared.txt", "context_raw.txt", "manifest.json",
                                                        "settings.txt"}));
  EXPECT_EQ(ReadBytes(applied + "/context_raw.txt"), "core.timestamp: 2025-03-04T05:06:07Z\nraw: yes\n");

  // Nothing applied: a fresh capture of the active view.
  W().currentContextText.Clear();
  W().currentRawContextText.Clear();
  pcl::ImageWindow window = qvltest::OpenWindow(qvltest::ConstantImage(8, 8, 0.25f), "bundle_probe");
  W().lastActiveViewId = "bundle_probe";
  ExportTo(outDir + "/fresh");
  std::string freshFolder;
  for (const auto& e : fs::directory_iterator(outDir))
    if (e.path().filename().string().rfind("fresh-", 0) == 0) freshFolder = e.path().string();
  ASSERT_FALSE(freshFolder.empty());
  EXPECT_EQ(freshFolder.find("unknown-time"), std::string::npos) << freshFolder;
  EXPECT_NE(ReadBytes(freshFolder + "/context.txt").find("bundle_probe"), std::string::npos);
  EXPECT_EQ(ManifestIn(freshFolder)["context_present"], true);
}

} // namespace
