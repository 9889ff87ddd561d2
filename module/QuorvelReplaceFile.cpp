#include "module/QuorvelReplaceFile.h"

#include <sys/stat.h>

#include <fstream>
#include <string>

#include <pcl/Exception.h>
#include <pcl/File.h>

namespace pcl {

namespace {

// The umask without changing it; only where /proc is missing is it read by
// setting it and putting it back at once.
mode_t CurrentUmask() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("Umask:", 0) == 0) return mode_t(std::stoul(line.substr(6), nullptr, 8) & 0777);
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return mask;
}

} // namespace

void QuorvelReplaceFile(const String& path, const IsoString& bytes, uint32 mode) {
  String folder = File::ExtractDirectory(path);
  if (folder.IsEmpty()) folder = ".";
  // Same folder, so the rename stays on one file system and is atomic.
  const String temp = File::UniqueFileName(folder, 12, "." + File::ExtractNameAndExtension(path) + ".", ".tmp");
  try {
    File::CreateNewFile(temp, bytes, mode);
    try {
      File::Move(temp, path);
    } catch (...) {
      try {
        File::Remove(temp);
      } catch (...) {
      }
      throw;
    }
  } catch (const Error& e) {
    // The user knows the file by the name they chose, not by the hidden one.
    throw Error(e.Message().Replaced(temp, path));
  }
}

uint32 QuorvelUserDocumentMode() { return uint32(0666 & ~CurrentUmask()); }

} // namespace pcl
