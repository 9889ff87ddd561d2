// The host settings store as tests and the host program control it.
#pragma once
#include <map>
#include <string>

#include <pcl/String.h>

namespace host {

// In-memory store (the default; what tests use).
void UseMemorySettings();
// A JSON file store (what the host program uses); loaded now, saved on every change.
void UseFileSettings(const std::string& path);
void ClearSettings();
// Keys present and their values rendered as text, for assertions.
std::map<std::string, std::string> SettingsSnapshot();
bool SettingsHasKey(const pcl::IsoString& key);
// The next write (or removal) of the key throws pcl::Error(message), `times` times.
void FailSettingsWrite(const pcl::IsoString& key, const std::string& message = "Settings write failed", int times = 1);
void FailSettingsRemove(const pcl::IsoString& key, const std::string& message = "Settings remove failed", int times = 1);

// Global strings of the host (PixInsightSettings::GlobalString).
void SetGlobalString(const pcl::IsoString& id, const pcl::String& value);
void ClearGlobalStrings();

} // namespace host
