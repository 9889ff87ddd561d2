// chat: one chat turn from the terminal, through the chat window. The window
// is opened in memory (the files given with --open are its images), the
// question is typed into its composer, workspace mode and streaming are set
// with their controls and Send is clicked; the window then builds the
// context, runs the request and shows the answer, and this command prints
// the answer on standard output as it grows, and on standard error the
// window's notices for the turn (a stream cut short, a provider error after
// some text) and its final status. A failed turn ends with the error and
// status 1. Ctrl-C, or the --timeout limit, clicks Cancel: the text that
// arrived stays printed, and the command reports "Canceled." (status 130) or
// the timeout (status 1).
//
//   chat [--workspace] [--no-stream] <question...>
#include <stdexcept>
#include <string>

#include <pcl/String.h>

#include "Commands.h"
#include "HostSession.h"
#include "WindowSession.h"
#include "WindowTurn.h"

namespace {

WindowTurnOptions ParseOptions(const CommandArguments& arguments) {
  WindowTurnOptions options;
  for (const std::string& a : arguments) {
    if (a == "--workspace") {
      options.workspace = true;
    } else if (a == "--no-stream") {
      options.streaming = false;
    } else if (a.rfind("--", 0) == 0) {
      throw std::runtime_error("chat: unknown option " + a);
    } else {
      // Unquoted words make one question.
      if (!options.question.empty()) options.question += ' ';
      options.question += a;
    }
  }
  if (pcl::String::UTF8ToUTF16(options.question).Trimmed().IsEmpty())
    throw std::runtime_error("chat needs a question, e.g. quorvel-host chat \"What should I do next?\"");
  return options;
}

} // namespace

int RunChatCommand(HostSession& session, const CommandArguments& arguments) {
  const WindowTurnOptions options = ParseOptions(arguments);
  WindowSession window(session, false);
  window.Open();
  return RunWindowTurn(window, options, session.Options().timeoutSeconds);
}
