// The offer to adopt the newer built-in system prompt: shown once, after the
// first page is ready, and answered Yes or No.
#include <host/ConsoleControl.h>
#include <host/Faults.h>
#include <host/ModuleControl.h>

#include <pcl/MessageBox.h>
#include <pcl/Settings.h>

#include "SettingsFixture.h"
#include "module/QuorvelSystemPrompt.h"
#include "module/QuorvelSystemPromptStore.h"

// Declared with C linkage so the test can call the module's install entry directly; Reinstall
// passes host::FullInstallation and requires 0.
extern "C" int InstallPixInsightModule(int mode);

namespace {

using namespace settingstest;
using pcl::String;

// Written with no managed metadata, so loading it makes the store record an offer; the tests
// compare the setting, the text box and the file byte for byte against this text.
const std::string kOwnPrompt = "# My own prompt\nAnswer briefly.\n";
// The id named here is the same one the declined test finds stored under
// Quorvel/systemPromptDeclinedDefaultId.
const char* const kAccepted = "Quorvel: Updated the system prompt to system-prompt-v8.6 after confirmation.";
const char* const kDeclined =
  "Quorvel: Kept the existing system prompt. Reset the prompt later to adopt the latest default.";

class PromptUpgrade : public SettingsWindow {
protected:
  // An own prompt file without managed metadata: loading it records an offer.
  void WriteOwnPrompt() { std::ofstream(U8(pcl::QuorvelSystemPromptFilePath())) << kOwnPrompt; }

  // Launch, with UI log lines on the console, and the first page made ready.
  void LaunchAnswering(int answer) {
    // Answers are queued before Launch so the box, once shown, returns this button with no user;
    // Launch itself must not show it, and only settling the page does.
    host::ScriptMessageBoxAnswers({answer});
    Launch();
    // Debug output is switched on before the page settles, so the timer, shown and answered lines
    // reach the Plain console where the accepted test counts them.
    pcl::QuorvelSetDebugEnabled(true);
    ASSERT_TRUE(W().promptUpgradePending);
    EXPECT_TRUE(host::ShownMessageBoxes().empty());  // never during Launch
    SettlePage();
    ASSERT_TRUE(host::ToggleSection(G().Settings_SectionBar));
    Finish();
  }

  // Counts whole-line matches only, so a line printed twice gives 2 and the tests can demand
  // exactly one.
  int Count(host::ConsoleKind kind, const std::string& text) const {
    int n = 0;
    for (const std::string& line : ConsoleTexts(kind)) n += line == text;
    return n;
  }

  // Closes the module and installs it again over the same configuration.
  void Reinstall() {
    // Clearing events between uninstall and install keeps the first window's queued events out of
    // the new one, while settings and the prompt file stay in place.
    host::UninstallModule();
    host::ClearEvents();
    ASSERT_EQ(InstallPixInsightModule(host::FullInstallation), 0);
  }

