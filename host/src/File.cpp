/*
 * Implements pcl::File on POSIX and std::filesystem. Paths are converted to UTF-8 with Native.
 * Failures become Error through Fail, which names the path and adds the system's error text. Each
 * operation that creates, reads, writes, moves, copies or removes files, or sets permissions,
 * first calls host::CheckFault under its own name so that tests can make it fail. Queries such as
 * Exists, Size or Find do not.
 */
#include <host/Faults.h>
#include <pcl/Exception.h>
#include <pcl/File.h>

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

namespace fs = std::filesystem;

namespace pcl {

namespace {

std::string Native(const String& path) { return path.ToUTF8().Std(); }
String FromNative(const std::string& path) { return String::UTF8ToUTF16(path); }

// The error number is read from errno when Fail is called. A value of zero leaves out the text in
// parentheses, as happens when a filesystem call reported no error.
[[noreturn]] void Fail(const char* what, const String& path, int error = errno) {
  String message = String(what) + ": " + path;
  if (error != 0) message += String(" (") + String::UTF8ToUTF16(std::strerror(error)) + ")";
  throw Error(message);
}

} // namespace

bool File::Exists(const String& path) {
  struct stat st;
  return ::stat(Native(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool File::DirectoryExists(const String& path) {
  struct stat st;
  return ::stat(Native(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void File::CreateDirectory(const String& path, bool recursive) {
  host::CheckFault("File::CreateDirectory");
  std::error_code ec;
  if (recursive)
    fs::create_directories(Native(path), ec);
  else
    fs::create_directory(Native(path), ec);
  // An existing directory counts as success. Anything else at the path fails, even when ec is
  // clear, and the message then has no error text.
  if (ec || !DirectoryExists(path)) Fail("Unable to create directory", path, ec.value());
}

void File::CreateDirectoryWithPermissions(const String& path, uint32 mode) {
  host::CheckFault("File::CreateDirectoryWithPermissions");
  if (DirectoryExists(path)) return;
  const fs::path native(Native(path));
  std::error_code ec;
  // Only missing parents are created here, with default permissions. The comparison skips a root
  // such as "/", whose parent is itself.
  if (native.has_parent_path() && native.parent_path() != native) fs::create_directories(native.parent_path(), ec);
  if (ec) Fail("Unable to create directory", path, ec.value());
  if (::mkdir(native.c_str(), mode_t(mode)) != 0) {
    // An EEXIST error with a directory now in place means it appeared after the check at the top.
    // It is accepted as it stands, without the chmod.
    if (errno == EEXIST && DirectoryExists(path)) return;
    Fail("Unable to create directory", path);
  }
  // mkdir applies the umask; the caller asked for these exact bits.
  if (::chmod(native.c_str(), mode_t(mode)) != 0) Fail("Unable to set directory permissions", path);
}

void File::RemoveDirectory(const String& path) {
  host::CheckFault("File::RemoveDirectory");
  if (::rmdir(Native(path).c_str()) != 0) Fail("Unable to remove directory", path);
}

IsoString File::ReadFile(const String& path) {
  host::CheckFault("File::ReadFile");
  std::ifstream in(Native(path), std::ios::binary);
  if (!in) Fail("Unable to open file", path);
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Reaching end-of-file sets failbit, not badbit, so only a real read error fails here.
  if (in.bad()) Fail("Unable to read file", path);
  return IsoString(std::move(data));
}

// Splits on '\n' and drops one '\r' just before it. For example, "a\r\nb\n" gives "a" and "b",
// with no empty last line. An empty file gives no lines, and "\n\n" gives two empty lines.
IsoStringList File::ReadLines(const String& path) {
  IsoString data = ReadFile(path);
  IsoStringList lines;
  const std::string& s = data.Std();
  size_type start = 0;
  while (start < s.size()) {
    size_type nl = s.find('\n', start);
    size_type end = nl == std::string::npos ? s.size() : nl;
    size_type stop = (end > start && s[end - 1] == '\r') ? end - 1 : end;
    lines.Add(IsoString(s.substr(start, stop - start)));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return lines;
}

void File::WriteFile(const String& path, const IsoString& data) {
  host::CheckFault("File::WriteFile");
  std::ofstream out(Native(path), std::ios::binary | std::ios::trunc);
  if (!out) Fail("Unable to create file", path);
  out.write(data.c_str(), std::streamsize(data.Length()));
  out.close();
  // Closing flushes the buffer, so checking the stream after close also catches write errors.
  if (!out) Fail("Unable to write file", path);
}

void File::CreateNewFile(const String& path, const IsoString& data, uint32 mode) {
  host::CheckFault("File::CreateNewFile");
  const std::string native = Native(path);
  // O_EXCL together with O_NOFOLLOW makes open fail if the path already exists, including as a
  // symbolic link. The mode given to open is reduced by the umask, and fchmod then sets the exact
  // bits.
  const int fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode_t(mode));
  if (fd < 0) Fail("Unable to create file", path);
  int error = 0;
  if (::fchmod(fd, mode_t(mode)) != 0) error = errno;
  const char* p = data.c_str();
  size_type left = data.Length();
  // The loop continues after partial writes and retries on EINTR.
  while (error == 0 && left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    p += n;
    left -= size_type(n);
  }
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  // Only the first error is kept. If any step failed, the partly written file is unlinked before
  // Fail reports that error.
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) {
    ::unlink(native.c_str());
    Fail("Unable to write file", path, error);
  }
}

void File::Remove(const String& path) {
  host::CheckFault("File::Remove");
  if (::unlink(Native(path).c_str()) != 0) Fail("Unable to remove file", path);
}

void File::Move(const String& from, const String& to) {
  host::CheckFault("File::Move");
  // On POSIX, rename replaces an existing target. The message names only the source.
  if (std::rename(Native(from).c_str(), Native(to).c_str()) != 0) Fail("Unable to move file", from);
}

void File::Copy(const String& from, const String& to) {
  host::CheckFault("File::Copy");
  std::error_code ec;
  fs::copy_file(Native(from), Native(to), fs::copy_options::overwrite_existing, ec);
  if (ec) Fail("Unable to copy file", from, ec.value());
}

uint64 File::Size(const String& path) {
  struct stat st;
  if (::stat(Native(path).c_str(), &st) != 0) Fail("Unable to access file", path);
  return uint64(st.st_size);
}

void File::SetPermissions(const String& path, uint32 mode) {
  host::CheckFault("File::SetPermissions");
  if (::chmod(Native(path).c_str(), mode_t(mode)) != 0) Fail("Unable to set file permissions", path);
}

uint32 File::Permissions(const String& path) {
  struct stat st;
  if (::stat(Native(path).c_str(), &st) != 0) Fail("Unable to access file", path);
  // The mask keeps the permission bits and the setuid, setgid and sticky bits, and drops the
  // file-type bits.
  return uint32(st.st_mode & 07777);
}

int64 File::LastModified(const String& path) {
  struct stat st;
  if (::stat(Native(path).c_str(), &st) != 0) Fail("Unable to access file", path);
  return int64(st.st_mtime);
}

StringList File::Find(const String& directory, const String& pattern) {
  StringList out;
  std::error_code ec;
  const std::string pat = Native(pattern);
  // The pattern is matched against the file name only, and the full path is returned.
  // is_regular_file follows links, so links to files are listed too. Iteration stops at the first
  // error, which then fails.
  for (fs::directory_iterator it(Native(directory), ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    std::string name = it->path().filename().string();
    if (::fnmatch(pat.c_str(), name.c_str(), 0) == 0) out.Add(FromNative(it->path().string()));
  }
  if (ec) Fail("Unable to search directory", directory, ec.value());
  out.Sort();
  return out;
}

StringList File::FindDirectories(const String& directory) {
  StringList out;
  std::error_code ec;
  for (fs::directory_iterator it(Native(directory), ec), end; !ec && it != end; it.increment(ec))
    if (it->is_directory(ec) && !it->is_symlink(ec)) out.Add(FromNative(it->path().string()));
  if (ec) Fail("Unable to search directory", directory, ec.value());
  out.Sort();
  return out;
}

String File::SystemTempDirectory() {
  const char* tmp = std::getenv("TMPDIR");
  // An unset or empty TMPDIR falls back to "/tmp".
  return FromNative(tmp && *tmp ? tmp : "/tmp");
}

String File::HomeDirectory() {
  const char* home = std::getenv("HOME");
  return FromNative(home && *home ? home : "/");
}

String File::UniqueFileName(const String& directory, int n, const String& prefix, const String& postfix) {
  static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::mt19937_64 rng{std::random_device{}()};
  // sizeof counts the terminating NUL, so the last valid index is sizeof minus 2, which is 61,
  // giving 62 characters.
  std::uniform_int_distribution<int> pick(0, int(sizeof(alphabet)) - 2);
  String dir = directory;
  // A slash is added only to a non-empty directory, so an empty directory gives a relative name.
  if (!dir.IsEmpty() && !dir.EndsWith("/")) dir += "/";
  for (;;) {
    String name;
    for (int i = 0; i < n; ++i) name += char16_t(alphabet[pick(rng)]);
    String path = dir + prefix + name + postfix;
    struct stat st;
    // lstat is used, so even a dangling link counts as taken. A new name is drawn until one fails
    // lstat.
    if (::lstat(Native(path).c_str(), &st) != 0) return path;
  }
}

// Examples: "/a/b.txt" gives "/a", "/x" gives "/", and "x" gives an empty string.
String File::ExtractDirectory(const String& path) {
  size_type slash = path.FindLast(u'/');
  if (slash == String::notFound) return String();
  return slash == 0 ? String("/") : path.Left(slash);
}

String File::ExtractNameAndExtension(const String& path) {
  size_type slash = path.FindLast(u'/');
  return slash == String::notFound ? path : path.Substring(slash + 1);
}

String File::ExtractName(const String& path) {
  String name = ExtractNameAndExtension(path);
  size_type dot = name.FindLast(u'.');
  // A dot at position 0 is not an extension, so ".bashrc" stays whole.
  return (dot == String::notFound || dot == 0) ? name : name.Left(dot);
}

String File::ExtractExtension(const String& path) {
  String name = ExtractNameAndExtension(path);
  size_type dot = name.FindLast(u'.');
  // The result keeps the dot: "a.tar.gz" gives ".gz", and ".bashrc" gives an empty string.
  return (dot == String::notFound || dot == 0) ? String() : name.Substring(dot);
}

String File::FullPath(const String& path) {
  std::error_code ec;
  fs::path p = fs::absolute(Native(path), ec);
  if (ec) Fail("Unable to resolve path", path, ec.value());
  // The path is made absolute against the current directory. lexically_normal removes "." and ".."
  // without touching the filesystem, so symbolic links are not resolved.
  return FromNative(p.lexically_normal().string());
}

} // namespace pcl
