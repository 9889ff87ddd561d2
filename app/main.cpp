// quorvel-host: a headless host for the Quorvel module.
//
//   quorvel-host [options] [command [arguments...]]
//
// Options come before the command; see Usage() below.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include <host/ConsoleControl.h>
#include <pcl/Exception.h>

#include "Commands.h"
#include "ConsoleOutput.h"
#include "HostSession.h"
#include "TerminalText.h"
#include "TurnWatch.h"

namespace {

// Usage lists the commands in this order, and FindCommand returns the first entry whose name
// matches. The run and execute entries carry a trailing true, which matches the usage note that
// their console lines go to standard output. Without QVL_WITH_WINDOW the window entry does not
// exist, so neither Usage nor FindCommand knows that name.
const HostCommand commands[] = {
    {"info", "", "load the module and report what the host sees (the default)", RunInfoCommand},
    {"run", "[--interface] [--help] [<view_id>...]", "run the process's command line", RunProcessCommandLine, true},
    {"execute", "[<view_id>...]", "execute a new instance globally, or on each view", RunExecuteCommand, true},
    {"settings", "", "load the module's settings and show them (never the API key)", RunSettingsCommand},
    {"collectors", "[<view_id>...]", "print each collector's snapshot lines for the open images", RunCollectorsCommand},
    {"snapshot", "[--workspace] [--budget <n>] [--report] [<view_id>]",
     "print the packed snapshot of a view (default: the active one) or of the workspace", RunSnapshotCommand},
    {"models", "[--cached | --refresh]", "list the configured provider's models (a cached list while it is fresh)",
     RunModelsCommand},
    {"test-connection", "", "send the configured provider a one-word test request", RunTestConnectionCommand},
    {"chat", "[--workspace] [--no-stream] <question>",
     "ask one question through the chat window (typed into its composer, sent with Send); the answer\n"
     "      goes to standard output as it streams in, the window's final status to standard error",
     RunChatCommand},
    {"window-headless", "[--transcript-out <file>]",
     "open the chat window in memory, show its life on standard error and write its transcript page",
     RunWindowHeadlessCommand},
    {"panel", "<action>...",
     "drive the window's settings panel; actions run in order, e.g. panel set endpoint URL set model M save:\n"
     "      show | set <field> <value> | set api-key --stdin | test | fetch-models | save\n"
     "      | reset defaults|template|prompt --yes   (a set is kept only by a later save;\n"
     "      fields: provider endpoint model temperature temperature-override vision vision-max-pixels\n"
     "      image-limit history-snapshot history-steps rich-formatting streaming template system-prompt)",
     RunPanelCommand},
    {"debug-bundle", "[--question <text>] <path>",
     "export the window's debug bundle (its save dialog answered with the path; the folder is\n"
     "      <path>-<snapshot time>.quorvel-debug, printed alone on standard output), after one turn\n"
     "      with the question if given (its answer in the bundle and on standard error)",
     RunDebugBundleCommand},
#ifdef QVL_WITH_WINDOW
    {"window", "[--open <file.fits>]... [--script <file>] [--screenshot <file.png>]",
     "the chat window on the desktop (QT_QPA_PLATFORM=offscreen without one); with a script or a screenshot, "
     "a scripted sequence and a picture of the window",
     RunWindowCommand},
#endif
};

void Usage(FILE* out) {
  std::fprintf(out,
               "Usage: quorvel-host [options] [command [arguments...]]\n"
               "\nOptions:\n"
               "  --module <path>      the module file (default: Quorvel-pxm.so next to this program)\n"
               "  --config-dir <dir>   the host's configuration folder (default: $XDG_CONFIG_HOME/quorvel-host\n"
               "                       or ~/.config/quorvel-host); settings are kept in settings.json there\n"
               "  --open <file.fits>   open a FITS file as an image window before the command (repeatable;\n"
               "                       the last one opened is the active window; one that cannot be opened\n"
               "                       is reported and skipped, and the status is then 1)\n"
               "  --install-mode <n>   installation mode passed to the module (default 0, full)\n"
               "  --timeout <seconds>  stop a provider request (models, test-connection, chat) that has not\n"
               "                       finished this many seconds after it was sent; Ctrl-C stops it at any time\n"
               "  --debug-ui           show the chat window's UI log lines on standard error from its launch\n"
               "                       on (chat, window, window-headless, panel, debug-bundle)\n"
               "  --help               this text\n"
               "\nResults go to standard output; notes, console lines and errors to standard error (the\n"
               "console's notes and plain lines to standard output for run and execute, whose result they are).\n"
               "\nCommands:\n");
  // An empty synopsis drops the separating space, so info prints as "  info" followed by its
  // summary on an indented line. Summaries that contain "\n      " keep that same indentation on
  // their later lines.
  for (const HostCommand& command : commands)
    std::fprintf(out, "  %s%s%s\n      %s\n", command.name, *command.synopsis ? " " : "", command.synopsis, command.summary);
}

// Exact, case-sensitive comparison over the table; an unknown name gives nullptr.
const HostCommand* FindCommand(const std::string& name) {
  for (const HostCommand& command : commands)
    if (name == command.name) return &command;
  return nullptr;
}

} // namespace