  // Reads the prompt file on disk, so tests can tell what was stored apart from the in-memory
  // setting and the text box.
  std::string PromptFile() const { return ReadFile(U8(pcl::QuorvelSystemPromptFilePath())); }
};

TEST_F(PromptUpgrade, AcceptedOfferAdoptsTheDefaultAndALaterSaveKeepsIt) {
  WriteOwnPrompt();
  LaunchAnswering(pcl::StdButton::Yes);

  const auto boxes = host::ShownMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(U8(boxes[0].caption), "Upgrade Default System Prompt");
  EXPECT_EQ(U8(boxes[0].text),
            "A newer default system prompt is available.\n\nNew Quorvel releases may depend on the shipped prompt for "
            "the latest features, guidance, and safety behavior.\n\nUpgrade to the latest default now?\n\nChoose No to "
            "keep your current prompt.");
  EXPECT_EQ(boxes[0].icon, pcl::StdIcon::Question);
  EXPECT_EQ(boxes[0].buttons[0], pcl::StdButton::Yes);
  EXPECT_EQ(boxes[0].buttons[1], pcl::StdButton::No);
  EXPECT_EQ(boxes[0].defaultButton, pcl::StdButton::Yes);

  // Answering clears the pending flag, and Yes puts the default text into both the setting and the
  // text box, so the label reports managed default.
  EXPECT_FALSE(W().promptUpgradePending);
  EXPECT_EQ(W().settings.systemPrompt, pcl::DefaultSystemPromptText());
  EXPECT_EQ(G().SystemPrompt_TextBox.Text(), pcl::DefaultSystemPromptText());
  EXPECT_EQ(U8(G().Version_Label.Text()), "Installed version: 1.3.0 | Prompt: managed default");
  EXPECT_EQ(Count(host::ConsoleKind::Note, kAccepted), 1);
  for (const char* line : {"[Quorvel/ui] Prompt upgrade timer fired", "[Quorvel/ui] Prompt upgrade offer shown",
                           "[Quorvel/ui] Prompt upgrade offer accepted"})
    EXPECT_EQ(Count(host::ConsoleKind::Plain, line), 1) << line;

  // Save then writes the adopted default to the file, and the store's state label agrees with the
  // version label.
  ASSERT_TRUE(host::Click(G().Save_PushButton));
  EXPECT_EQ(PromptFile(), U8(pcl::DefaultSystemPromptText()));
  EXPECT_EQ(pcl::GetSystemPromptStateLabel(), String("managed default"));

  // Later pages do not ask again.
  W().RebuildTranscriptDocumentFromModel();
  // Settling a rebuilt page again must not reopen the box, so the count stays at the one from
  // launch.
  SettlePage();
  EXPECT_EQ(host::ShownMessageBoxes().size(), 1u);
}

TEST_F(PromptUpgrade, DeclinedOfferKeepsThePromptAndIsNotRepeated) {
  WriteOwnPrompt();
  LaunchAnswering(pcl::StdButton::No);

  ASSERT_EQ(host::ShownMessageBoxes().size(), 1u);
  EXPECT_FALSE(W().promptUpgradePending);
  EXPECT_EQ(U8(W().settings.systemPrompt), kOwnPrompt);
  EXPECT_EQ(U8(G().Version_Label.Text()), "Installed version: 1.3.0 | Prompt: custom");
  EXPECT_EQ(Count(host::ConsoleKind::Note, kDeclined), 1);
  EXPECT_EQ(Count(host::ConsoleKind::Plain, "[Quorvel/ui] Prompt upgrade offer declined"), 1);
  String declined;
  // No records the declined default id in settings; the relaunch below reads it and makes no new
  // offer.
  ASSERT_TRUE(pcl::Settings::Read("Quorvel/systemPromptDeclinedDefaultId", declined));
  EXPECT_EQ(U8(declined), "system-prompt-v8.6");

  ASSERT_TRUE(host::Click(G().Save_PushButton));
  EXPECT_EQ(PromptFile(), kOwnPrompt);

  // A new window over the same configuration does not offer it again.
  host::ClearMessageBoxes();
  Reinstall();
  LaunchReady();
  EXPECT_FALSE(W().promptUpgradePending);
  EXPECT_TRUE(host::ShownMessageBoxes().empty());
}

TEST_F(PromptUpgrade, OfferWaitsForAReadyPageOfTheCurrentGeneration) {
  WriteOwnPrompt();
  // With automatic load-finished off the page never becomes ready, so a second of pumping leaves
  // the offer pending and shows nothing.
  host::SetAutomaticLoadFinished(false);
  Launch();
  host::Pump(1000);
  EXPECT_TRUE(host::ShownMessageBoxes().empty());
  EXPECT_TRUE(W().promptUpgradePending);

  // The timer running out while the page is not ready does nothing.
  W().e_PromptUpgradeTimer(*W().promptUpgradeTimer);
  EXPECT_TRUE(host::ShownMessageBoxes().empty());
  EXPECT_TRUE(W().promptUpgradePending);

  // The answer is queued before the load-finished event is posted, since the box appears during
  // the following pump.
  host::ScriptMessageBoxAnswers({pcl::StdButton::No});
  host::PostLoadFinished(G().Transcript_WebView, true);
  host::Pump(1000);
  EXPECT_EQ(host::ShownMessageBoxes().size(), 1u);
}

TEST_F(PromptUpgrade, NoOfferShowsNothing) {
  LaunchReady();
  EXPECT_FALSE(W().promptUpgradePending);
  // Forces the flag while the store holds no offer; the timer handler must clear it and show
  // nothing.
  W().promptUpgradePending = true;  // sampled before the store forgot its offer
  W().e_PromptUpgradeTimer(*W().promptUpgradeTimer);
  EXPECT_FALSE(W().promptUpgradePending);
  W().MaybeOfferSystemPromptUpgrade();
  EXPECT_TRUE(host::ShownMessageBoxes().empty());
  EXPECT_EQ(Count(host::ConsoleKind::Note, kAccepted) + Count(host::ConsoleKind::Note, kDeclined), 0);
  EXPECT_EQ(U8(G().Version_Label.Text()), "Installed version: 1.3.0 | Prompt: managed default");
}

TEST_F(PromptUpgrade, AcceptedOfferThatCannotBeStoredSaysSo) {
  WriteOwnPrompt();
  host::ScriptMessageBoxAnswers({pcl::StdButton::Yes});
  Launch();
  // The fault is injected after Launch and before the page settles, so it is in place when Yes is
  // answered.
  host::InjectFault("File::CreateNewFile", "disk full", 0, -1);
  host::Pump(500);  // page ready, then the offer's single-shot timer
  host::ClearFaults();

  ASSERT_EQ(host::ShownMessageBoxes().size(), 1u);
  // The failure shows as a Warning carrying the fault's message, no accepted note is written, and
  // the setting, the file and the text box all keep the own prompt.
  EXPECT_EQ(Count(host::ConsoleKind::Warning, "Quorvel: Failed to update the system prompt: disk full"), 1);
  EXPECT_EQ(Count(host::ConsoleKind::Note, kAccepted), 0);
  EXPECT_EQ(U8(W().settings.systemPrompt), kOwnPrompt);
  EXPECT_EQ(PromptFile(), kOwnPrompt);
  EXPECT_EQ(U8(G().SystemPrompt_TextBox.Text()), kOwnPrompt);
}

} // namespace
