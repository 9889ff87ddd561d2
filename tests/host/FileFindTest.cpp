// The host's folder listing: entries with their attributes, links flagged.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include <host/Faults.h>
#include <pcl/Exception.h>
#include <pcl/FileFind.h>

using namespace pcl;

namespace {

// mkdtemp fills in the XXXXXX of the writable array to name a new unique folder. The destructor
// removes the folder and everything in it.
struct Folder {
  Folder() {
    char pattern[] = "/tmp/qvl-filefind-XXXXXX";
    path = mkdtemp(pattern);
  }
  ~Folder() { std::filesystem::remove_all(path); }
  std::string path;
};

// Maps each listed name to its info. When Begin finds nothing the map stays empty; End is called
// either way.
std::map<std::string, FindFileInfo> List(const std::string& pattern) {
  std::map<std::string, FindFileInfo> out;
  FileFind find;
  FindFileInfo info;
  if (find.Begin(String::UTF8ToUTF16(pattern)))
    while (find.NextItem(info)) out[info.name.ToStdString()] = info;
  find.End();
  return out;
}

TEST(FileFind, ListsEntriesWithTheirAttributes) {
  Folder f;
  std::ofstream(f.path + "/a.js") << "12345";
  std::ofstream(f.path + "/b.txt") << "";
  std::filesystem::create_directory(f.path + "/sub");
  ASSERT_EQ(::symlink((f.path + "/sub").c_str(), (f.path + "/link-dir").c_str()), 0);
  ASSERT_EQ(::symlink((f.path + "/a.js").c_str(), (f.path + "/link.js").c_str()), 0);
  ASSERT_EQ(::symlink((f.path + "/gone").c_str(), (f.path + "/dangling.js").c_str()), 0);

  auto all = List(f.path + "/*");
  // The eight entries are ".", "..", a.js, b.txt, sub, link-dir, link.js and dangling.js.
  EXPECT_EQ(all.size(), 8u);  // with "." and ".."
  EXPECT_TRUE(all["."].isDirectory);
  EXPECT_TRUE(all[".."].isDirectory);
  EXPECT_TRUE(all["a.js"].isFile);
  EXPECT_FALSE(all["a.js"].isSymbolicLink);
  // The size is the five bytes written into a.js.
  EXPECT_EQ(all["a.js"].size, 5u);
  EXPECT_TRUE(all["sub"].isDirectory);
  EXPECT_FALSE(all["sub"].isSymbolicLink);
  EXPECT_TRUE(all["link-dir"].isSymbolicLink);
  // isSymbolicLink describes the entry itself, while isDirectory and isFile describe what a link
  // points to.
  EXPECT_TRUE(all["link-dir"].isDirectory);  // what it points to
  EXPECT_TRUE(all["link.js"].isSymbolicLink);
  EXPECT_TRUE(all["link.js"].isFile);
  EXPECT_TRUE(all["dangling.js"].isSymbolicLink);
  // A dangling link has no target, so it is neither a file nor a directory.
  EXPECT_FALSE(all["dangling.js"].isFile);
  EXPECT_FALSE(all["dangling.js"].isDirectory);

  // The pattern matches names only, so the dangling link is listed as well.
  auto scripts = List(f.path + "/*.js");
  EXPECT_EQ(scripts.size(), 3u);
  EXPECT_TRUE(scripts.count("a.js") && scripts.count("link.js") && scripts.count("dangling.js"));
}

TEST(FileFind, NothingToListAndFaults) {
  Folder f;
  FileFind find;
  FindFileInfo info;
  // A missing folder makes Begin return false, and NextItem then yields nothing.
  EXPECT_FALSE(find.Begin(String::UTF8ToUTF16(f.path + "/missing/*")));
  EXPECT_FALSE(find.NextItem(info));
  // A pattern with no matches also returns false rather than raising an error.
  EXPECT_FALSE(find.Begin(String::UTF8ToUTF16(f.path + "/*.none")));
  host::InjectFault("FileFind::Begin");
  // With the fault injected, Begin throws Error instead of returning false. ClearFaults removes
  // the fault afterwards.
  EXPECT_THROW(find.Begin(String::UTF8ToUTF16(f.path + "/*")), Error);
  host::ClearFaults();
}

} // namespace
