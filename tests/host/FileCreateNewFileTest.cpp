/*
 * Checks File::CreateNewFile and File::CreateDirectoryWithPermissions on POSIX. A new file gets
 * exactly the requested mode whatever the umask. An existing entry or a symbolic link, dangling or
 * not, is refused with Error and its target is left alone. Folders are created along with their
 * parents. Each test works in a fresh, uniquely named folder under the system temp directory:
 * SetUp creates it and TearDown removes it. Mode reads the permission bits through lstat, so a
 * link reports its own mode rather than its target's.
 */
#include <gtest/gtest.h>

#include <pcl/Exception.h>
#include <pcl/File.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

using namespace pcl;

namespace {

namespace fs = std::filesystem;

// Gives each test its own folder. Path builds names inside it, and Read returns a file's whole
// content as bytes.
struct OwnerOnlyFiles : ::testing::Test {
  void SetUp() override {
    root = File::UniqueFileName(File::SystemTempDirectory(), 12, "qvl-file-");
    fs::create_directories(root.ToUTF8().Std());
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload keeps a cleanup failure from throwing out of TearDown.
    fs::remove_all(root.ToUTF8().Std(), ec);
  }
  std::string Path(const char* name) const { return root.ToUTF8().Std() + "/" + name; }
  static unsigned Mode(const std::string& path) {
    struct stat st;
    // 0xFFFF lies outside 07777, so a failed lstat can never equal a real mode.
    return ::lstat(path.c_str(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0xFFFFu;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  String root;
};

// The umask may only take bits away; these files must carry exactly the mode asked for.
struct ScopedUmask {
  // Installs the new umask and keeps the previous one, which the destructor restores.
  explicit ScopedUmask(mode_t mask) : old(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old); }
  mode_t old;
};

TEST_F(OwnerOnlyFiles, NewFileGetsExactlyTheRequestedMode) {
  ScopedUmask mask(0);
  File::CreateNewFile(Path("a").c_str(), "secret\n", 0600);
  EXPECT_EQ(Mode(Path("a")), 0600u);
  EXPECT_EQ(Read(Path("a")), "secret\n");
  // Under umask 077, 0640 would lose its group read bit if the umask were applied; the file must
  // still get 0640.
  ScopedUmask strict(077);
  File::CreateNewFile(Path("b").c_str(), IsoString(), 0640);
  EXPECT_EQ(Mode(Path("b")), 0640u);
}

TEST_F(OwnerOnlyFiles, NewFileNeverReusesWhatIsAlreadyThere) {
  std::ofstream(Path("existing")) << "keep";
  // An existing file is refused with Error, and its content is left untouched.
  EXPECT_THROW(File::CreateNewFile(Path("existing").c_str(), "new", 0600), Error);
  EXPECT_EQ(Read(Path("existing")), "keep");

  // A planted link must not redirect the write to its target.
  std::ofstream(Path("target")) << "victim";
  fs::create_symlink(Path("target"), Path("link"));
  // Writing through the link would have changed the target, so the target must still read
  // "victim".
  EXPECT_THROW(File::CreateNewFile(Path("link").c_str(), "new", 0600), Error);
  EXPECT_EQ(Read(Path("target")), "victim");
  fs::create_symlink(Path("missing"), Path("dangling"));
  // Following the dangling link would create "missing", so the check below proves it was never
  // followed.
  EXPECT_THROW(File::CreateNewFile(Path("dangling").c_str(), "new", 0600), Error);
  EXPECT_FALSE(fs::exists(Path("missing")));
}

TEST_F(OwnerOnlyFiles, FolderIsCreatedWithParentsAndTheRequestedMode) {
  ScopedUmask mask(0);
  const std::string folder = Path("p/q/config");
  File::CreateDirectoryWithPermissions(folder.c_str(), 0700);
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(Mode(folder), 0700u);

  // An existing folder keeps the permissions its owner gave it.
  fs::permissions(folder, fs::perms(0750));
  // An existing folder is accepted without error, and its mode is not reset.
  File::CreateDirectoryWithPermissions(folder.c_str(), 0700);
  EXPECT_EQ(Mode(folder), 0750u);

  std::ofstream(Path("file")) << "x";
  // A regular file at the requested path is an Error, not a folder.
  EXPECT_THROW(File::CreateDirectoryWithPermissions(Path("file").c_str(), 0700), Error);
}

} // namespace
