#include "MessageText.h"
#include "SettingsFileText.h"

#include <host/Faults.h>
#include <host/FileKinds.h>
#include <host/SettingsControl.h>
#include <pcl/Exception.h>
#include <pcl/PixInsightSettings.h>
#include <pcl/Settings.h>

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <variant>
#include <vector>

namespace host {

namespace {

using Value = std::variant<pcl::String, double, bool, pcl::int32, pcl::uint32>;

struct Store {
  std::mutex mutex;
  std::map<std::string, Value> values;
  std::string filePath; // empty: in memory only
  std::map<std::string, std::pair<std::string, int>> failWrite, failRemove;
  std::map<std::string, pcl::String> globals;
  // Entries of the file that could not be read, kept as the file held them
  // (their value's bytes, never re-indented, so that saves cannot make them
  // grow): written back on every save until the key gets a value of its own.
  std::map<std::string, std::string> unreadable;
  // A file that could not be read at all; it is moved aside before the
  // first save replaces it.
  bool moveAsideBeforeSave = false;
};

Store& TheStore() {
  static Store store;
  return store;
}

const char* TypeName(const Value& v) {
  switch (v.index()) {
  case 0: return "string";
  case 1: return "double";
  case 2: return "bool";
  case 3: return "int32";
  default: return "uint32";
  }
}

nlohmann::json ToJson(const Value& v) {
  nlohmann::json j;
  j["type"] = TypeName(v);
  switch (v.index()) {
  case 0: j["value"] = std::get<0>(v).ToUTF8().Std(); break;
  case 1: j["value"] = std::get<1>(v); break;
  case 2: j["value"] = std::get<2>(v); break;
  case 3: j["value"] = std::get<3>(v); break;
  default: j["value"] = std::get<4>(v); break;
  }
  return j;
}

// Skipped entries named one per line; the rest are only counted.
constexpr size_t kSkippedSettingsNamed = 20;

// The entry's value as the file holds it, for the settings file.
std::string EntryText(const Value& v) {
  std::string text = ToJson(v).dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  // One level in, as a member of the file's object. Strings are dumped with
  // escaped line breaks, so only the layout's own ones are met here.
  for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 3)) text.insert(at + 1, "  ");
  return text;
}

// An integral JSON number within [low, high]; a fraction, or a whole number
// written as a real one, is none.
bool IsIntegerWithin(const nlohmann::json& v, std::int64_t low, std::int64_t high) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>() <= std::uint64_t(high);
  if (!v.is_number_integer()) return false;
  const std::int64_t n = v.get<std::int64_t>();
  return n >= low && n <= high;
}

// A value for a message: numbers and literals as written, others by kind
// (a text or an object can be long).
std::string Describe(const nlohmann::json& v) {
  if (v.is_string()) return "a text";
  if (v.is_array()) return "an array";
  if (v.is_object()) return "an object";
  return v.dump();
}

// Reads an entry strictly: a value its type cannot hold exactly is refused,
// where the JSON library's get<>() would cut 1.5 to 1 and wrap 5000000000 to
// 705032704, and the entry is then kept unread rather than rewritten.
Value FromJson(const nlohmann::json& j) {
  if (!j.is_object()) throw std::runtime_error("the entry is no JSON object");
  const auto type = j.find("type");
  const auto value = j.find("value");
  if (type == j.end() || !type->is_string()) throw std::runtime_error("the entry names no type");
  if (value == j.end()) throw std::runtime_error("the entry has no value");
  const std::string& name = type->get_ref<const std::string&>();
  const nlohmann::json& v = *value;
  if (name == "string") {
    // The host String's UTF-8 conversion stops at the first NUL: such a
    // text would be read cut short and saved back so, without a word.
    if (v.is_string() && v.get_ref<const std::string&>().find('\0') != std::string::npos)
      throw std::runtime_error("a text holding a NUL character does not fit the type string");
    if (v.is_string()) return pcl::String::UTF8ToUTF16(v.get_ref<const std::string&>());
  } else if (name == "double") {
    if (v.is_number()) return v.get<double>(); // finite: the parser refuses overflowing numbers
  } else if (name == "bool") {
    if (v.is_boolean()) return v.get<bool>();
  } else if (name == "int32") {
    if (IsIntegerWithin(v, INT32_MIN, INT32_MAX)) return pcl::int32(v.get<std::int64_t>());
  } else if (name == "uint32") {
    if (IsIntegerWithin(v, 0, UINT32_MAX)) return pcl::uint32(v.get<std::uint64_t>());
  } else {
    throw std::runtime_error(name.size() <= 32 ? "the type \"" + Printable(name) + "\" is unknown"
                                               : std::string("the type is unknown"));
  }
  throw std::runtime_error(Describe(v) + " does not fit the type " + name);
}

