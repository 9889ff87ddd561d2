// window-headless: the chat window opened in memory, as the host opens it.
// Its life (status label, and UI log lines with --debug-ui) goes to standard
// error; with --transcript-out the transcript page it shows is written to
// the file.
//
//   window-headless [--transcript-out <file>]
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>

#include "Commands.h"
#include "HostSession.h"
#include "TerminalText.h"
#include "WindowSession.h"

int RunWindowHeadlessCommand(HostSession& session, const CommandArguments& arguments) {
  std::string transcriptOut;
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] == "--transcript-out" && i + 1 < arguments.size())
      transcriptOut = arguments[++i];
    else
      throw std::runtime_error("window-headless: unexpected argument " + arguments[i] +
                               " (usage: window-headless [--transcript-out <file>])");
  }
  WindowSession window(session, true);
  window.Open();
  PrintTerminal(stderr, "The chat window is open; %zu transcript rows.\n", window.Window().transcript.size());
  if (!transcriptOut.empty()) {
    const std::string html = window.Gui().Transcript_WebView.HTML().ToStdString();
    std::ofstream out(transcriptOut, std::ios::binary | std::ios::trunc);
    out << html;
    out.close();
    if (!out) throw std::runtime_error("cannot write the transcript page to " + transcriptOut);
    PrintTerminal(stderr, "Wrote the transcript page to %s (%zu bytes).\n", transcriptOut.c_str(), html.size());
  }
  return 0;
}
