// A launched-window test with an empty output folder and no scripted file
// dialogs left over, for the export tests.
#pragma once
#include <filesystem>
#include <string>

#include <host/FileDialogs.h>

#include "module/QuorvelSettings.h"
#include "support/WindowHarness.h"

namespace qvltest {

class ExportWindowTest : public WindowTest {
protected:
  void SetUp() override {
    WindowTest::SetUp();
    if (HasFatalFailure()) return;
    host::ClearFileDialogs();
    outDir = configDir + "/out";
    std::filesystem::create_directories(outDir);
  }
  void TearDown() override {
    host::ClearFileDialogs();
    pcl::QuorvelSetDebugEnabled(false);
    WindowTest::TearDown();
  }

  std::string outDir;
};

} // namespace qvltest
