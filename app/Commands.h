// The commands of quorvel-host. Each lives in a file of its own and is listed
// in the table of main.cpp. A command returns the process exit status; it may
// throw std::runtime_error, TurnStopped or pcl::Error, which main reports on
// standard error.
#pragma once
#include <string>
#include <vector>

class HostSession;

using CommandArguments = std::vector<std::string>;

struct HostCommand {
  const char* name;
  const char* synopsis; // arguments, as shown in the usage text
  const char* summary;
  int (*run)(HostSession& session, const CommandArguments& arguments);
  // The console's notes and plain lines are the command's result and go to
  // standard output (else to standard error with warnings and errors).
  bool consoleIsResult = false;
};

// Module report: metadata, processes and their parameters.
int RunInfoCommand(HostSession& session, const CommandArguments& arguments);
// The process command line: "--interface", "--help" and view ids.
int RunProcessCommandLine(HostSession& session, const CommandArguments& arguments);
// Executes a new instance globally, or on the views named.
int RunExecuteCommand(HostSession& session, const CommandArguments& arguments);
// The settings as the module loads them.
int RunSettingsCommand(HostSession& session, const CommandArguments& arguments);
// The model ids of the configured provider: fresh from the cache or the
// provider, "--cached" only from the cache, "--refresh" from the provider.
int RunModelsCommand(HostSession& session, const CommandArguments& arguments);
// A one-word completion from the configured provider, as the Test button does.
int RunTestConnectionCommand(HostSession& session, const CommandArguments& arguments);
// The packed flat_kv_v2 snapshot of one view or of the whole workspace.
int RunSnapshotCommand(HostSession& session, const CommandArguments& arguments);
// Each collector's snapshot lines for the open images, or for the views named.
int RunCollectorsCommand(HostSession& session, const CommandArguments& arguments);
// One chat turn through the chat window: the question typed into its
// composer and sent with its Send button, the answer streamed to stdout.
int RunChatCommand(HostSession& session, const CommandArguments& arguments);
// The chat window opened in memory; its life on stderr, its transcript page
// written to a file with "--transcript-out".
int RunWindowHeadlessCommand(HostSession& session, const CommandArguments& arguments);
// The window's settings panel driven from the command line, action by action.
int RunPanelCommand(HostSession& session, const CommandArguments& arguments);
// The window's debug bundle exported to a folder, optionally after one turn.
int RunDebugBundleCommand(HostSession& session, const CommandArguments& arguments);
// The chat window on screen (Qt), or a scripted sequence and a screenshot of
// it; built only where Qt 6 Widgets and WebEngine are installed.
int RunWindowCommand(HostSession& session, const CommandArguments& arguments);
