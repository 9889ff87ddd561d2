// What every command of quorvel-host shares: the options, the host
// environment (console, settings store, global directories) and the loaded
// module.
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
};

class HostSession {
public:
  explicit HostSession(HostOptions options);
  ~HostSession();

  // Prints console lines, makes this thread the GUI thread, creates the
  // configuration folder, switches the settings store to
  // <configDir>/settings.json, publishes the host's global directories and
  // opens the FITS files as image windows (the last one active). Throws
  // std::runtime_error when the folder cannot be created, pcl::Error when a
  // file cannot be opened.
  void PrepareHost();
  // Loads the module in the host's order. Throws std::runtime_error with the
  // reason on failure.
  LoadedModule& LoadModule();

  const HostOptions& Options() const { return options_; }
  const std::string& ConfigDirectory() const { return configDir_; }
  const std::string& SettingsFile() const { return settingsFile_; }
  const std::string& ExecutableDirectory() const { return executableDir_; }

private:
  HostOptions options_;
  std::string configDir_;
  std::string settingsFile_;
  std::string executableDir_;
  std::unique_ptr<LoadedModule> module_;
};
