// Runs the quorvel-host program as a person runs it: a child process started
// without a shell, with a configuration folder of its own, the local test
// provider as QVL_API_BASE and the key "sk-host-key" from QVL_API_KEY,
// standard output and standard error kept apart in files.
#pragma once
#include <gtest/gtest.h>

#include <FakeProvider.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <pcl/File.h>

#include "support/ScopedEnv.h"

// The options variable of the sanitizer the programs are built with, if any.
#if defined(__SANITIZE_ADDRESS__)
#define QVL_SANITIZER_OPTIONS "ASAN_OPTIONS"
#elif defined(__SANITIZE_THREAD__)
#define QVL_SANITIZER_OPTIONS "TSAN_OPTIONS"
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QVL_SANITIZER_OPTIONS "ASAN_OPTIONS"
#elif __has_feature(thread_sanitizer)
#define QVL_SANITIZER_OPTIONS "TSAN_OPTIONS"
#endif
#endif

namespace apptest {

using qvltest::ScopedEnv;
namespace fs = std::filesystem;

const std::string kFits = QVL_SOURCE_DIR "/tests/fixtures/fits/";

// A snapshot, or a user message that carries one, without its time of day,
// which differs from run to run.
inline std::string WithoutTimestamp(std::string text) {
  const size_t at = text.find("\ncore.timestamp: ");
  if (at != std::string::npos) text.erase(at, text.find('\n', at + 1) - at);
  return text;
}

struct HostRun {
  int exitCode = -1; // -1 when the program did not exit normally
  std::string out;
  std::string err;
};

class HostProgram : public ::testing::Test {
protected:
  void SetUp() override {
    root = pcl::File::UniqueFileName(pcl::File::SystemTempDirectory(), 12, "qvl-app-").ToUTF8().Std();
    fs::create_directories(root);
    config = root + "/host";
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  struct Child {
    pid_t pid = -1;
    std::string outPath, errPath;
  };

  // Starts quorvel-host with `--config-dir <config>` and the arguments, in a
  // process group of its own (so that ::kill(-pid, SIGINT) reaches it and its
  // children, as Ctrl-C on a terminal does); `umaskZero` runs it under umask
  // 000; `outPath` replaces the file that takes its standard output; `inPath`
  // names the file read as its standard input (default: the suite's own).
  Child Start(const std::vector<std::string>& arguments, bool umaskZero = false,
              const std::string& outPath = std::string(), const std::string& inPath = std::string()) {
    static int runs = 0;
    Child child;
    child.outPath = outPath.empty() ? root + "/out" + std::to_string(++runs) : outPath;
    child.errPath = root + "/err" + std::to_string(++runs);
    std::vector<std::string> words{QVL_BINARY_DIR "/quorvel-host", "--config-dir", config};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment = ChildEnvironment();
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    // Only async-signal-safe calls between fork and exec: the provider's threads run.
    child.pid = ::fork();
    if (child.pid == 0) {
      const int out = ::open(child.outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err = ::open(child.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(126);
      if (!inPath.empty()) {
        const int in = ::open(inPath.c_str(), O_RDONLY);
        if (in < 0 || ::dup2(in, 0) < 0) ::_exit(126);
      }
      if (umaskZero) ::umask(0);
      if (fileSizeLimit > 0) {
        const rlimit limit{rlim_t(fileSizeLimit), rlim_t(fileSizeLimit)};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
        ::signal(SIGXFSZ, SIG_IGN); // a write past the limit then fails with EFBIG
      }
#ifndef QVL_SANITIZER_OPTIONS
      if (memoryLimitMb > 0) {
        const rlimit limit{rlim_t(memoryLimitMb) << 20, rlim_t(memoryLimitMb) << 20};
        if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(126);
      }
#endif
      ::setpgid(0, 0);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    EXPECT_GT(child.pid, 0);
    return child;
  }

  static HostRun Finish(const Child& child) {
    HostRun run;
    int status = 0;
    if (child.pid > 0 && ::waitpid(child.pid, &status, 0) == child.pid && WIFEXITED(status))
      run.exitCode = WEXITSTATUS(status);
    // A device in place of the file (/dev/full) is not read back.
    run.out = fs::is_regular_file(child.outPath) ? Read(child.outPath) : std::string();
    run.err = Read(child.errPath);
    return run;
  }

  HostRun Run(const std::vector<std::string>& arguments, bool umaskZero = false) {
    return Finish(Start(arguments, umaskZero));
  }

  // The environment the program starts with: this process's, and under a
  // sanitizer the memory limit in the sanitizer's options.
  std::vector<std::string> ChildEnvironment() const {
    std::vector<std::string> out;
    for (char** e = environ; *e != nullptr; ++e) out.emplace_back(*e);
#ifdef QVL_SANITIZER_OPTIONS
    if (memoryLimitMb > 0) {
      const std::string name = QVL_SANITIZER_OPTIONS "=";
      const std::string limits = "max_allocation_size_mb=" + std::to_string(memoryLimitMb) +
                                 ":hard_rss_limit_mb=" + std::to_string(memoryLimitMb);
      auto it = std::find_if(out.begin(), out.end(), [&](const std::string& e) { return e.rfind(name, 0) == 0; });
      if (it == out.end())
        out.push_back(name + limits);
      else
        *it += ":" + limits;
    }
#endif
    return out;
  }

  // Waits for the child; kills it and returns false when it has not ended
  // within `seconds`, which only keeps a stuck program from hanging the suite.
  static bool EndsWithin(pid_t pid, int& status, int seconds) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
      const pid_t ended = ::waitpid(pid, &status, WNOHANG);
      if (ended == pid) return true;
      if (ended < 0 || std::chrono::steady_clock::now() > limit) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(-pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return false;
  }

  // Waits until the file holds `text`. The limit only keeps a broken program
  // from hanging the suite; nothing here measures time.
  static bool WaitForText(const std::string& path, const std::string& text) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (Read(path).find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > limit) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  static unsigned Mode(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0u;
  }

  // Every file below the folder, with its content.
  static std::string AllFileContents(const std::string& folder) {
    std::string all;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
      if (entry.is_regular_file()) all += entry.path().string() + ":\n" + Read(entry.path().string()) + "\n";
    return all;
  }

  std::string root;
  std::string config;
  // > 0: the programs started may write no file beyond this many bytes, as
  // on a disk that fills up.
  long fileSizeLimit = 0;
  // > 0: the programs started may take no more memory than this many MB: an
  // address-space limit, or under a sanitizer (whose shadow memory takes
  // terabytes of address space) its own limits on an allocation's size and
  // on the memory the process holds.
  long memoryLimitMb = 0;
  fakeprovider::FakeProvider provider;
  ScopedEnv apiBase_{"QVL_API_BASE", provider.BaseUrl().c_str()};
  ScopedEnv apiKey_{"QVL_API_KEY", "sk-host-key"};
  ScopedEnv model_{"QVL_MODEL", "quorvel-local-test"};
  ScopedEnv debugKey_{"QVL_DEBUG_OAI_KEY", nullptr};
};

} // namespace apptest
