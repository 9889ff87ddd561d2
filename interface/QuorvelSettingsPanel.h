// Small pieces shared by the settings panel's files.
#pragma once
#include <pcl/String.h>

namespace pcl {

// A numeric control's value as a stored count: rounded, never negative.
uint32 RoundedSettingsCount(double value);

// "Include history snapshot (last N steps)".
String HistorySnapshotCheckBoxText(uint32 steps);

// The settings status text after a store that failed; the console line of
// the store says why.
extern const char* const SettingsSaveFailedText;

} // namespace pcl
