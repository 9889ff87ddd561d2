// Files and folders on the real file system. Functions that fail throw Error
// with a message naming the path, unless they say otherwise.
#pragma once
#include <pcl/String.h>

namespace pcl {

class File {
public:
  static bool Exists(const String& path);
  static bool DirectoryExists(const String& path);
  // Creates the folder (and, when recursive, its parents); succeeds when it exists.
  static void CreateDirectory(const String& path, bool recursive = true);
  // Creates the folder with the given permission bits (missing parents get
  // default ones); an existing folder succeeds and keeps its permissions.
  static void CreateDirectoryWithPermissions(const String& path, uint32 mode);
  static void RemoveDirectory(const String& path);
  // Whole file as bytes.
  static IsoString ReadFile(const String& path);
  // Whole file as bytes (the host's text reader does not decode).
  static IsoString ReadTextFile(const String& path) { return ReadFile(path); }
  // Splits at LF, dropping a CR before it.
  static IsoStringList ReadLines(const String& path);
  // Creates or truncates the file and writes the bytes.
  static void WriteFile(const String& path, const IsoString& data);
  // Creates a new file with exactly the given permission bits, writes the
  // bytes and flushes them to disk. Fails when anything (a symbolic link
  // included) exists at the path; a failed write removes the new file.
  static void CreateNewFile(const String& path, const IsoString& data, uint32 mode);
  static void WriteTextFile(const String& path, const IsoString& text) { WriteFile(path, text); }
  static void Remove(const String& path);
  // Atomic rename within one file system; replaces the target.
  static void Move(const String& from, const String& to);
  static void Copy(const String& from, const String& to);
  static uint64 Size(const String& path);
  // POSIX permission bits (e.g. 0600).
  static void SetPermissions(const String& path, uint32 mode);
  static uint32 Permissions(const String& path);
  // Last modification time, seconds since the Unix epoch.
  static int64 LastModified(const String& path);

  // Files (not folders) whose names match a simple pattern with '*' and '?'.
  static StringList Find(const String& directory, const String& pattern = "*");
  static StringList FindDirectories(const String& directory);

  static String SystemTempDirectory();
  static String HomeDirectory();
  // A path in the directory whose name (n random letters and digits between
  // prefix and postfix) does not exist yet.
  static String UniqueFileName(const String& directory, int n = 12, const String& prefix = String(), const String& postfix = String());

  // Path pieces; the host's separator is '/'.
  static String ExtractDirectory(const String& path);      // "/a/b/c.fits" -> "/a/b"
  static String ExtractName(const String& path);           // -> "c"
  static String ExtractExtension(const String& path);      // -> ".fits"
  static String ExtractNameAndExtension(const String& path); // -> "c.fits"
  static String FullPath(const String& path);
};

} // namespace pcl
