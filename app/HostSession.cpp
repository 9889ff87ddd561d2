#include "HostSession.h"

#include <host/Clock.h>
#include <host/FileKinds.h>
#include <host/ProcessingHistory.h>
#include <host/SettingsControl.h>
#include <host/Workspace.h>
#include <pcl/Exception.h>
#include <pcl/File.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>

#include "ConsoleOutput.h"
#include "TerminalText.h"

namespace {

// The host's application folder beside the program: its src/scripts holds
// the scripts the tool catalogue lists (copied there by the build).
constexpr const char* kBaseFolderName = "quorvel-host-base";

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

// Owner-only: the host settings here name the endpoint that receives the
// API key, so nobody else may write or replace them. A folder of another
// user is left as it is.
void PrepareConfigFolder(const std::string& path) {
  try {
    pcl::File::CreateDirectoryWithPermissions(pcl::String::UTF8ToUTF16(path), 0700);
  } catch (const pcl::Exception& x) {
    throw std::runtime_error("cannot create the configuration folder " + path + ": " + x.Message().ToStdString());
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    throw std::runtime_error("the configuration folder " + path + " is not a folder");
  if (st.st_uid == ::geteuid() && (st.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0)
    throw std::runtime_error("cannot make the configuration folder " + path + " owner-only: " + std::strerror(errno));
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The error text, with the file named when the text does not name it.
std::string ErrorAbout(const std::string& file, const std::string& message) {
  if (message.find(file) != std::string::npos) return message;
  return file + ": " + message;
}

} // namespace

HostSession::HostSession(HostOptions options)
    : options_(std::move(options)), executableDir_(FindExecutableDirectory()) {}

HostSession::~HostSession() = default;

void HostSession::PrepareHost() {
  host::MakeCurrentThreadRoot();
  configDir_ = options_.configDir.empty() ? DefaultConfigDirectory() : options_.configDir;
  PrepareConfigFolder(configDir_);
  configDir_ = pcl::File::FullPath(pcl::String::UTF8ToUTF16(configDir_)).ToStdString();
  settingsFile_ = configDir_ + "/settings.json";
  host::UseFileSettings(settingsFile_);
  host::SetGlobalString("Application/ConfigDirectory", pcl::String::UTF8ToUTF16(configDir_));
  const std::string baseDir = executableDir_ + "/" + kBaseFolderName;
  // Without the folder the host has no base folder to name, and the tool
  // catalogue says that it skipped the scripts.
  if (IsDirectory(baseDir)) host::SetGlobalString("Application/BaseDirectory", pcl::String::UTF8ToUTF16(baseDir));
  host::SetGlobalString("Application/HomeDirectory", pcl::File::HomeDirectory());
  for (const std::string& file : options_.openFiles) OpenImage(file);
}

void HostSession::OpenImage(const std::string& file) {
  pcl::ImageWindow window;
  // pcl::Error is no std::exception: both catches are needed.
  try {
    window = host::OpenFITSWindow(pcl::String::UTF8ToUTF16(file));
  } catch (const pcl::Exception& x) {
    ReportError(ErrorAbout(file, x.Message().ToStdString()) + " (not opened)");
    ++openErrors_;
    return;
  } catch (const std::exception& x) {
    ReportError(ErrorAbout(file, x.what()) + " (not opened)");
    ++openErrors_;
    return;
  }
  PrintTerminal(stderr, "Opened %s as %s\n", file.c_str(), window.MainView().Id().c_str());
  // Processing steps recorded beside the image (<image>.history.json), when present.
  const std::string history = host::ProcessingHistoryFileFor(window.FilePath()).ToStdString();
  const std::string unusable = window.FilePath().IsEmpty() ? std::string() : host::NotARegularFile(history);
  if (!unusable.empty()) {
    ReportError("Processing history file " + history + " " + unusable + " (history not loaded)");
    ++openErrors_;
    return;
  }
  try {
    if (host::LoadProcessingHistoryBeside(window))
      PrintTerminal(stderr, "Loaded the processing history of %s\n", file.c_str());
  } catch (const pcl::Exception& x) {
    ReportError(ErrorAbout(history, x.Message().ToStdString()) + " (history not loaded)");
    ++openErrors_;
  } catch (const std::exception& x) {
    ReportError(ErrorAbout(history, x.what()) + " (history not loaded)");
    ++openErrors_;
  }
}

LoadedModule& HostSession::LoadModule() {
  if (!module_) {
    std::string path = options_.modulePath.empty() ? executableDir_ + "/Quorvel-pxm.so" : options_.modulePath;
    module_ = std::make_unique<LoadedModule>(path, options_.installMode);
  }
  return *module_;
}