// An entry of the settings file, read or refused.
struct FileEntry {
  std::string key;
  std::string text; // the value as the file holds it
  std::optional<Value> value;
  std::string refusal; // why there is no value
};

// The entries of the file's text. Throws when the file cannot be read as a
// whole: no JSON object, nested too deeply, or a key or value that is no
// JSON. Nothing is parsed before the nesting is known to be within the limit.
std::vector<FileEntry> ReadEntries(std::string_view text) {
  std::vector<FileEntry> entries;
  for (const SettingsEntryText& found : SplitSettingsText(text)) {
    FileEntry entry;
    entry.key = nlohmann::json::parse(found.key.begin(), found.key.end()).get<std::string>();
    entry.text = std::string(found.value);
    try {
      entry.value = FromJson(nlohmann::json::parse(found.value.begin(), found.value.end()));
    } catch (const nlohmann::json::parse_error& e) {
      throw std::runtime_error("the setting " + KeyForMessage(entry.key) + ": " + e.what());
    } catch (const std::exception& e) {
      // Also a number beyond a double's range (1e999): JSON all the same,
      // which the library refuses to parse.
      entry.refusal = e.what();
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

bool WriteAll(int fd, const std::string& bytes) {
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

// Renames the file to "<file>.unreadable-<UTC time>" (with a number added
// when that name is taken), so that what it held is not lost.
void MoveAside(const std::string& path) {
  char stamp[32];
  const std::time_t now = std::time(nullptr);
  std::tm utc {};
  gmtime_r(&now, &utc);
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
  const std::string base = path + ".unreadable-" + stamp;
  std::string aside = base;
  struct stat st {};
  for (int n = 2; ::lstat(aside.c_str(), &st) == 0; ++n) aside = base + "-" + std::to_string(n);
  if (std::rename(path.c_str(), aside.c_str()) != 0) {
    if (errno == ENOENT) return; // gone meanwhile: nothing to keep
    throw pcl::Error("Unable to move the unreadable settings file aside: " + pcl::String::UTF8ToUTF16(path));
  }
  std::fprintf(stderr, "quorvel-host: the unreadable settings file was kept as %s\n", aside.c_str());
}

// The text of the settings file; nullopt when there is none to read (absent,
// or not ours to read). `unusable` says why when something that is no file
// is there. The file is opened without blocking and checked once open: a
// FIFO would otherwise wait for a writer, and a device never end.
std::optional<std::string> ReadSettingsFile(const std::string& path, std::string& unusable) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    unusable = NotARegularFile(path);
    return std::nullopt;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    unusable = NotAFileKind(st.st_mode);
    ::close(fd);
    return std::nullopt;
  }
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, size_t(n));
  }
  ::close(fd);
  return text;
}

