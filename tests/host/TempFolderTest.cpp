// The suites' temporary folders go whole when a test ends, whatever the test
// left inside them; what a link inside points to stays.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/WorkspaceFixtures.h"

namespace {

namespace fs = std::filesystem;

TEST(TempFolder, IsRemovedWithEverythingBelowIt) {
  qvltest::TempFolder outside;
  const fs::path kept = fs::path(outside.Path().ToUTF8().Std()) / "kept.txt";
  std::ofstream(kept) << "kept";
  fs::path path;
  {
    qvltest::TempFolder folder;
    path = folder.Path().ToUTF8().Std();
    fs::create_directories(path / "a" / "b");
    std::ofstream(path / "a" / "b" / "deep.txt") << "deep";
    std::ofstream(path / "top.txt") << "top";
    // A folder whose owner took away the right to change it.
    fs::create_directories(path / "locked");
    std::ofstream(path / "locked" / "inside.txt") << "inside";
    fs::permissions(path / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    fs::create_directory_symlink(outside.Path().ToUTF8().Std(), path / "link");
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << path;
  std::ifstream in(kept);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "kept");
}

} // namespace
