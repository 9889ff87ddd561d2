/*
 * Lists a directory with a glob pattern taken from the last path component. Begin splits the path
 * into folder and pattern, opens the folder, and reads the first match ahead into pending, so that
 * it can return false when nothing matches. NextItem hands out that pending entry first and then
 * reads further matches. Listing owns the DIR handle and closes it when destroyed, which End or a
 * new Begin brings about.
 */
#include <pcl/FileFind.h>

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <host/Faults.h>

namespace pcl {

struct FileFind::Listing {
  DIR* dir = nullptr;
  std::string folder;
  std::string pattern;
  bool havePending = false;
  FindFileInfo pending;

  ~Listing() {
    if (dir != nullptr) ::closedir(dir);
  }

  // Entries that fail lstat are skipped. Because fnmatch is called without FNM_PERIOD, "*" also
  // matches "." and "..". A link reports its target's kind and size, and a dangling link returns
  // with only its name and isSymbolicLink set.
  bool Read(FindFileInfo& info) {
    while (dirent* entry = ::readdir(dir)) {
      if (::fnmatch(pattern.c_str(), entry->d_name, 0) != 0) continue;
      const std::string path = folder + "/" + entry->d_name;
      struct stat link;
      if (::lstat(path.c_str(), &link) != 0) continue;  // vanished while listing
      info = FindFileInfo();
      info.name = String::UTF8ToUTF16(entry->d_name);
      info.isSymbolicLink = S_ISLNK(link.st_mode);
      struct stat target;
      const bool dangling = info.isSymbolicLink && ::stat(path.c_str(), &target) != 0;
      const struct stat& st = info.isSymbolicLink ? target : link;
      if (dangling) return true;
      info.isDirectory = S_ISDIR(st.st_mode);
      info.isFile = S_ISREG(st.st_mode);
      info.size = info.isFile ? uint64(st.st_size) : 0;
      return true;
    }
    return false;
  }
};

FileFind::FileFind() = default;
FileFind::~FileFind() = default;

bool FileFind::Begin(const String& path) {
  host::CheckFault("FileFind::Begin");
  // The old listing is dropped first, so a failed Begin leaves none, and NextItem then returns
  // false.
  End();
  const std::string native = path.ToUTF8().Std();
  const size_t slash = native.rfind('/');
  auto listing = std::make_unique<Listing>();
  listing->folder = slash == std::string::npos ? "." : slash == 0 ? "/" : native.substr(0, slash);
  listing->pattern = slash == std::string::npos ? native : native.substr(slash + 1);
  listing->dir = ::opendir(listing->folder.c_str());
  if (listing->dir == nullptr) return false;
  if (!listing->Read(listing->pending)) return false;
  listing->havePending = true;
  listing_ = std::move(listing);
  return true;
}

bool FileFind::NextItem(FindFileInfo& info) {
  if (!listing_) return false;
  if (listing_->havePending) {
    info = std::move(listing_->pending);
    listing_->havePending = false;
    return true;
  }
  return listing_->Read(info);
}

void FileFind::End() { listing_.reset(); }

} // namespace pcl