int main(int argc, char** argv) {
  HostOptions options;
  int i = 1;
  // Options are read only before the command. The first argument that does not start with "--"
  // ends the scan, so a "--" flag after the command is passed to the command. A bare "--" matches
  // the prefix and is reported as an unknown option.
  for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
    std::string option = argv[i];
    // Consumes the next argument as the value by advancing `i`, even if it starts with "--":
    // "--module --help" sets the module path to "--help". A missing value exits with status 2.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        PrintTerminal(stderr, "quorvel-host: %s needs a value\n", option.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (option == "--module") {
      options.modulePath = value();
    } else if (option == "--config-dir") {
      options.configDir = value();
    } else if (option == "--open") {
      options.openFiles.push_back(value());
    } else if (option == "--install-mode") {
      std::string text = value();
      char* end = nullptr;
      long mode = std::strtol(text.c_str(), &end, 10);
      // The empty check is needed because strtol leaves `end` at the start of "" and `*end` is
      // then '\0'. The range check keeps the cast to int exact. For example, "3x" is rejected,
      // while "-1" is accepted and passed on.
      if (text.empty() || *end != '\0' || mode < INT_MIN || mode > INT_MAX) {
        std::fprintf(stderr, "quorvel-host: --install-mode needs an integer\n");
        return 2;
      }
      options.installMode = int(mode);
    } else if (option == "--timeout") {
      std::string text = value();
      char* end = nullptr;
      const double seconds = std::strtod(text.c_str(), &end);
      // At most a million seconds (eleven days), so the deadline stays far from overflow.
      if (text.empty() || *end != '\0' || !std::isfinite(seconds) || seconds <= 0 || seconds > 1e6) {
        std::fprintf(stderr, "quorvel-host: --timeout needs a number of seconds greater than 0\n");
        return 2;
      }
      options.timeoutSeconds = seconds;
    } else if (option == "--debug-ui") {
      options.debugUi = true;
    } else if (option == "--help") {
      Usage(stdout);
      return 0;
    } else {
      PrintTerminal(stderr, "quorvel-host: unknown option %s\n\n", option.c_str());
      Usage(stderr);
      return 2;
    }
  }

  // With no command the default is info, which the table always contains, so a null result means i
  // < argc and argv[i] below is valid.
  const HostCommand* command = FindCommand(i < argc ? argv[i] : "info");
  if (command == nullptr) {
    PrintTerminal(stderr, "quorvel-host: unknown command %s\n\n", argv[i]);
    Usage(stderr);
    return 2;
  }
  // When no command was given, i equals argc and min keeps the start at argv + argc, which gives
  // an empty range rather than one past the end.
  CommandArguments arguments(argv + std::min(i + 1, argc), argv + argc);

  PrintConsole(command->consoleIsResult);
  // Errors are reported while the module is still loaded: an exception thrown
  // by the module may need the module file's code to describe itself.
  HostSession session(options);
  // Every path through a catch except TurnStopped leaves this 1. Usage errors never reach here:
  // they returned 2 before the session existed.
  int status = 1;
  try {
    session.PrepareHost();
    status = command->run(session, arguments);
    // Files that could not be opened were reported and skipped; the command
    // ran with the others, and the status still says that something failed.
    if (status == 0 && session.OpenErrors() > 0) status = 1;
  } catch (const TurnStopped& x) {
    // An interrupted stop is printed as a plain line rather than as an error; either way the exit
    // status comes from the exception.
    if (x.interrupted)
      PrintTerminal(stderr, "%s\n", x.what());
    else
      ReportError(x.what());
    status = x.exitStatus;
  } catch (const pcl::Exception& x) {
    ReportError(x.Message().ToStdString());
  } catch (const std::exception& x) {
    ReportError(x.what());
  }
  // Pending console text is ended before standard output is flushed, so it is part of the write
  // that is checked next.
  host::EndPendingConsoleText();
  // A result that did not reach its file (a full disk, a closed pipe) is a failure.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fputs("quorvel-host: cannot write the result to standard output\n", stderr);
    if (status == 0) status = 1;
  }
  return status;
}
