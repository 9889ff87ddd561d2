// The offer to adopt a newer built-in system prompt: presented once, after
// the window's current transcript page has become ready.
#include <pcl/Console.h>
#include <pcl/Exception.h>
#include <pcl/MessageBox.h>

#include "interface/QuorvelGUIData.h"
#include "interface/QuorvelInterface.h"
#include "interface/QuorvelTextBoxMarkup.h"
#include "interface/QuorvelUILog.h"
#include "module/QuorvelSystemPrompt.h"
#include "module/QuorvelSystemPromptStore.h"

namespace pcl {

void QuorvelInterface::e_PromptUpgradeTimer(Timer&) {
  if (GUI == nullptr || !promptUpgradePending) return;
  if (transcriptGeneration == 0 || transcriptReadyGeneration != transcriptGeneration) return;
  promptUpgradePending = HasPendingSystemPromptUpgradeOffer();
  if (!promptUpgradePending) return;
  UILog("Prompt upgrade timer fired");
  MaybeOfferSystemPromptUpgrade();
}

void QuorvelInterface::MaybeOfferSystemPromptUpgrade() {
  String offerId;
  if (!TakePendingSystemPromptUpgradeOffer(offerId)) return;
  promptUpgradePending = false;
  UILog("Prompt upgrade offer shown");

  MessageBox box("A newer default system prompt is available.\n\n"
                 "New Quorvel releases may depend on the shipped prompt for the latest features, guidance, and "
                 "safety behavior.\n\n"
                 "Upgrade to the latest default now?\n\n"
                 "Choose No to keep your current prompt.",
                 "Upgrade Default System Prompt", StdIcon::Question, StdButton::Yes, StdButton::No,
                 StdButton::NoButton, StdButton::Yes);
  Console console;
  if (box.Execute() == StdButton::Yes) {
    // A store that cannot be written must not end the GUI loop, and the
    // console must not claim an update that did not happen.
    try {
      SaveSystemPrompt(DefaultSystemPromptText());
      settings.systemPrompt = LoadSystemPromptWithMigration();
    } catch (const Exception& x) {
      RefreshInstalledVersionLabel();
      console.WarningLn("Quorvel: Failed to update the system prompt: " + x.Message());
      UILog("Prompt upgrade offer accepted but not applied");
      return;
    }
    // Save reads the prompt box: it must show the adopted prompt, or the next
    // Save would store the old one again.
    if (GUI != nullptr) GUI->SystemPrompt_TextBox.SetText(VerbatimTextBoxMarkup(settings.systemPrompt));
    RefreshInstalledVersionLabel();
    console.NoteLn(String("Quorvel: Updated the system prompt to ") + kDefaultSystemPromptId + " after confirmation.");
    UILog("Prompt upgrade offer accepted");
  } else {
    try {
      DeclineSystemPromptUpgradeOffer(offerId);
    } catch (const Exception& x) {
      // The refusal is not remembered, so the next start offers it again.
      console.WarningLn("Quorvel: Failed to record the declined system prompt upgrade: " + x.Message());
    }
    RefreshInstalledVersionLabel();
    console.NoteLn("Quorvel: Kept the existing system prompt. Reset the prompt later to adopt the latest default.");
    UILog("Prompt upgrade offer declined");
  }
}

} // namespace pcl
