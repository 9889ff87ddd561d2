// A fixture that gives each test its own configuration folder, an empty
// settings store and console, no armed faults, no pending prompt offer and
// none of the QVL_* variables; everything is restored afterwards.
#pragma once
#include <gtest/gtest.h>

#include <host/ConsoleControl.h>
#include <host/Faults.h>
#include <host/SettingsControl.h>
#include <pcl/File.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "module/QuorvelSettings.h"
#include "module/QuorvelSystemPromptStore.h"
#include "support/ScopedEnv.h"

namespace qvltest {

using ConsoleEntry = std::pair<host::ConsoleKind, std::string>;

inline ConsoleEntry Note(const std::string& text) { return {host::ConsoleKind::Note, text}; }
inline ConsoleEntry Warning(const std::string& text) { return {host::ConsoleKind::Warning, text}; }
inline ConsoleEntry Critical(const std::string& text) { return {host::ConsoleKind::Critical, text}; }

inline std::string U8(const pcl::String& s) { return s.ToUTF8().Std(); }
inline pcl::String S(const std::string& utf8) { return pcl::String::UTF8ToUTF16(utf8); }

class ConfigSandbox : public ::testing::Test {
protected:
  void SetUp() override {
    root_ = pcl::File::UniqueFileName(pcl::File::SystemTempDirectory(), 12, "qvl-settings-");
    std::filesystem::create_directories(U8(root_));
    host::SetGlobalString("Application/ConfigDirectory", root_);
    host::ClearSettings();
    host::ClearConsole();
    host::ClearFaults();
    pcl::PendingSystemPromptUpgradeOfferStorage().Clear();
    pcl::QuorvelSetDebugEnabled(false);
  }

  void TearDown() override {
    host::ClearFaults();
    host::ClearSettings();
    host::ClearConsole();
    host::SetGlobalString("Application/ConfigDirectory", pcl::String());
    pcl::PendingSystemPromptUpgradeOfferStorage().Clear();
    std::error_code ec;
    std::filesystem::remove_all(U8(root_), ec);
  }

  // The module's configuration folder inside the sandbox.
  std::string Dir() const { return U8(root_) + "/Quorvel"; }
  std::string PathOf(const std::string& name) const { return Dir() + "/" + name; }

  void WriteRaw(const std::string& name, const std::string& bytes) {
    std::filesystem::create_directories(Dir());
    std::ofstream(PathOf(name), std::ios::binary) << bytes;
  }
  std::string ReadRaw(const std::string& name) const {
    std::ifstream in(PathOf(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  bool Exists(const std::string& name) const { return std::filesystem::exists(PathOf(name)); }
  unsigned Mode(const std::string& path) const {
    return unsigned(std::filesystem::status(path).permissions() & std::filesystem::perms::mask);
  }
  // Names in the folder, to see that no temporary file was left behind.
  std::vector<std::string> FolderEntries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Dir())) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  static std::vector<ConsoleEntry> Lines() {
    std::vector<ConsoleEntry> out;
    for (const auto& line : host::ConsoleLines()) out.emplace_back(line.kind, U8(line.text));
    return out;
  }

  pcl::String root_;
  ScopedEnv apiKey_{"QVL_API_KEY", nullptr};
  ScopedEnv model_{"QVL_MODEL", nullptr};
  ScopedEnv apiBase_{"QVL_API_BASE", nullptr};
};

} // namespace qvltest

// Console kinds print as names in failure messages.
namespace host {
inline void PrintTo(ConsoleKind kind, std::ostream* os) {
  static const char* names[] = {"Plain", "Note", "Warning", "Critical"};
  *os << names[int(kind)];
}
} // namespace host
