#include "WindowTurn.h"

#include <cstdint>
#include <cstdio>
#include <stdexcept>

#include <host/GuiDriver.h>
#include <host/NetworkControl.h>

#include "ConfigTaskRunner.h"
#include "KeyBlanking.h"
#include "TerminalText.h"
#include "TurnWatch.h"
#include "WindowSession.h"

namespace {

// How long the window may take to wind a canceled request down.
constexpr long kCancelLimitMilliseconds = 30000;

// The newest row of the role added since the turn started (ids grow).
const pcl::QuorvelInterface::TranscriptEntry* NewRow(const pcl::QuorvelInterface& w, const char* role,
                                                    pcl::uint32 firstId) {
  for (auto row = w.transcript.rbegin(); row != w.transcript.rend(); ++row)
    if (row->id >= firstId && row->role == pcl::String(role)) return &*row;
  return nullptr;
}

bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// The rows the turn added other than the user's question and the answer
// (which standard output holds): the error row and the notices, in order.
void PrintNotices(const pcl::QuorvelInterface& w, pcl::uint32 firstId) {
  for (const pcl::QuorvelInterface::TranscriptEntry& row : w.transcript)
    if (row.id >= firstId && row.role != pcl::String("user") && row.role != pcl::String("korrin"))
      PrintTerminal(stderr, "%s\n", WithoutKeys(row.text, w.settings).c_str());
}

} // namespace

int RunWindowTurn(WindowSession& window, const WindowTurnOptions& options, double timeoutSeconds) {
  pcl::QuorvelInterface& w = window.Window();
  pcl::QuorvelInterface::GUIData& gui = window.Gui();
  FILE* const answerOut = options.answerOut;

  if (w.workspaceModeEnabled != options.workspace)
    window.Click(gui.WorkspaceMode_ToolButton, "the workspace mode button");
  if (gui.Streaming_CheckBox.IsChecked() != options.streaming)
    window.ClickSettings(gui.Streaming_CheckBox, "the streaming check box");
  if (!host::Type(gui.Composer_CodeEditor, pcl::String::UTF8ToUTF16(options.question)))
    throw std::runtime_error("the window did not take the question");
  if (DebugKeyInEffect()) std::fprintf(stderr, "Using the API key from QVL_DEBUG_OAI_KEY.\n");

  const pcl::uint32 firstId = w.nextTranscriptEntryId;
  std::string printed;
  // Only the part beyond what is already on the terminal is printed.
  auto printBeyond = [&](const std::string& text) {
    if (text.size() > printed.size() && StartsWith(text, printed)) {
      WriteTerminal(answerOut, text.substr(printed.size()));
      printed = text;
    }
  };
  auto printGrowth = [&] {
    if (w.inFlightAssistant.active) printBeyond(w.inFlightAssistant.fullText.ToStdString());
  };

  // The window keeps Send disabled until a provider is configured.
  if (!gui.Send_PushButton.IsEffectivelyEnabled())
    throw std::runtime_error("the window's Send button is disabled: configure the provider (endpoint, model and, "
                             "if required, API key) first, e.g. with quorvel-host panel");
  TurnWatch watch(timeoutSeconds);
  // Send builds the context before the request leaves; the timeout counts
  // from the request's transfer on.
  const std::uint64_t transfersBefore = host::NetworkTransfersStarted();
  window.Click(gui.Send_PushButton, "Send");
  auto step = [&] {
    if (host::NetworkTransfersStarted() != transfersBefore) watch.StartClock();
    printGrowth();
  };
  const TurnWatch::Stop stop = window.PumpUntil([&] { return !w.requestRunning; }, &watch, step);
  if (stop != TurnWatch::Stop::None) {
    if (w.requestRunning) {
      window.Click(gui.Cancel_PushButton, "Cancel");
      window.PumpUntil([&] { return !w.requestRunning; }, nullptr, {}, kCancelLimitMilliseconds);
    }
    // The window keeps the text that arrived before the cancel; what of it
    // is not on the terminal yet follows.
    if (const auto* partial = NewRow(w, "korrin", firstId)) printBeyond(partial->text.ToStdString());
    // What streamed in stays printed, on a line of its own.
    if (!printed.empty() && printed.back() != '\n') std::fputs("\n", answerOut);
    std::fflush(answerOut);
    throw TurnStopped(stop, watch.TimeoutSeconds());
  }

  const std::string status = window.Status();
  const bool failed = StartsWith(status, "Request failed") || StartsWith(status, "Unable to start chat request");
  const pcl::QuorvelInterface::TranscriptEntry* answer = failed ? nullptr : NewRow(w, "korrin", firstId);
  if (answer != nullptr) {
    const std::string text = answer->text.ToStdString();
    if (StartsWith(text, printed)) {
      WriteTerminal(answerOut, text.substr(printed.size()));
    } else {
      std::fprintf(stderr, "\nThe final answer differs from the streamed text; the final answer follows.\n");
      std::fputs("\n", answerOut);
      WriteTerminal(answerOut, text);
    }
    if (!text.empty() && text.back() != '\n') std::fputs("\n", answerOut);
  } else if (!printed.empty() && printed.back() != '\n') {
    std::fputs("\n", answerOut);
  }
  std::fflush(answerOut);

  PrintNotices(w, firstId);
  PrintTerminal(stderr, "%s\n", WithoutKeys(pcl::String::UTF8ToUTF16(status), w.settings).c_str());
  // A Send that started nothing (no question, no provider configured) is no answer either.
  return failed || answer == nullptr ? 1 : 0;
}
