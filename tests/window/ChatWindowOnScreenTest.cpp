// The chat window end to end on screen: the module installed, sample images
// open, the window launched and shown on Qt widgets with the transcript in
// Qt WebEngine, driven by typing and clicking through the widgets and the
// page, against the local test provider. The driven in-memory tests
// (tests/interface) stay the main suite; these check that the real thing
// holds together.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <host/ConsoleControl.h>
#include <host/EventLoop.h>
#include <host/FileDialogs.h>
#include <host/GuiDriver.h>
#include <host/ModuleControl.h>
#include <host/ProcessControl.h>
#include <host/SettingsControl.h>
#include <host/Workspace.h>

#include "OnScreen.h"
#include "interface/QuorvelGUIData.h"
#include "interface/QuorvelInterface.h"
#include "module/QuorvelProcess.h"
#include "module/QuorvelSettings.h"
#include "support/fakeprovider/FakeProvider.h"

extern "C" int InstallPixInsightModule(int mode);

namespace qvltest {
namespace {

using fakeprovider::Reply;

// A streamed chat-completions body: one event per piece, then [DONE].
std::string StreamBody(const std::vector<std::string>& pieces) {
  std::string body;
  for (const std::string& piece : pieces)
    body += "data: " + nlohmann::json{{"choices", {{{"index", 0}, {"delta", {{"content", piece}}}}}}}.dump() + "\n\n";
  return body + "data: [DONE]\n\n";
}

Reply Streamed(const std::vector<std::string>& pieces) {
  Reply reply;
  reply.headers = {{"Content-Type", "text/event-stream"}};
  reply.body = StreamBody(pieces);
  reply.chunked = true;
  return reply;
}

void ResetHost() {
  host::UninstallModule();
  host::CloseAllWindows();
  host::ClearEvents();
  host::ClearConsole();
  host::ClearLaunches();
  host::ClearSettings();
  host::ClearGlobalStrings();
  host::ClearFileDialogs();
}

class ChatWindowOnScreenTest : public ::testing::Test {
protected:
  void SetUp() override {
    ResetHost();
    char pattern[] = "/tmp/qvl-window-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    configDir = pattern;
    host::SetGlobalString("Application/ConfigDirectory", pcl::String(configDir.c_str()));
    for (const char* sample : {"M42_Light_Ha_0001.fits", "M42_master_RGB.fits"})
      host::OpenFITSWindow(pcl::String::UTF8ToUTF16(std::string(QVL_SOURCE_DIR) + "/samples/" + sample));
    ASSERT_EQ(InstallPixInsightModule(host::FullInstallation), 0);

    pcl::QuorvelSettings settings;
    settings.provider = pcl::QuorvelSettings::openai_compat;
    settings.endpoint = pcl::String(provider.BaseUrl().c_str());
    settings.model = "quorvel-local-test";
    settings.enableStreamingResponses = true;
    ASSERT_TRUE(pcl::SaveQuorvelSettings(settings));

    Screen().AnswerDialogsAutomatically(true);
    Screen().ClearGuardRecord();
    Screen().SetExternalLinkOpener([this](const std::string& url) { opened.push_back(url); });
    bool dynamic = false;
    unsigned flags = 0;
    ASSERT_TRUE(W().Launch(*pcl::TheQuorvelProcess, nullptr, dynamic, flags));
    Screen().ShowWindow(W(), 900, 1000);
    ASSERT_TRUE(Screen().RunUntil([this] { return W().CurrentPageReady(); }, 30000));
  }

  void TearDown() override {
    Screen().DelayLoadEvents(0, 0);
    if (pcl::TheQuorvelInterface != nullptr) Screen().CloseWindow(W());
    Screen().SetExternalLinkOpener(nullptr);
    Screen().AnswerDialogsAutomatically(false);
    ResetHost();
    Screen().RunFor(20);  // the peers of the window go with Qt's next turn
    std::error_code ec;
    std::filesystem::remove_all(configDir, ec);
  }

  pcl::QuorvelInterface& W() const { return *pcl::TheQuorvelInterface; }
  pcl::QuorvelInterface::GUIData& G() const { return *W().GUI; }
  pcl::WebView& Page() const { return G().Transcript_WebView; }

  // A script's value read back from the page (strings; other values as "<...>").
  std::string PageText(const std::string& script) {
    pcl::Variant value;
    if (!Screen().EvaluateInPage(Page(), pcl::String::UTF8ToUTF16(script), value)) return "<no answer>";
    if (value.IsString()) return value.ToString().ToStdString();
    return value.IsValid() ? value.ToString().ToStdString() : "<invalid>";
  }

