// The host program's settings.json when something other than a file is
// there: it is named at once, in the words a history file gets, nothing is
// read from it, a save fails with the reason, and what is there stays as it
// was (never read through, written through, replaced or moved aside).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "HostProgramFixture.h"

namespace apptest {
namespace {

class HostSettingsFile : public HostProgram {
protected:
  // A regression that reads a device would otherwise take gigabytes.
  void SetUp() override {
    HostProgram::SetUp();
    memoryLimitMb = 1024;
  }

  // What is at the path, without following it: its type, a link's target,
  // a folder's files with their contents.
  static std::string Describe(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return "nothing";
    if (S_ISLNK(st.st_mode)) return "link to " + fs::read_symlink(path).string();
    if (S_ISFIFO(st.st_mode)) return "FIFO";
    if (S_ISDIR(st.st_mode)) return "folder:\n" + AllFileContents(path);
    return "other";
  }
};

// The names in the folder that begin with "settings.json".
std::vector<std::string> SettingsNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("settings.json", 0) == 0) names.push_back(name);
  }
  return names;
}

TEST_F(HostSettingsFile, SomethingThatIsNoFileIsNamedNeverReadAndLeftAsItIs) {
  const std::string file = config + "/settings.json";
  struct Case {
    const char* what;
    void (*make)(const std::string& path);
    std::string reason;
  } cases[] = {
      {"FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
       "is a FIFO (named pipe), not a file"},
      {"link to /dev/zero", [](const std::string& p) { fs::create_symlink("/dev/zero", p); },
       "is a device, not a file"},
      {"folder",
       [](const std::string& p) {
         fs::create_directory(p);
         std::ofstream(p + "/kept.txt") << "kept";
       },
       "is a folder, not a file"},
      // Neither replaced by a file nor written through: the target may be
      // on a disk that is not mounted, or in another user's folder.
      {"link to nothing", [](const std::string& p) { fs::create_symlink(p + ".gone", p); },
       "is a link to " + file + ".gone, which does not exist"},
  };
  struct Command {
    std::vector<std::string> arguments;
    int exitCode;
  } commands[] = {
      {{"settings"}, 0},
      {{"panel", "set", "model", "m-special", "save"}, 1},
  };
  for (const Case& c : cases) {
    for (const Command& command : commands) {
      SCOPED_TRACE(std::string(c.what) + ", " + command.arguments[0]);
      fs::remove_all(config);
      fs::create_directories(config);
      c.make(file);
      const std::string before = Describe(file);

      // Each command takes well under a second here; far more means it
      // waits on what is there (a FIFO's writer, a device's end).
      const Child child = Start(command.arguments);
      int status = 0;
      if (!EndsWithin(child.pid, status, 15)) {
        ADD_FAILURE() << "the program did not end within 15 seconds";
        continue;
      }
      const std::string err = Read(child.errPath);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == command.exitCode) << status << "\n" << err;
      EXPECT_NE(err.find("quorvel-host: the settings file " + file + " " + c.reason +
                         ": no settings are read from it, and none can be saved while it is there\n"),
                std::string::npos)
          << err;
      if (command.arguments[0] == "panel") {
        EXPECT_NE(err.find("Unable to write settings file: " + file + " " + c.reason), std::string::npos) << err;
        EXPECT_EQ(Read(child.outPath).find("Settings saved"), std::string::npos) << Read(child.outPath);
      }
      EXPECT_EQ(Describe(file), before);
      // No temporary file left, and nothing moved aside.
      EXPECT_EQ(SettingsNames(config), std::vector<std::string>{"settings.json"});
    }
  }
  EXPECT_FALSE(fs::exists(file + ".gone"));
}

} // namespace
} // namespace apptest