// Called with the store locked. The settings name the endpoint that receives
// the API key, so the file is owner-only (0600) whatever the umask. It is
// written to a new temporary file beside it (created exclusively, so nothing
// another user prepared is reused) and renamed over it: a reader sees the
// old or the new settings, never half of them.
void SaveFile(Store& s) {
  if (s.filePath.empty()) return;
  // Never written over, through or aside: what is there is the user's. A
  // link to nothing counts too: a save would replace the link with a file,
  // or (written through) create its target wherever it points.
  const std::string unusable = NotARegularFile(s.filePath);
  if (!unusable.empty())
    throw pcl::Error("Unable to write settings file: " + pcl::String::UTF8ToUTF16(s.filePath + " " + unusable));
  if (s.moveAsideBeforeSave) MoveAside(s.filePath);
  s.moveAsideBeforeSave = false;
  std::map<std::string, std::string> entries = s.unreadable;
  for (const auto& [k, v] : s.values) entries[k] = EntryText(v);
  const std::string text = JoinSettingsText(entries);
  std::string tmp = s.filePath + ".XXXXXX";
  const int fd = ::mkstemp(tmp.data());
  if (fd < 0) throw pcl::Error("Unable to write settings file: " + pcl::String::UTF8ToUTF16(s.filePath));
  // mkstemp's 0600 is subject to the umask; the exact bits are set here.
  const bool written = ::fchmod(fd, 0600) == 0 && WriteAll(fd, text) && ::fsync(fd) == 0;
  if (::close(fd) != 0 || !written) {
    ::unlink(tmp.c_str());
    throw pcl::Error("Unable to write settings file: " + pcl::String::UTF8ToUTF16(s.filePath));
  }
  if (std::rename(tmp.c_str(), s.filePath.c_str()) != 0) {
    ::unlink(tmp.c_str());
    throw pcl::Error("Unable to replace settings file: " + pcl::String::UTF8ToUTF16(s.filePath));
  }
}

void CheckArmed(std::map<std::string, std::pair<std::string, int>>& armed, const std::string& key) {
  auto it = armed.find(key);
  if (it == armed.end()) return;
  std::string message = it->second.first;
  if (--it->second.second <= 0) armed.erase(it);
  throw pcl::Error(pcl::String::UTF8ToUTF16(message));
}

template <class T>
bool ReadValue(const pcl::IsoString& key, T& out) {
  CheckFault("Settings::Read");
  Store& s = TheStore();
  std::lock_guard<std::mutex> lock(s.mutex);
  auto it = s.values.find(key.Std());
  if (it == s.values.end() || !std::holds_alternative<T>(it->second)) return false;
  out = std::get<T>(it->second);
  return true;
}

void WriteValue(const pcl::IsoString& key, Value value) {
  CheckFault("Settings::Write");
  Store& s = TheStore();
  std::lock_guard<std::mutex> lock(s.mutex);
  CheckArmed(s.failWrite, key.Std());
  s.values[key.Std()] = std::move(value);
  s.unreadable.erase(key.Std());
  SaveFile(s);
}

} // namespace

void UseMemorySettings() {
  Store& s = TheStore();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.filePath.clear();
}

void UseFileSettings(const std::string& path) {
  Store& s = TheStore();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.filePath = path;
  s.values.clear();
  s.unreadable.clear();
  s.moveAsideBeforeSave = false;
  std::string unusable;
  const std::optional<std::string> text = ReadSettingsFile(path, unusable);
  if (!unusable.empty())
    std::fprintf(stderr,
                 "quorvel-host: the settings file %s %s: no settings are read from it, and none can be saved "
                 "while it is there\n",
                 path.c_str(), unusable.c_str());
  if (!text) return;
  std::vector<FileEntry> entries;
  try {
    entries = ReadEntries(*text);
  } catch (const std::exception& e) {
    std::fprintf(stderr,
                 "quorvel-host: cannot read the settings file %s (%s); it is moved aside before new settings "
                 "are written\n",
                 path.c_str(), ReasonForMessage(e.what()).c_str());
    s.moveAsideBeforeSave = true;
    return;
  }
  // One entry that cannot be read costs only itself. A key given twice
  // takes its last value, as JSON parsers do. Past the first few, skipped
  // entries are only counted: a file of a million of them would otherwise
  // print a line for each on every start.
  size_t skipped = 0;
  for (FileEntry& entry : entries) {
    if (entry.value) {
      s.values[entry.key] = std::move(*entry.value);
      s.unreadable.erase(entry.key);
      continue;
    }
    if (++skipped <= kSkippedSettingsNamed)
      std::fprintf(stderr, "quorvel-host: skipping the setting %s in %s, which cannot be read (%s)\n",
                   KeyForMessage(entry.key).c_str(), path.c_str(), ReasonForMessage(entry.refusal).c_str());
    s.values.erase(entry.key);
    s.unreadable[entry.key] = std::move(entry.text);
  }
  if (skipped > kSkippedSettingsNamed)
    std::fprintf(stderr, "quorvel-host: skipping %zu more settings in %s, which cannot be read\n",
                 skipped - kSkippedSettingsNamed, path.c_str());
}