  // The text of the page's last message of a role ("user", "korrin", "system").
  std::string LastMessage(const std::string& role) {
    return PageText("(function(){var m=document.querySelectorAll('#qvl-root .msg.role-" + role +
                    "');return m.length?m[m.length-1].querySelector('.msg-body').textContent.trim():'';})()");
  }

  // Waits for the page to show the text as the role's last message: the
  // page writes streamed lines out progressively.
  bool ShowsLast(const std::string& role, const std::string& text) {
    return Screen().RunUntil([&] { return LastMessage(role) == text; }, 10000);
  }

  int MessageCount(const std::string& role) {
    return std::atoi(PageText("String(document.querySelectorAll('#qvl-root .msg.role-" + role + "').length)").c_str());
  }

  // Types into the composer and presses the button (Send, or Apply Edit),
  // both through their widgets, as soon as the window lets a person do so.
  bool Ask(const std::string& question, const char* button = "Send") {
    const std::vector<pcl::Control*> editors = Screen().FindEditors(W());
    const std::vector<pcl::Control*> send = Screen().FindControls(W(), button);
    return editors.size() == 1 && send.size() == 1 && Screen().Type(*editors[0], pcl::String::UTF8ToUTF16(question)) &&
           Screen().RunUntil([&] { return send[0]->IsEnabled(); }, 10000) && Screen().Click(*send[0]);
  }

  bool TurnEnds() {
    return Screen().RunUntil([this] { return !W().requestRunning && W().CurrentPageReady(); }, 60000);
  }

