/*
 * Describes why a path is not a regular file, as a phrase to follow the path's name. An empty
 * result means it is one, or, for NotARegularFile, that lstat failed. Links are followed, and a
 * link whose target is missing has that target named.
 */
#include <host/FileKinds.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "MessageText.h"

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
  const bool link = S_ISLNK(st.st_mode);
  if (::stat(path.c_str(), &st) == 0) return NotAFileKind(st.st_mode);
  // errno is saved before readlink can overwrite it.
  const int error = errno;
  if (link && error == ENOENT) {
    char target[PATH_MAX];
    // readlink does not add a terminating NUL, so the string is built from its length n. A length
    // of zero or less falls back to "nothing".
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
    return n > 0 ? "is a link to " + Printable(std::string(target, size_t(n))) + ", which does not exist"
                 : std::string("is a link to nothing");
  }
  return std::string("cannot be read: ") + std::strerror(error);
}

} // namespace host
