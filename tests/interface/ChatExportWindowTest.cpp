// The Export Chat button: when it asks, what the dialog offers, the file it
// writes, and what a failed write leaves behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include <host/ConsoleControl.h>
#include <host/Faults.h>
#include <host/FileDialogs.h>
#include <host/GuiDriver.h>
#include <pcl/Button.h>

#include "ExportTestSupport.h"
#include "module/QuorvelSettings.h"
#include "ExportWindowTest.h"
#include "support/WindowHarness.h"

namespace {

using namespace pcl;
namespace fs = std::filesystem;

using qvltest::ReadBytes;
using qvltest::WriteBytes;

std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class ChatExport : public qvltest::ExportWindowTest {
protected:

  // A launched window whose transcript holds a question and its answer.
  void LaunchWithConversation() {
    LaunchReady();
    W().AppendChatLine("user", "Which filter for Ha?");
    W().AppendChatLine("korrin", "A **7 nm** Ha filter.");
  }

  std::string StatusText() const { return G().Status_Label.Text().ToStdString(); }

};

TEST_F(ChatExport, NothingHappensWithoutControlsOrWithAnEmptyTranscript) {
  host::ScriptFileDialogAnswers({host::ChooseFile((outDir + "/a.md").c_str())});
  PushButton stray;
  W().e_ExportChat(stray, false);  // no Launch yet: no controls
  EXPECT_TRUE(host::ShownFileDialogs().empty());

  LaunchReady();
  W().transcript.clear();
  W().RefreshUIState();
  EXPECT_FALSE(G().ExportChat_PushButton.IsEnabled());
  W().e_ExportChat(G().ExportChat_PushButton, false);
  EXPECT_TRUE(host::ShownFileDialogs().empty());
  EXPECT_TRUE(FilesIn(outDir).empty());
}

TEST_F(ChatExport, TheDialogOffersMarkdownAndTextInTheConfigurationFolderAndACancelWritesNothing) {
  LaunchWithConversation();
  const std::string before = StatusText();
  host::ScriptFileDialogAnswers({host::CancelFileDialog()});
  ASSERT_TRUE(host::Click(G().ExportChat_PushButton));

  const auto shown = host::ShownFileDialogs();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_TRUE(shown[0].save);
  EXPECT_EQ(shown[0].caption.ToStdString(), "Quorvel - Export Chat");
  EXPECT_EQ(shown[0].initialPath.ToStdString(), configDir);
  EXPECT_TRUE(shown[0].overwritePrompt);
  ASSERT_EQ(shown[0].filters.Length(), 2u);
  EXPECT_EQ(shown[0].filters[0].Description().ToStdString(), "Markdown files");
  EXPECT_EQ(shown[0].filters[0].Extensions(), StringList(std::vector<String>{".md"}));
  EXPECT_EQ(shown[0].filters[1].Description().ToStdString(), "Text files");
  EXPECT_EQ(shown[0].filters[1].Extensions(), StringList(std::vector<String>{".txt"}));

  EXPECT_EQ(StatusText(), before);
  EXPECT_TRUE(FilesIn(outDir).empty());
}

TEST_F(ChatExport, WritesTheMarkdownToThePathAsChosenAndNamesOnlyTheFile) {
  LaunchWithConversation();
  // No extension is added; an existing file is replaced (the dialog asked).
  const std::string path = outDir + "/night log";
  WriteBytes(path, "an older export that is longer than the new one ............................................");
  host::ScriptFileDialogAnswers({host::ChooseFile(path.c_str())});
  ASSERT_TRUE(host::Click(G().ExportChat_PushButton));

  EXPECT_EQ(ReadBytes(path), W().BuildChatMarkdown().ToStdString());
  EXPECT_NE(ReadBytes(path).find("## User\n\nWhich filter for Ha?\n\n---\n\n"), std::string::npos);
  EXPECT_EQ(StatusText(), "Chat exported to night log");
  EXPECT_EQ(FilesIn(outDir), std::vector<std::string>{"night log"});  // no temporary file left
}

TEST_F(ChatExport, FailuresAreReportedAndLeaveAnEarlierFileIntact) {
  LaunchWithConversation();
  QuorvelSetDebugEnabled(true);
  const std::string plainFile = outDir + "/not-a-folder";
  WriteBytes(plainFile, "x");
  const std::string earlier = outDir + "/chat.md";
  WriteBytes(earlier, "earlier export");

  struct Case {
    const char* name;
    std::string path;
    const char* fault;  // host call made to fail, or null
    const char* message;
  } cases[] = {
    // A plain file where the chosen folder should be: nothing can be created in it.
    {"plain file in the folder's place", plainFile + "/chat.md", nullptr, nullptr},
    {"folder that cannot be written", earlier, "File::CreateNewFile", "Permission denied"},
    {"rename over the earlier file fails", earlier, "File::Move", "Device or resource busy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host::ClearConsole();
    host::ClearFaults();
    if (c.fault != nullptr) host::InjectFault(c.fault, c.message);
    host::ScriptFileDialogAnswers({host::ChooseFile(c.path.c_str())});
    ASSERT_TRUE(host::Click(G().ExportChat_PushButton));

    const std::string status = StatusText();
    EXPECT_EQ(status.rfind("Chat export failed: ", 0), 0u) << status;
    if (c.message != nullptr) {
      EXPECT_EQ(status, std::string("Chat export failed: ") + c.message);
    } else {
      // The file the user chose, not the hidden temporary one.
      EXPECT_EQ(status, "Chat export failed: Unable to create file: " + c.path + " (Not a directory)");
    }
    EXPECT_EQ(status.find(".tmp"), std::string::npos) << status;
    const auto plain = ConsoleTexts(host::ConsoleKind::Plain);
    EXPECT_NE(std::find(plain.begin(), plain.end(), "[Quorvel/ui] " + status), plain.end());

    EXPECT_EQ(ReadBytes(earlier), "earlier export");
    EXPECT_EQ(ReadBytes(plainFile), "x");
    EXPECT_EQ(FilesIn(outDir), (std::vector<std::string>{"chat.md", "not-a-folder"}));
  }
}

// The export is the user's document: the usual permissions under each umask,
// still written through a temporary file and a rename.
TEST_F(ChatExport, TheFileGetsTheUsualPermissions) {
  LaunchWithConversation();
  for (const mode_t mask : {mode_t(022), mode_t(077), mode_t(002), mode_t(0)}) {
    SCOPED_TRACE(mask);
    const std::string path = outDir + "/chat-" + std::to_string(unsigned(mask)) + ".md";
    const mode_t old = ::umask(mask);
    host::ScriptFileDialogAnswers({host::ChooseFile(path.c_str())});
    const bool clicked = host::Click(G().ExportChat_PushButton);
    ::umask(old);
    ASSERT_TRUE(clicked);
    ASSERT_TRUE(fs::exists(path)) << StatusText();
    EXPECT_EQ(unsigned(fs::status(path).permissions() & fs::perms::all), unsigned(0666 & ~mask));
  }
  // No temporary file is left behind.
  EXPECT_EQ(FilesIn(outDir), (std::vector<std::string>{"chat-0.md", "chat-18.md", "chat-2.md", "chat-63.md"}));
}

} // namespace
