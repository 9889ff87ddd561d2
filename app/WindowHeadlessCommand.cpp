// window-headless: the chat window opened in memory, as the host opens it.
// Its life (status label, and UI log lines with --debug-ui) goes to standard
// error; with --transcript-out the transcript page it shows is written to
// the file.
//
//   window-headless [--transcript-out <file>]
#include <cstdio>
#include <stdexcept>
#include <string>

#include <pcl/Exception.h>
#include <pcl/String.h>

#include "module/QuorvelReplaceFile.h"

#include "Commands.h"
#include "HostSession.h"
#include "TerminalText.h"
#include "WindowSession.h"

namespace {

// Through a new temporary file beside the target and a rename, as the module
// writes its exports: a write that fails (a full disk) leaves an earlier file
// as it was, and a symbolic link at the path is replaced, not followed. The
// page gets the usual permissions of a new file (0666 less the umask).
void WritePage(const std::string& path, const std::string& html) {
  try {
    pcl::QuorvelReplaceFile(pcl::String::UTF8ToUTF16(path), pcl::IsoString(html), pcl::QuorvelUserDocumentMode());
  } catch (const pcl::Error& e) {
    throw std::runtime_error("cannot write the transcript page: " + e.Message().ToStdString());
  }
}

} // namespace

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
    WritePage(transcriptOut, html);
    PrintTerminal(stderr, "Wrote the transcript page to %s (%zu bytes).\n", TerminalLine(transcriptOut).c_str(),
                  html.size());
  }
  return 0;
}