void ClearSettings() {
  Store& s = TheStore();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.values.clear();
  s.unreadable.clear();
  s.failWrite.clear();
  s.failRemove.clear();
}

std::map<std::string, std::string> SettingsSnapshot() {
  Store& s = TheStore();
  std::lock_guard<std::mutex> lock(s.mutex);
  std::map<std::string, std::string> out;
  for (const auto& [k, v] : s.values) {
    const auto j = ToJson(v)["value"];
    out[k] = j.is_string() ? j.get<std::string>() : j.dump();
  }
  return out;
}

bool SettingsHasKey(const pcl::IsoString& key) {
  Store& s = TheStore();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.values.count(key.Std()) != 0;
}

void FailSettingsWrite(const pcl::IsoString& key, const std::string& message, int times) {
  Store& s = TheStore();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.failWrite[key.Std()] = {message, times};
}

void FailSettingsRemove(const pcl::IsoString& key, const std::string& message, int times) {
  Store& s = TheStore();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.failRemove[key.Std()] = {message, times};
}

void SetGlobalString(const pcl::IsoString& id, const pcl::String& value) {
  Store& s = TheStore();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.globals[id.Std()] = value;
}

void ClearGlobalStrings() {
  Store& s = TheStore();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.globals.clear();
}

} // namespace host

namespace pcl {

bool Settings::Read(const IsoString& key, String& value) { return host::ReadValue(key, value); }
bool Settings::Read(const IsoString& key, double& value) { return host::ReadValue(key, value); }
bool Settings::Read(const IsoString& key, bool& value) { return host::ReadValue(key, value); }
bool Settings::Read(const IsoString& key, int32& value) { return host::ReadValue(key, value); }
bool Settings::Read(const IsoString& key, uint32& value) { return host::ReadValue(key, value); }

void Settings::Write(const IsoString& key, const String& value) { host::WriteValue(key, value); }
void Settings::Write(const IsoString& key, double value) { host::WriteValue(key, value); }
void Settings::Write(const IsoString& key, bool value) { host::WriteValue(key, value); }
void Settings::Write(const IsoString& key, int32 value) { host::WriteValue(key, value); }
void Settings::Write(const IsoString& key, uint32 value) { host::WriteValue(key, value); }

void Settings::Remove(const IsoString& key) {
  host::CheckFault("Settings::Remove");
  host::Store& s = host::TheStore();
  std::lock_guard<std::mutex> lock(s.mutex);
  host::CheckArmed(s.failRemove, key.Std());
  const bool removed = s.values.erase(key.Std()) + s.unreadable.erase(key.Std()) != 0;
  if (removed) host::SaveFile(s);
}

String PixInsightSettings::GlobalString(const IsoString& id) {
  host::CheckFault("PixInsightSettings::GlobalString");
  host::Store& s = host::TheStore();
  std::lock_guard<std::mutex> lock(s.mutex);
  auto it = s.globals.find(id.Std());
  return it == s.globals.end() ? String() : it->second;
}

} // namespace pcl
