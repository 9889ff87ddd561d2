// Entry point of the window tests: as the other suites' (GUI thread, settings
// in memory, console recorded), plus the Qt backend, made once for the whole
// run and only when tests run (listing them starts no Qt).
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <unistd.h>

#include <host/Clock.h>
#include <host/ConsoleControl.h>
#include <host/SettingsControl.h>

#include "OnScreen.h"

namespace qvltest {

namespace {

std::unique_ptr<host::qt::QtGui> screen;

class OnScreenEnvironment : public ::testing::Environment {
public:
  void SetUp() override { screen = std::make_unique<host::qt::QtGui>(); }
  void TearDown() override { screen.reset(); }
};

} // namespace

host::qt::QtGui& Screen() { return *screen; }

} // namespace qvltest

int main(int argc, char** argv) {
  host::MakeCurrentThreadRoot();
  host::UseMemorySettings();
  host::SetConsolePrinting(false);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // Chromium's sandbox does not run as root (CI containers): the test pages
  // are the module's own, served from memory.
  if (geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new qvltest::OnScreenEnvironment);
  return RUN_ALL_TESTS();
}
