// debug-bundle: the chat window's debug bundle exported to a folder, as the
// Export Debug Bundle button does it. With --question, one chat turn runs
// through the window first; its answer is in the bundle and, as it streams
// in, on standard error. The save dialog is answered with the path given;
// the window names the folder after it and the snapshot time
// ("<path>-<time>.quorvel-debug"). The window's status goes to standard
// error; standard output holds the folder alone, so that a script can take
// it (on one line: a line feed or tab in it is written as "\x0a" or "\x09").
//
//   debug-bundle [--question <text>] <path>
#include <stdexcept>
#include <string>

#include <host/FileDialogs.h>
#include <pcl/File.h>

#include "Commands.h"
#include "HostSession.h"
#include "KeyBlanking.h"
#include "TerminalText.h"
#include "WindowSession.h"
#include "WindowTurn.h"

int RunDebugBundleCommand(HostSession& session, const CommandArguments& arguments) {
  WindowTurnOptions turn;
  turn.answerOut = stderr;
  std::string path;
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] == "--question" && i + 1 < arguments.size())
      turn.question = arguments[++i];
    else if (arguments[i].rfind("--", 0) != 0 && path.empty())
      path = arguments[i];
    else
      throw std::runtime_error("debug-bundle: unexpected argument " + arguments[i] +
                               " (usage: debug-bundle [--question <text>] <path>)");
  }
  if (path.empty()) throw std::runtime_error("debug-bundle needs the path to export to");
  const pcl::String chosen = pcl::File::FullPath(pcl::String::UTF8ToUTF16(path));

  WindowSession window(session, false);
  window.Open();
  if (!turn.question.empty() && RunWindowTurn(window, turn, session.Options().timeoutSeconds) != 0)
    throw std::runtime_error("the turn failed; no debug bundle was exported");

  host::ClearFileDialogs();
  host::ScriptFileDialogAnswers({host::ChooseFile(chosen)});
  window.Click(window.Gui().ExportDebugBundle_PushButton, "Export Debug Bundle");
  const bool asked = !host::ShownFileDialogs().empty();
  host::ClearFileDialogs();
  const std::string status = WithoutKeys(window.Gui().Status_Label.Text(), window.Window().settings);
  if (!asked) throw std::runtime_error("the window had nothing to export (no transcript and no turn)");
  // The status names the folder, which may hold any character of the path.
  PrintTerminal(stderr, "%s\n", TerminalLine(status).c_str());

  const std::string exported = "Debug bundle exported to ";
  if (status.rfind(exported, 0) != 0) return 1;
  // The window names the folder in its status; it lies beside the chosen path.
  const std::string folder = pcl::File::ExtractDirectory(chosen).ToStdString() + "/" + status.substr(exported.size());
  PrintTerminal(stdout, "%s\n", TerminalLine(folder).c_str());
  return 0;
}
