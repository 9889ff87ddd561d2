// FileFind and File of the host's JavaScript object model, over the real file
// system. FileFind lists one folder (entries "." and ".." included, as the
// host's directory search reports them) and tells symbolic links apart, so
// that scans can refuse to follow them.
#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include <host/Faults.h>
#include <pcl/Exception.h>
#include <pcl/File.h>

#include "ScriptEngine.h"
#include "ScriptObjectModel.h"
#include "ScriptStrings.h"

namespace host::script {

namespace {

// One listing entry. For a symbolic link whose target resolves, the type flags and size describe
// the target.
struct FoundEntry {
  std::string name; // UTF-8 file name
  bool isFile = false;
  bool isDirectory = false;
  bool isSymbolicLink = false;
  // Kept as a double because it is pushed as a JavaScript number.
  double size = 0;
};

// Entries of the folder part of "folder/pattern" whose names match the
// pattern ('*' and '?'); empty when the folder cannot be read.
std::vector<FoundEntry> FindEntries(const pcl::String& pattern) {
  const std::string path = pattern.ToStdString();
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  const std::string namePattern = slash == std::string::npos ? path : path.substr(slash + 1);
  std::vector<FoundEntry> entries;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return entries;
  while (const dirent* d = readdir(dir)) {
    // With flags 0, wildcards also match a leading period, so "*" matches "." and "..".
    if (fnmatch(namePattern.c_str(), d->d_name, 0) != 0) continue;
    FoundEntry e;
    e.name = d->d_name;
    const std::string full = folder + "/" + e.name;
    struct stat link {};
    // Entries that lstat cannot read are skipped.
    if (lstat(full.c_str(), &link) != 0) continue;
    e.isSymbolicLink = S_ISLNK(link.st_mode);
    struct stat target {};
    // For a dangling link stat fails and the link's own data is used, so isFile and isDirectory
    // are both false.
    const struct stat& st = e.isSymbolicLink && stat(full.c_str(), &target) == 0 ? target : link;
    e.isFile = S_ISREG(st.st_mode);
    e.isDirectory = S_ISDIR(st.st_mode);
    e.size = double(st.st_size);
    entries.push_back(std::move(e));
  }
  closedir(dir);
  return entries;
}

// Copies entry `index` of the hidden list into the visible members of `this`.
bool SelectEntry(duk_context* ctx, duk_idx_t self, duk_uarridx_t index) {
  // The hidden list is pushed here and popped at the end, whether or not an entry is found.
  duk_get_prop_string(ctx, self, DUK_HIDDEN_SYMBOL("entries"));
  // Before begin or after end there is no array, so selection fails.
  const bool found = duk_is_array(ctx, -1) && index < duk_get_length(ctx, -1);
  if (found) {
    duk_get_prop_index(ctx, -1, index);
    // The five keys overwrite those of the previously selected entry.
    for (const char* key : {"name", "isFile", "isDirectory", "isSymbolicLink", "size"}) {
      duk_get_prop_string(ctx, -1, key);
      duk_put_prop_string(ctx, self, key);
    }
    duk_pop(ctx);
    // The index is stored only on success, so a failed next leaves it at the last entry.
    duk_push_uint(ctx, index);
    duk_put_prop_string(ctx, self, DUK_HIDDEN_SYMBOL("index"));
  }
  duk_pop(ctx);
  return found;
}

duk_ret_t FileFindConstruct(duk_context* ctx) {
  host::CheckFault("FileFind::FileFind");
  // The thrown error reaches the script as a JavaScript Error through CallNative.
  if (!duk_is_constructor_call(ctx)) throw pcl::Error("FileFind must be called with new.");
  duk_push_this(ctx);
  // Until begin selects an entry, the object has an empty name and false flags, and no size.
  duk_push_string(ctx, "");
  duk_put_prop_string(ctx, -2, "name");
  for (const char* key : {"isFile", "isDirectory", "isSymbolicLink"}) {
    duk_push_false(ctx);
    duk_put_prop_string(ctx, -2, key);
  }
  return 0;
}

duk_ret_t FileFindBegin(duk_context* ctx) {
  const std::vector<FoundEntry> entries = FindEntries(GetString(ctx, 0));
  duk_push_this(ctx);
  const duk_idx_t self = duk_get_top_index(ctx);
  const duk_idx_t list = duk_push_array(ctx);
  duk_uarridx_t i = 0;
  for (const FoundEntry& e : entries) {
    duk_push_object(ctx);
    PushString(ctx, pcl::String::UTF8ToUTF16(e.name));
    duk_put_prop_string(ctx, -2, "name");
    duk_push_boolean(ctx, e.isFile);
    duk_put_prop_string(ctx, -2, "isFile");
    duk_push_boolean(ctx, e.isDirectory);
    duk_put_prop_string(ctx, -2, "isDirectory");
    duk_push_boolean(ctx, e.isSymbolicLink);
    duk_put_prop_string(ctx, -2, "isSymbolicLink");
    duk_push_number(ctx, e.size);
    duk_put_prop_string(ctx, -2, "size");
    duk_put_prop_index(ctx, list, i++);
  }
  duk_put_prop_string(ctx, self, DUK_HIDDEN_SYMBOL("entries"));
  // Replaces any earlier listing and returns whether a first entry exists. For an empty or
  // unreadable folder it returns false, and the visible members keep their earlier values.
  duk_push_boolean(ctx, SelectEntry(ctx, self, 0));
  return 1;
}

duk_ret_t FileFindNext(duk_context* ctx) {
  duk_push_this(ctx);
  const duk_idx_t self = duk_get_top_index(ctx);
  duk_get_prop_string(ctx, self, DUK_HIDDEN_SYMBOL("index"));
  // Calling next before begin finds no index and returns false.
  const bool started = duk_is_number(ctx, -1);
  // A stored index of 3 selects entry 4.
  const duk_uarridx_t next = started ? duk_uarridx_t(duk_get_uint(ctx, -1)) + 1 : 0;
  duk_pop(ctx);
  duk_push_boolean(ctx, started && SelectEntry(ctx, self, next));
  return 1;
}

duk_ret_t FileFindEnd(duk_context* ctx) {
  duk_push_this(ctx);
  // After end, next returns false until begin runs again. The visible members of the last entry
  // stay in place.
  duk_del_prop_string(ctx, -1, DUK_HIDDEN_SYMBOL("entries"));
  duk_del_prop_string(ctx, -1, DUK_HIDDEN_SYMBOL("index"));
  return 0;
}

// The whole file decoded as UTF-8 (the module's scripts are UTF-8 text).
duk_ret_t FileReadTextFile(duk_context* ctx) {
  const pcl::String path = GetString(ctx, 0);
  // Any error from reading the file reaches the script as a JavaScript Error.
  PushString(ctx, pcl::File::ReadTextFile(path).UTF8ToUTF16());
  return 1;
}

duk_ret_t FileExists(duk_context* ctx) {
  duk_push_boolean(ctx, pcl::File::Exists(GetString(ctx, 0)));
  return 1;
}

duk_ret_t FileDirectoryExists(duk_context* ctx) {
  duk_push_boolean(ctx, pcl::File::DirectoryExists(GetString(ctx, 0)));
  return 1;
}

} // namespace

void InstallFileObjects(duk_context* ctx) {
  // FileFind is a constructor whose prototype carries begin(pattern), next() and end().
  duk_push_c_function(ctx, NativeFunction<FileFindConstruct>, 0);
  duk_push_object(ctx);
  const duk_function_list_entry findMethods[] = {{"begin", NativeFunction<FileFindBegin>, 1},
                                                 {"next", NativeFunction<FileFindNext>, 0},
                                                 {"end", NativeFunction<FileFindEnd>, 0},
                                                 {nullptr, nullptr, 0}};
  duk_put_function_list(ctx, -1, findMethods);
  duk_put_prop_string(ctx, -2, "prototype");
  duk_put_global_string(ctx, "FileFind");

  // File is a plain object holding readTextFile, exists and directoryExists. It is not a
  // constructor.
  duk_push_object(ctx);
  const duk_function_list_entry fileFunctions[] = {{"readTextFile", NativeFunction<FileReadTextFile>, 1},
                                                   {"exists", NativeFunction<FileExists>, 1},
                                                   {"directoryExists", NativeFunction<FileDirectoryExists>, 1},
                                                   {nullptr, nullptr, 0}};
  duk_put_function_list(ctx, -1, fileFunctions);
  duk_put_global_string(ctx, "File");
}

} // namespace host::script
