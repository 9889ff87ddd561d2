#include "HostSession.h"

#include <host/Clock.h>
#include <host/ConsoleControl.h>
#include <host/SettingsControl.h>
#include <host/ProcessingHistory.h>
#include <host/Workspace.h>
#include <pcl/Exception.h>
#include <pcl/File.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <unistd.h>

namespace {

std::string FindExecutableDirectory() {
  std::string path(4096, '\0');
  ssize_t n = readlink("/proc/self/exe", path.data(), path.size() - 1);
  if (n <= 0) return ".";
  path.resize(size_t(n));
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string DefaultConfigDirectory() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && *xdg == '/') return std::string(xdg) + "/quorvel-host";
  return pcl::File::HomeDirectory().ToStdString() + "/.config/quorvel-host";
}

} // namespace

HostSession::HostSession(HostOptions options) : options_(std::move(options)), executableDir_(FindExecutableDirectory()) {}

HostSession::~HostSession() = default;

void HostSession::PrepareHost() {
  host::SetConsolePrinting(true);
  host::MakeCurrentThreadRoot();
  configDir_ = options_.configDir.empty() ? DefaultConfigDirectory() : options_.configDir;
  try {
    pcl::String dir = pcl::String::UTF8ToUTF16(configDir_);
    // Owner-only: the host settings live here, next to the module's files.
    pcl::File::CreateDirectoryWithPermissions(dir, 0700);
    configDir_ = pcl::File::FullPath(dir).ToStdString();
  } catch (const pcl::Exception& x) {
    throw std::runtime_error("cannot create the configuration folder " + configDir_ + ": " +
                             x.Message().ToStdString());
  }
  settingsFile_ = configDir_ + "/settings.json";
  host::UseFileSettings(settingsFile_);
  host::SetGlobalString("Application/ConfigDirectory", pcl::String::UTF8ToUTF16(configDir_));
  host::SetGlobalString("Application/BaseDirectory", pcl::String::UTF8ToUTF16(executableDir_));
  host::SetGlobalString("Application/HomeDirectory", pcl::File::HomeDirectory());
  for (const std::string& file : options_.openFiles) {
    pcl::ImageWindow window = host::OpenFITSWindow(pcl::String::UTF8ToUTF16(file));
    std::printf("Opened %s as %s\n", file.c_str(), window.MainView().Id().c_str());
    // Processing steps recorded beside the image (<image>.history.json), when present.
    if (host::LoadProcessingHistoryBeside(window)) std::printf("Loaded the processing history of %s\n", file.c_str());
  }
}

LoadedModule& HostSession::LoadModule() {
  if (!module_) {
    std::string path = options_.modulePath.empty() ? executableDir_ + "/Quorvel-pxm.so" : options_.modulePath;
    module_ = std::make_unique<LoadedModule>(path, options_.installMode);
  }
  return *module_;
}
