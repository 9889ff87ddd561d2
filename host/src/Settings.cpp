#include <host/Faults.h>
#include <host/SettingsControl.h>
#include <pcl/Exception.h>
#include <pcl/PixInsightSettings.h>
#include <pcl/Settings.h>

#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <variant>

namespace host {

namespace {

using Value = std::variant<pcl::String, double, bool, pcl::int32, pcl::uint32>;

struct Store {
  std::mutex mutex;
  std::map<std::string, Value> values;
  std::string filePath; // empty: in memory only
  std::map<std::string, std::pair<std::string, int>> failWrite, failRemove;
  std::map<std::string, pcl::String> globals;
  // Entries of the file that could not be read, kept as they are: written
  // back on every save until the key gets a value of its own.
  std::map<std::string, nlohmann::json> unreadable;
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

Value FromJson(const nlohmann::json& j) {
  const std::string type = j.at("type").get<std::string>();
  const auto& v = j.at("value");
  if (type == "string") return pcl::String::UTF8ToUTF16(v.get<std::string>());
  if (type == "double") return v.get<double>();
  if (type == "bool") return v.get<bool>();
  if (type == "int32") return v.get<pcl::int32>();
  return v.get<pcl::uint32>();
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

// A key of the file for a message: control characters written as "\xNN".
std::string Printable(const std::string& text) {
  std::string out;
  for (const char c : text) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02x", b);
      out += escape;
    } else {
      out += c;
    }
  }
  return out;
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

// Called with the store locked. The settings name the endpoint that receives
// the API key, so the file is owner-only (0600) whatever the umask. It is
// written to a new temporary file beside it (created exclusively, so nothing
// another user prepared is reused) and renamed over it: a reader sees the
// old or the new settings, never half of them.
void SaveFile(Store& s) {
  if (s.filePath.empty()) return;
  if (s.moveAsideBeforeSave) MoveAside(s.filePath);
  s.moveAsideBeforeSave = false;
  nlohmann::json doc = nlohmann::json::object();
  for (const auto& [k, v] : s.unreadable) doc[k] = v;
  for (const auto& [k, v] : s.values) doc[k] = ToJson(v);
  const std::string text = doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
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
  std::ifstream in(path, std::ios::binary);
  if (!in) return;
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(in);
    if (!doc.is_object()) throw std::runtime_error("the settings are not a JSON object");
  } catch (const std::exception& e) {
    std::fprintf(stderr,
                 "quorvel-host: cannot read the settings file %s (%s); it is moved aside before new settings "
                 "are written\n",
                 path.c_str(), e.what());
    s.moveAsideBeforeSave = true;
    return;
  }
  // One entry that cannot be read costs only itself.
  for (auto it = doc.begin(); it != doc.end(); ++it) {
    try {
      s.values[it.key()] = FromJson(it.value());
    } catch (const std::exception& e) {
      std::fprintf(stderr, "quorvel-host: skipping the setting %s in %s, which cannot be read (%s)\n",
                   Printable(it.key()).c_str(), path.c_str(), e.what());
      s.unreadable[it.key()] = it.value();
    }
  }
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
