// scripts/test runs the thread-sanitized stage for the whole suite only: a
// selection of tests (any arguments, which go to CTest) leaves it out unless
// QVL_TSAN=1 asks for it, and QVL_TSAN=0 always leaves it out. The script
// runs from a copy beside stand-ins for the package installer, the stage,
// cmake and ctest, which record what they were asked.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <pcl/File.h>

#include "support/ScopedEnv.h"

namespace {

namespace fs = std::filesystem;
using qvltest::ScopedEnv;

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteScript(const std::string& path, const std::string& body) {
  std::ofstream(path) << "#!/bin/sh\n" << body;
  fs::permissions(path, fs::perms::owner_all);
}

class TestScript : public ::testing::Test {
protected:
  void SetUp() override {
    root = pcl::File::UniqueFileName(pcl::File::SystemTempDirectory(), 12, "qvl-test-script-").ToUTF8().Std();
    fs::create_directories(root + "/scripts");
    fs::create_directories(root + "/bin");
    fs::create_directories(root + "/build/test");
    fs::copy_file(QVL_SOURCE_DIR "/scripts/test", root + "/scripts/test");
    WriteScript(root + "/scripts/deps", "exit 0\n");
    WriteScript(root + "/scripts/test-threads", "echo ran >> '" + root + "/stage'\n");
    WriteScript(root + "/bin/cmake", "exit 0\n");
    WriteScript(root + "/bin/ctest", "echo \"$*\" >> '" + root + "/ctest'\n");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  // Runs the copy with the arguments; its exit status, -1 when it did not exit.
  int Run(const std::vector<std::string>& arguments) {
    std::vector<std::string> words{"bash", root + "/scripts/test"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::execvp("bash", argv.data());
      ::_exit(127);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }

  std::string root;
};

TEST_F(TestScript, RunsTheThreadSanitizedStageOnlyForTheWholeSuite) {
  const std::string path = root + "/bin:" + std::getenv("PATH");
  ScopedEnv searchPath("PATH", path.c_str());
  struct Case {
    const char* tsan; // QVL_TSAN, or null for unset
    std::vector<std::string> arguments;
    bool stage;
  } cases[] = {
      {nullptr, {}, true},
      {nullptr, {"-R", "HostOutput"}, false},
      {nullptr, {"--repeat", "until-fail:3"}, false},
      {"0", {}, false},
      {"0", {"-R", "HostOutput"}, false},
      {"1", {"-R", "HostOutput"}, true},
  };
  for (const Case& c : cases) {
    fs::remove(root + "/stage");
    fs::remove(root + "/ctest");
    ScopedEnv tsan("QVL_TSAN", c.tsan);
    std::string given;
    for (const std::string& a : c.arguments) given += (given.empty() ? "" : " ") + a;
    ASSERT_EQ(Run(c.arguments), 0) << given;
    EXPECT_EQ(fs::exists(root + "/stage"), c.stage) << "QVL_TSAN=" << (c.tsan ? c.tsan : "(unset)") << " " << given;
    // The arguments reach CTest as given.
    const std::string ctest = Read(root + "/ctest");
    ASSERT_GT(ctest.size(), given.size()) << given;
    EXPECT_EQ(ctest.substr(ctest.size() - given.size() - 1), given + "\n") << ctest;
  }
}

} // namespace
