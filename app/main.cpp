// quorvel-host: a headless host for the Quorvel module.
//
//   quorvel-host [options] [command [arguments...]]
//
// Options come before the command; see Usage() below.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include <host/ConsoleControl.h>
#include <pcl/Console.h>
#include <pcl/Exception.h>

#include "Commands.h"
#include "HostSession.h"

namespace {

const HostCommand commands[] = {
    {"info", "", "load the module and report what the host sees (the default)", RunInfoCommand},
    {"run", "[--interface] [--help] [<view_id>...]", "run the process's command line", RunProcessCommandLine},
    {"execute", "[<view_id>...]", "execute a new instance globally, or on each view", RunExecuteCommand},
    {"settings", "", "load the module's settings and show them (never the API key)", RunSettingsCommand},
    {"collectors", "[<view_id>...]", "print each collector's snapshot lines for the open images", RunCollectorsCommand},
    {"snapshot", "[--workspace] [--budget <n>] [--report] [<view_id>]",
     "print the packed snapshot of a view (default: the active one) or of the workspace", RunSnapshotCommand},
    {"models", "[--cached | --refresh]", "list the configured provider's models (a cached list while it is fresh)",
     RunModelsCommand},
    {"test-connection", "", "send the configured provider a one-word test request", RunTestConnectionCommand},
    {"chat", "[--workspace] [--no-stream] <question>",
     "ask the configured provider one question with the snapshot of the active image (or the workspace)",
     RunChatCommand},
};

void Usage(FILE* out) {
  std::fprintf(out,
               "Usage: quorvel-host [options] [command [arguments...]]\n"
               "\nOptions:\n"
               "  --module <path>      the module file (default: Quorvel-pxm.so next to this program)\n"
               "  --config-dir <dir>   the host's configuration folder (default: $XDG_CONFIG_HOME/quorvel-host\n"
               "                       or ~/.config/quorvel-host); settings are kept in settings.json there\n"
               "  --open <file.fits>   open a FITS file as an image window before the command (repeatable;\n"
               "                       the last one opened is the active window)\n"
               "  --install-mode <n>   installation mode passed to the module (default 0, full)\n"
               "  --help               this text\n"
               "\nCommands:\n");
  for (const HostCommand& command : commands)
    std::fprintf(out, "  %s%s%s\n      %s\n", command.name, *command.synopsis ? " " : "", command.synopsis, command.summary);
}

const HostCommand* FindCommand(const std::string& name) {
  for (const HostCommand& command : commands)
    if (name == command.name) return &command;
  return nullptr;
}

// The host reports a failed operation on its console.
void ReportError(const pcl::String& message) {
  try {
    pcl::Console().CriticalLn(message);
  } catch (...) {
    std::fprintf(stderr, "quorvel-host: %s\n", message.ToStdString().c_str());
  }
}

} // namespace

int main(int argc, char** argv) {
  HostOptions options;
  int i = 1;
  for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
    std::string option = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "quorvel-host: %s needs a value\n", option.c_str());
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
      if (text.empty() || *end != '\0' || mode < INT_MIN || mode > INT_MAX) {
        std::fprintf(stderr, "quorvel-host: --install-mode needs an integer\n");
        return 2;
      }
      options.installMode = int(mode);
    } else if (option == "--help") {
      Usage(stdout);
      return 0;
    } else {
      std::fprintf(stderr, "quorvel-host: unknown option %s\n\n", option.c_str());
      Usage(stderr);
      return 2;
    }
  }

  const HostCommand* command = FindCommand(i < argc ? argv[i] : "info");
  if (command == nullptr) {
    std::fprintf(stderr, "quorvel-host: unknown command %s\n\n", argv[i]);
    Usage(stderr);
    return 2;
  }
  CommandArguments arguments(argv + std::min(i + 1, argc), argv + argc);

  // Errors are reported while the module is still loaded: an exception thrown
  // by the module may need the module file's code to describe itself.
  HostSession session(options);
  int status = 1;
  try {
    session.PrepareHost();
    status = command->run(session, arguments);
  } catch (const pcl::Exception& x) {
    ReportError(x.Message());
  } catch (const std::exception& x) {
    ReportError(pcl::String::UTF8ToUTF16(x.what()));
  }
  host::EndPendingConsoleText();
  std::fflush(stdout);
  return status;
}
