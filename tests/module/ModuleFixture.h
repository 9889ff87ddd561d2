// Installs the module in this process for one test and removes it again,
// with an empty console and launch record; and a stand-in for another
// module's process.
#pragma once
#include <gtest/gtest.h>

#include <host/ConsoleControl.h>
#include <host/Faults.h>
#include <host/ModuleControl.h>
#include <host/ProcessControl.h>
#include <host/Workspace.h>
#include <pcl/MetaProcess.h>
#include <pcl/ProcessImplementation.h>

#include <string>
#include <vector>

extern "C" int InstallPixInsightModule(int mode);

namespace qvltest {

class InstalledModuleTest : public ::testing::Test {
protected:
  void SetUp() override {
    Reset();
    ASSERT_EQ(InstallPixInsightModule(host::FullInstallation), 0);
  }
  void TearDown() override { Reset(); }

  static void Reset() {
    host::CloseAllWindows();
    host::UninstallModule();
    host::ClearFaults();
    host::ClearConsole();
    host::ClearLaunches();
  }

  static std::vector<std::string> Lines(host::ConsoleKind kind) {
    std::vector<std::string> out;
    for (const auto& line : host::ConsoleLines())
      if (line.kind == kind) out.push_back(line.text.ToStdString());
    return out;
  }
};

// A process of some other module, for the cases where the host hands the
// module an instance or a process that is not its own.
class ForeignProcess : public pcl::MetaProcess {
public:
  pcl::IsoString Id() const override { return "Foreign"; }
  pcl::ProcessImplementation* Create() const override { return new pcl::ProcessImplementation(this); }
  pcl::ProcessImplementation* Clone(const pcl::ProcessImplementation&) const override { return Create(); }
};

} // namespace qvltest
