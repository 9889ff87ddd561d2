// A sandbox for the models cache and the configuration worker: a private
// configuration folder, registered download sinks, a local test provider, no
// armed faults, QVL_DEBUG_OAI_KEY unset and the real clock, all restored
// afterwards.
#pragma once
#include <gtest/gtest.h>

#include <FakeProvider.h>

#include <host/Clock.h>
#include <host/Faults.h>
#include <host/SettingsControl.h>
#include <pcl/Exception.h>
#include <pcl/File.h>
#include <pcl/TimePoint.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "module/QuorvelSettings.h"
#include "requests/QuorvelConfigWorker.h"
#include "requests/QuorvelModelsCache.h"
#include "requests/QuorvelTransport.h"
#include "support/ScopedEnv.h"

namespace configtest {

using qvltest::ScopedEnv;

inline std::string U8(const pcl::String& s) { return s.ToUTF8().Std(); }
inline pcl::String S(const std::string& utf8) { return pcl::String::UTF8ToUTF16(utf8); }

inline std::vector<std::string> U8(const pcl::Array<pcl::String>& list) {
  std::vector<std::string> out;
  for (const pcl::String& s : list) out.push_back(U8(s));
  return out;
}

class ConfigSandbox : public ::testing::Test {
protected:
  void SetUp() override {
    root = U8(pcl::File::UniqueFileName(pcl::File::SystemTempDirectory(), 12, "qvl-models-"));
    std::filesystem::create_directories(root);
    host::SetGlobalString("Application/ConfigDirectory", S(root));
    host::ClearFaults();
  }

  void TearDown() override {
    host::ClearFaults();
    host::UseRealClock();
    host::SetGlobalString("Application/ConfigDirectory", pcl::String());
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }

  std::string Dir() const { return root + "/Quorvel"; }

  // The cache file of (provider, endpoint), by its full path.
  static std::string CachePath(pcl::QuorvelSettings::Provider provider, const std::string& endpoint) {
    return U8(pcl::ModelsCacheFilePath(provider, S(endpoint)));
  }

  static void WriteRaw(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string ReadRaw(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // A cache file as the worker writes it, saved `ageSeconds` before now.
  static void WriteCache(pcl::QuorvelSettings::Provider provider, const std::string& endpoint,
                         const std::vector<std::string>& ids, long long ageSeconds) {
    const pcl::TimePoint saved =
        pcl::TimePoint::FromUnixMilliseconds(pcl::TimePoint::Now().UnixMilliseconds() - ageSeconds * 1000);
    std::string text = "# Quorvel model cache\n# provider=" + U8(pcl::ProviderToString(provider)) +
                       "\n# endpoint=" + endpoint + "\n# savedUtc=" + U8(saved.ToISO8601(true)) + "\n";
    for (const std::string& id : ids) text += id + "\n";
    WriteRaw(CachePath(provider, endpoint), text);
  }

  std::string root;
  ScopedEnv debugKey_{"QVL_DEBUG_OAI_KEY", nullptr};
};

// The sandbox plus a local provider and the two download sinks the window
// would register.
class WorkerSandbox : public ConfigSandbox {
protected:
  void SetUp() override {
    ConfigSandbox::SetUp();
    pcl::QuorvelRegisterDownloadSinks(&chatSink, &configSink);
  }
  void TearDown() override {
    pcl::QuorvelUnregisterDownloadSinks();
    ConfigSandbox::TearDown();
  }

  static pcl::QuorvelSettings Settings(pcl::QuorvelSettings::Provider provider, const std::string& endpoint,
                                       const std::string& key, const std::string& model = std::string()) {
    pcl::QuorvelSettings settings;
    settings.provider = provider;
    settings.endpoint = S(endpoint);
    settings.apiKey = S(key);
    settings.model = S(model);
    return settings;
  }

  // Runs one task on the worker's own thread, as the window does.
  static std::unique_ptr<pcl::QuorvelConfigWorker> RunTask(pcl::QuorvelConfigWorker::Task task,
                                                           const pcl::QuorvelSettings& settings,
                                                           bool forceRefresh = false) {
    auto worker = std::make_unique<pcl::QuorvelConfigWorker>(task, settings, forceRefresh);
    worker->Start();
    worker->Wait();
    EXPECT_TRUE(worker->IsFinished());
    return worker;
  }

  fakeprovider::FakeProvider provider;
  pcl::QuorvelDownloadSink chatSink;
  pcl::QuorvelDownloadSink configSink;
};

} // namespace configtest
