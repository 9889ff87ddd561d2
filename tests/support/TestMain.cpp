// Test entry point: the main thread is the host's GUI thread, the settings
// store lives in memory, and the console records without printing.
#include <gtest/gtest.h>

#include <host/Clock.h>
#include <host/ConsoleControl.h>
#include <host/SettingsControl.h>

int main(int argc, char** argv) {
  host::MakeCurrentThreadRoot();
  host::UseMemorySettings();
  host::SetConsolePrinting(false);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