  fakeprovider::FakeProvider provider;
  std::string configDir;
  std::vector<std::string> opened;
};

// What a screenshot right after the answer shows: once Cancel is disabled
// again and the page has settled (as `wait-answer` and a screenshot wait),
// the page already shows the question and the finished answer.
TEST_F(ChatWindowOnScreenTest, TheAnswerIsOnThePageOnceTheTurnHasEndedAndThePageSettled) {
  // The provider holds the answer until the page of Send is up.
  Reply reply = Streamed({"The master light ", "is still linear.\n", "Stretch it next."});
  reply.stallAfterBytes = 1;
  provider.Enqueue(reply, "/v1/chat/completions");
  ASSERT_TRUE(Screen().WaitForPage(Page(), 30000));
  const int served = Screen().GuardRecord().documentsServed;
  ASSERT_TRUE(Ask("Is the master light still linear?"));
  ASSERT_TRUE(Screen().RunUntil([&] { return PageText("String(!!document.querySelector('.streaming-text'))") == "true"; },
                                30000));
  provider.ReleaseStalls();
  const std::vector<pcl::Control*> cancel = Screen().FindControls(W(), "Cancel");
  ASSERT_EQ(cancel.size(), 1u);
  ASSERT_TRUE(Screen().RunUntil([&] { return !cancel[0]->IsEnabled(); }, 60000));
  ASSERT_TRUE(Screen().WaitForPage(Page(), 60000));
  // Read at once, without waiting for the page to come to show it.
  EXPECT_EQ(LastMessage("user"), "Is the master light still linear?");
  const std::string answer = LastMessage("korrin");
  EXPECT_NE(answer.find("The master light is still linear."), std::string::npos) << answer;
  EXPECT_NE(answer.find("Stretch it next."), std::string::npos) << answer;
  EXPECT_EQ(PageText("String(document.querySelectorAll('.streaming-text').length)"), "0");
  // Chromium loaded the page once at Send (whose two documents come in one
  // GUI call) and once at the end.
  EXPECT_EQ(Screen().GuardRecord().documentsServed - served, 2);
  const std::string screenshot = configDir + "/answer.png";
  ASSERT_TRUE(Screen().SaveScreenshot(W(), screenshot));
  EXPECT_EQ(LastMessage("korrin"), answer);
}

// The first page opens at its top, though it is longer than the view.
TEST_F(ChatWindowOnScreenTest, TheWelcomeOpensAtItsTop) {
  ASSERT_TRUE(Screen().WaitForPage(Page(), 30000));
  ASSERT_GT(std::atoi(PageText("String(document.scrollingElement.scrollHeight - window.innerHeight)").c_str()), 0)
      << "the welcome fits the view; nothing to scroll";
  EXPECT_TRUE(Screen().RunUntil([&] { return PageText("String(window.scrollY)") == "0"; }, 5000))
      << PageText("String(window.scrollY)");
}

// Opening a section never grows the window: the transcript gives up room,
// and the section scrolls where even that is not enough.
TEST_F(ChatWindowOnScreenTest, OpeningTheSettingsKeepsTheWindowsSize) {
  const int height = W().Height();
  const int width = W().Width();
  const std::vector<pcl::Control*> settings = Screen().FindControls(W(), "LLM Settings");
  ASSERT_EQ(settings.size(), 1u);
  ASSERT_TRUE(Screen().Click(*settings[0]));
  ASSERT_TRUE(Screen().RunUntil([this] { return G().Settings_Control.IsVisible(); }, 5000));
  Screen().RunFor(200);
  EXPECT_EQ(W().Height(), height);
  EXPECT_EQ(W().Width(), width);
  // Save and the status line are still there to be clicked and read.
  EXPECT_EQ(Screen().FindControls(W(), "Save").size(), 1u);
  const std::string screenshot = configDir + "/settings.png";
  ASSERT_TRUE(Screen().SaveScreenshot(W(), screenshot));
  if (const char* keep = std::getenv("QVL_KEEP_SCREENSHOTS"))
    std::filesystem::copy_file(screenshot, std::string(keep) + "/settings-open.png",
                               std::filesystem::copy_options::overwrite_existing);
}

TEST_F(ChatWindowOnScreenTest, AskStreamCancelEditLaunchAToolAndExport) {
  // The welcome message is on the page, and the composer waits for a question.
  EXPECT_NE(LastMessage("korrin").find("Welcome to Quorvel"), std::string::npos);
  EXPECT_FALSE(G().Send_PushButton.IsEnabled());

  // First turn: the answer streams in; its first line is on the page while
  // the provider still holds the rest.
  const std::string line1 = "The light frame shows M42 in H-alpha.";
  const std::string line2 = "Register the frames with [[StarAlignment]] before stacking.";
  Reply first = Streamed({line1 + "\n", line2.substr(0, 20), line2.substr(20) + "\n", "Then stretch the master."});
  first.stallAfterBytes = long(StreamBody({line1 + "\n"}).size() - std::string("data: [DONE]\n\n").size());
  first.dripBytes = 16;
  first.dripDelayMilliseconds = 5;
  provider.Enqueue(first, "/v1/chat/completions");
  ASSERT_TRUE(Ask("What does the Ha frame show?"));
  const std::string streamed = "(function(){var s=document.querySelector('.streaming-text');"
                               "return s?s.textContent:'';})()";
  ASSERT_TRUE(Screen().RunUntil([&] { return PageText(streamed).find(line1) != std::string::npos; }, 30000));
  EXPECT_EQ(PageText(streamed).find("Register"), std::string::npos);
  EXPECT_TRUE(W().requestRunning);
  provider.ReleaseStalls();
  ASSERT_TRUE(TurnEnds());
  EXPECT_TRUE(ShowsLast("user", "What does the Ha frame show?")) << LastMessage("user");
  const std::vector<std::string> parts = {line1, "Register the frames with StarAlignment before stacking.",
                                          "Then stretch the master."};
  EXPECT_TRUE(Screen().RunUntil(
    [&] {
      const std::string answer = LastMessage("korrin");
      for (const std::string& part : parts)
        if (answer.find(part) == std::string::npos) return false;
      return true;
    },
    10000))
    << LastMessage("korrin");
  ASSERT_EQ(provider.Requests().size(), 1u);
  EXPECT_NE(provider.Requests()[0].body.find("What does the Ha frame show?"), std::string::npos);

  // The tool link in the answer launches the process, through the page.
  host::ClearLaunches();
  ASSERT_TRUE(Screen().ClickPageElement(Page(), "#qvl-root a[title='StarAlignment']"));
  ASSERT_TRUE(Screen().RunUntil([] { return !host::Launches().empty(); }, 10000));
  EXPECT_EQ(std::string(host::Launches()[0].processId.c_str()), "StarAlignment");
  EXPECT_EQ(host::Launches()[0].kind, host::LaunchKind::Interface);

  // Second turn: cancelled while the answer is still dripping in.
  Reply slow = Streamed({"Partial answer line.\n", std::string(4000, '.')});
  slow.dripBytes = 4;
  slow.dripDelayMilliseconds = 50;
  provider.Enqueue(slow, "/v1/chat/completions");
  ASSERT_TRUE(Ask("And the master?"));
  ASSERT_TRUE(Screen().RunUntil([this] { return W().inFlightAssistant.hasText; }, 30000));
  ASSERT_TRUE(Screen().Click(G().Cancel_PushButton));
  ASSERT_TRUE(TurnEnds());
  EXPECT_TRUE(ShowsLast("system", "Canceled.")) << LastMessage("system");
  EXPECT_EQ(G().Status_Label.Text(), pcl::String("Canceled."));

  // Editing the first turn: its text goes back to the composer; applying
  // the edit replaces everything after it.
  ASSERT_TRUE(Screen().ClickPageElement(Page(), "#qvl-root .msg.role-user .msg-action-btn.edit"));
  ASSERT_TRUE(Screen().RunUntil([this] { return W().rewriteSession.active; }, 10000));
  EXPECT_EQ(G().Composer_CodeEditor.Text(), pcl::String("What does the Ha frame show?"));
  provider.Enqueue(Streamed({"An edited answer.\n"}), "/v1/chat/completions");
  ASSERT_TRUE(Ask("What does the Ha frame show, briefly?", "Apply Edit"));
  ASSERT_TRUE(TurnEnds());
  EXPECT_EQ(MessageCount("user"), 1);
  EXPECT_TRUE(ShowsLast("user", "What does the Ha frame show, briefly?")) << LastMessage("user");
  EXPECT_TRUE(ShowsLast("korrin", "An edited answer.")) << LastMessage("korrin");
  EXPECT_EQ(MessageCount("system"), 0);

  // Export Chat writes the conversation where the (scripted) dialog says.
  const std::string exported = configDir + "/chat.md";
  host::ScriptFileDialogAnswers({host::ChooseFile(pcl::String::UTF8ToUTF16(exported))});
  ASSERT_TRUE(Screen().Click(*Screen().FindControls(W(), "Export Chat").at(0)));
  std::ifstream file(exported);
  std::stringstream markdown;
  markdown << file.rdbuf();
  EXPECT_NE(markdown.str().find("What does the Ha frame show, briefly?"), std::string::npos);
  EXPECT_NE(markdown.str().find("An edited answer."), std::string::npos);

  // Nothing the pages did was refused, and no script of theirs failed.
  const host::qt::PageGuardRecord guard = Screen().GuardRecord();
  EXPECT_TRUE(guard.blockedRequests.empty());
  EXPECT_TRUE(guard.refusedNavigations.empty());
  EXPECT_TRUE(guard.consoleErrors.empty()) << guard.consoleErrors.front();

  // The final window, kept in the build folder for a person to look at.
  const std::string screenshot = std::string(QVL_BINARY_DIR) + "/window-e2e-screenshot.png";
  ASSERT_TRUE(Screen().SaveScreenshot(W(), screenshot));
  EXPECT_GT(std::filesystem::file_size(screenshot), 10000u);
}

// On a busy machine the page's load events come late, and the window may
// have handed the view its next document by then (the rebuild at a turn's
// end). After every answer, once the page has settled, its actions are on.
// The delays are of the order of a turn, so that an event of the page of
// Send often falls in the moment the turn's final page is loading.
TEST_F(ChatWindowOnScreenTest, ThePagesActionsAreOnAfterEachAnswerWhileLoadEventsComeLate) {
  Screen().DelayLoadEvents(400, 1200);
  const std::string actionsOn =
    "String(window.__qvlActionsEnabled === true && window.__qvlTranscriptActionsEnabled === true)";
  const int turns = 6;
  for (int turn = 1; turn <= turns; ++turn) {
    SCOPED_TRACE("turn " + std::to_string(turn));
    const std::string answer = "Answer number " + std::to_string(turn) + ".";
    // Streamed over about a second, as a provider does: the page of Send
    // has loaded by the end, and its load event may still be on its way.
    Reply reply = Streamed({"Answer number ", std::to_string(turn) + ".\n"});
    reply.dripBytes = 16;
    reply.dripDelayMilliseconds = 100;
    provider.Enqueue(reply, "/v1/chat/completions");
    ASSERT_TRUE(Ask("Question number " + std::to_string(turn) + "?"));
    ASSERT_TRUE(TurnEnds());
    // Every load event on its way is due by now: delivered, or dropped as
    // one of a page replaced since.
    ASSERT_TRUE(Screen().WaitForPage(Page(), 60000));
    EXPECT_TRUE(ShowsLast("korrin", answer)) << LastMessage("korrin");
    ASSERT_TRUE(Screen().RunUntil([&] { return PageText(actionsOn) == "true"; }, 60000))
        << "actions " << PageText("String(window.__qvlActionsEnabled)") << ", transcript actions "
        << PageText("String(window.__qvlTranscriptActionsEnabled)");
  }
  EXPECT_EQ(MessageCount("user"), turns);
}

TEST_F(ChatWindowOnScreenTest, AHostileAnswerRunsNoScriptAndLoadsNothing) {
  const std::string remote = provider.Url("/remote");
  const std::vector<std::string> lines = {
      "Plain <script>window.__qvlPwned = 'script'</script> words.",
      "<img src='" + remote + "/img.png' onerror=\"window.__qvlPwned = 'onerror'\">",
      "<svg onload=\"window.__qvlPwned = 'svg'\"></svg> <iframe src='" + remote + "/frame'></iframe>",
      "![remote image](" + remote + "/md.png) and [a javascript link](javascript:window.__qvlPwned='link')",
      "<a href='" + remote + "/a' onclick=\"window.__qvlPwned = 'onclick'\">raw link</a> [web](https://example.org/docs)",
      "<style>body{background:url(" + remote + "/bg.png)}</style> <link rel='stylesheet' href='" + remote + "/s.css'>",
  };
  std::vector<std::string> pieces;
  for (const std::string& line : lines) pieces.push_back(line + "\n");
  provider.Enqueue(Streamed(pieces), "/v1/chat/completions");
  ASSERT_TRUE(Ask("Describe the image."));
  ASSERT_TRUE(TurnEnds());

  EXPECT_TRUE(Screen().RunUntil(
    [&] { return LastMessage("korrin").find("Plain <script>window.__qvlPwned = 'script'</script> words.") !=
                 std::string::npos; },
    10000))
    << LastMessage("korrin");
  // Every link the answer shows, clicked as a person would: web links go to
  // the system browser, nothing runs, nothing loads, the page stays.
  const int links = std::atoi(
    PageText("(function(){var m=document.querySelectorAll('#qvl-root .msg.role-korrin');var a=m[m.length-1]"
             ".querySelectorAll('a');for(var i=0;i<a.length;++i)a[i].setAttribute('data-probe',String(i));"
             "return String(a.length);})()")
      .c_str());
  for (int i = 0; i < links; ++i) {
    ASSERT_TRUE(Screen().ClickPageElement(Page(), pcl::String::UTF8ToUTF16("[data-probe='" + std::to_string(i) + "']")));
    // A round trip to the page: the click has been handled when it answers.
    ASSERT_EQ(PageText("'settled'"), "settled");
  }
  EXPECT_EQ(PageText("typeof window.__qvlPwned"), "undefined");
  EXPECT_EQ(PageText("location.protocol"), "quorvel:");
  // Only the answer's ordinary web links, in the system browser.
  for (const std::string& url : opened) EXPECT_TRUE(url == remote + "/md.png" || url == "https://example.org/docs") << url;
  EXPECT_EQ(provider.Requests().size(), 1u);  // the question, nothing else
  const host::qt::PageGuardRecord guard = Screen().GuardRecord();
  EXPECT_TRUE(guard.blockedRequests.empty()) << guard.blockedRequests.front();
  EXPECT_TRUE(guard.consoleErrors.empty()) << guard.consoleErrors.front();
}

TEST_F(ChatWindowOnScreenTest, ClosingTheWindowDuringATurnEndsCleanly) {
  Reply slow = Streamed({"Streaming...\n", std::string(4000, '.')});
  slow.dripBytes = 4;
  slow.dripDelayMilliseconds = 50;
  provider.Enqueue(slow, "/v1/chat/completions");
  ASSERT_TRUE(Ask("A long question"));
  ASSERT_TRUE(Screen().RunUntil([this] { return W().inFlightAssistant.hasText; }, 30000));

  Screen().CloseWindow(W());
  EXPECT_FALSE(Screen().IsWindowOpen(W()));
  // The host unloads the module when its window program ends: the window's
  // teardown stops the turn, and no timer or page event of it runs later.
  host::UninstallModule();
  EXPECT_EQ(pcl::TheQuorvelInterface, nullptr);
  Screen().RunFor(500);
}

} // namespace
} // namespace qvltest
