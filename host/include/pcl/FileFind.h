// A folder listing, one entry at a time, as the host's file finder gives it:
// entries in the order the file system lists them ("." and ".." included
// when the pattern matches them). A symbolic link is flagged as one and
// carries the type of what it points to (neither file nor folder when that
// does not exist), so that callers can refuse to follow links.
#pragma once
#include <memory>

#include <pcl/String.h>

namespace pcl {

struct FindFileInfo {
  String name;  // the entry's name, without the folder
  bool isDirectory = false;
  bool isFile = false;  // a regular file
  bool isSymbolicLink = false;
  uint64 size = 0;  // bytes, for a regular file (of the link's target)
};

class FileFind {
public:
  FileFind();
  ~FileFind();
  FileFind(const FileFind&) = delete;
  FileFind& operator=(const FileFind&) = delete;

  // Starts a listing of "<folder>/<pattern>", the pattern with '*' and '?'
  // in the last component only. Returns false when the folder cannot be
  // opened or no entry matches. Ends any listing in progress.
  bool Begin(const String& path);
  // The next matching entry; false at the end.
  bool NextItem(FindFileInfo& info);
  void End();

private:
  struct Listing;
  std::unique_ptr<Listing> listing_;
};

} // namespace pcl
