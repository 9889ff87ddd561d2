// What every command of quorvel-host shares: the options, the host
// environment (settings store, global directories, open images) and the
// loaded module.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "ModuleLoader.h"

struct HostOptions {
  std::string modulePath; // empty: Quorvel-pxm.so next to the executable
  std::string configDir;  // empty: $XDG_CONFIG_HOME/quorvel-host or ~/.config/quorvel-host
  int installMode = 0;
  std::vector<std::string> openFiles; // FITS files opened as image windows, in order
  double timeoutSeconds = 0;          // a provider request's limit; 0: none
  bool debugUi = false;               // the chat window's UI log lines on standard error
};

class HostSession {
public:
  explicit HostSession(HostOptions options);
  ~HostSession();

  // Makes this thread the GUI thread, creates the configuration folder
  // owner-only (or tightens an existing one this user owns to 0700),
  // switches the settings store to <configDir>/settings.json, publishes the
  // host's global directories and opens the FITS files as image windows
  // (the last one active) with the processing history stored beside each.
  // Throws std::runtime_error when the folder cannot be prepared. A file or
  // history file that cannot be opened is reported on standard error and
  // skipped; OpenErrors() counts them.
  void PrepareHost();
  // Loads the module in the host's order. Throws std::runtime_error with the
  // reason on failure.
  LoadedModule& LoadModule();
  // Opens one FITS file as an image window (it becomes the active one) with
  // the processing history stored beside it, as PrepareHost does for the
  // --open files; the window command opens its own files this way too. A
  // file or history file that cannot be opened is reported on standard error
  // and counted in OpenErrors(); nothing is thrown.
  void OpenImage(const std::string& file);

  const HostOptions& Options() const { return options_; }
  const std::string& ConfigDirectory() const { return configDir_; }
  const std::string& SettingsFile() const { return settingsFile_; }
  const std::string& ExecutableDirectory() const { return executableDir_; }
  int OpenErrors() const { return openErrors_; }

private:
  HostOptions options_;
  std::string configDir_;
  std::string settingsFile_;
  std::string executableDir_;
  int openErrors_ = 0;
  std::unique_ptr<LoadedModule> module_;
};
