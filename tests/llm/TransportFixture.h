// Fixture for the host transport: a local test provider, registered download
// sinks, a private TMPDIR (so leftover temporary files show), and a stub
// `curl` first on PATH that records its arguments, where its configuration
// came from (standard input, or a file's mode) and what it held, what the
// TMPDIR files held while it ran, and then runs the real curl or replays a
// reply.
#pragma once
#include <gtest/gtest.h>

#include <FakeProvider.h>

#include <pcl/File.h>
#include <requests/QuorvelTransport.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace transporttest {

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteAll(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream s(text);
  for (std::string line; std::getline(s, line);) lines.push_back(line);
  return lines;
}

// The first executable `name` on `path`, skipping `exclude`; empty when none.
inline std::string FindProgram(const std::string& name, const std::string& path, const std::string& exclude) {
  std::stringstream s(path);
  for (std::string dir; std::getline(s, dir, ':');) {
    if (dir.empty() || dir == exclude) continue;
    std::string candidate = dir + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::string();
}

// One recorded run of the stub (the --version probe is not recorded).
struct CurlCall {
  std::vector<std::string> args;
  std::string configMode; // "stdin", or the octal mode of the configuration file
  std::string config;
  std::string tempContents; // every file of TMPDIR while curl ran, concatenated
};

class TransportFixture : public ::testing::Test {
protected:
  fakeprovider::FakeProvider provider;
  pcl::QuorvelDownloadSink chatSink;
  pcl::QuorvelDownloadSink configSink;
  std::string root;
  std::string tmpDir;
  std::string stubDir;
  std::string realCurl;

  void SetUp() override {
    savedPath_ = Env("PATH");
    savedTmp_ = Env("TMPDIR");
    root = pcl::File::UniqueFileName(pcl::File::SystemTempDirectory(), 12, "qvl-transport-").ToUTF8().Std();
    tmpDir = root + "/tmp";
    stubDir = root + "/stub";
    std::filesystem::create_directories(tmpDir);
    std::filesystem::create_directories(stubDir + "/replay");
    realCurl = FindProgram("curl", savedPath_, stubDir);
    WriteStub();
    ::setenv("TMPDIR", tmpDir.c_str(), 1);
    ::setenv("PATH", (stubDir + ":" + savedPath_).c_str(), 1);
    pcl::QuorvelRegisterDownloadSinks(&chatSink, &configSink);
  }

  void TearDown() override {
    pcl::QuorvelUnregisterDownloadSinks();
    ::setenv("PATH", savedPath_.c_str(), 1);
    if (savedTmp_.empty())
      ::unsetenv("TMPDIR");
    else
      ::setenv("TMPDIR", savedTmp_.c_str(), 1);
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }

  // Files left in the private TMPDIR.
  std::vector<std::string> TempFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(tmpDir)) names.push_back(entry.path().filename().string());
    return names;
  }

  std::vector<CurlCall> CurlCalls() const {
    std::vector<CurlCall> calls;
    for (int i = 0;; ++i) {
      const std::string dir = stubDir + "/call" + std::to_string(i);
      if (!std::filesystem::exists(dir)) break;
      CurlCall call;
      call.args = Lines(ReadAll(dir + "/args"));
      std::vector<std::string> mode = Lines(ReadAll(dir + "/mode"));
      call.configMode = mode.empty() ? std::string() : mode[0];
      call.config = ReadAll(dir + "/config");
      call.tempContents = ReadAll(dir + "/temp");
      calls.push_back(call);
    }
    return calls;
  }

  // The stub then writes these (the body on its standard output) instead of
  // running the real curl.
  void ReplayCurl(int exitCode, const std::string& body, const std::string& headerDump) {
    WriteAll(stubDir + "/replay/body", body);
    WriteAll(stubDir + "/replay/dump", headerDump);
    WriteAll(stubDir + "/replay/exit", std::to_string(exitCode));
  }

  void RequireRealCurl() {
    if (realCurl.empty()) GTEST_SKIP() << "the curl program is not installed";
  }

private:
  std::string savedPath_;
  std::string savedTmp_;

  static std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
  }

  void WriteStub() {
    const std::string script = "#!/bin/sh\n"
                               "dir='" + stubDir + "'\n"
                               "if [ \"$1\" = --version ]; then echo 'curl stub'; exit 0; fi\n"
                               "i=0; while ! mkdir \"$dir/call$i\" 2>/dev/null; do i=$((i+1)); done\n"
                               "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$dir/call$i/args\"\n"
                               "prev=; cfg=; dump=\n"
                               "for a in \"$@\"; do\n"
                               "  case \"$prev\" in --config) cfg=$a;; --dump-header) dump=$a;; esac\n"
                               "  prev=$a\n"
                               "done\n"
                               "cat \"${TMPDIR:?}\"/* > \"$dir/call$i/temp\" 2>/dev/null\n"
                               "if [ \"$cfg\" = - ]; then\n"
                               "  echo stdin > \"$dir/call$i/mode\"; cat > \"$dir/call$i/config\"\n"
                               "else\n"
                               "  stat -c %a \"$cfg\" > \"$dir/call$i/mode\"; cat \"$cfg\" > \"$dir/call$i/config\"\n"
                               "fi\n"
                               "if [ -f \"$dir/replay/exit\" ]; then\n"
                               "  cat \"$dir/replay/body\"\n"
                               "  cat \"$dir/replay/dump\" > \"$dump\"\n"
                               "  exit \"$(cat \"$dir/replay/exit\")\"\n"
                               "fi\n"
                               "exec '" + (realCurl.empty() ? std::string("false") : realCurl) + "' \"$@\" < \"$dir/call$i/config\"\n";
    const std::string path = stubDir + "/curl";
    WriteAll(path, script);
    ::chmod(path.c_str(), 0755);
  }
};

} // namespace transporttest
