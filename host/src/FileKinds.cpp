#include <host/FileKinds.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace host {

std::string NotAFileKind(unsigned mode) {
  if (S_ISREG(mode)) return std::string();
  if (S_ISDIR(mode)) return "is a folder, not a file";
  if (S_ISFIFO(mode)) return "is a FIFO (named pipe), not a file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "is a device, not a file";
  return "is not a regular file";
}

std::string NotARegularFile(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::string();
  if (::stat(path.c_str(), &st) != 0) return std::string("cannot be read: ") + std::strerror(errno);
  return NotAFileKind(st.st_mode);
}

} // namespace host
