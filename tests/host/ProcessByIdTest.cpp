// An installed process found by id, and the opening of its interface.
#include <gtest/gtest.h>

#include <host/Faults.h>
#include <host/ModuleControl.h>
#include <host/ProcessCatalogueControl.h>
#include <host/ProcessControl.h>
#include <host/ProcessLaunchControl.h>
#include <pcl/Exception.h>
#include <pcl/MetaModule.h>
#include <pcl/MetaProcess.h>
#include <pcl/Process.h>
#include <pcl/ProcessImplementation.h>
#include <pcl/ProcessInterface.h>

using namespace pcl;

namespace {

// A minimal module with just a version and a name. OwnProcess needs an installed module, since a
// MetaProcess refuses to exist without one.
class IdModule : public MetaModule {
public:
  const char* Version() const override { return "PIXINSIGHT_MODULE_VERSION_1.0.0.1.eng.release"; }
  IsoString Name() const override { return "ProcessByIdTest"; }
};

// Counts its launches, notes whether an instance was passed, and returns accept as the launch
// result.
struct Window : ProcessInterface {
  bool Launch(const MetaProcess& process, const ProcessImplementation* instance, bool&, unsigned&) override {
    ++opened;
    sawInstance = instance != nullptr;
    return accept;
  }
  int opened = 0;
  bool sawInstance = false;
  bool accept = true;
};

class OwnProcess : public MetaProcess {
public:
  IsoString Id() const override { return "OwnTool"; }
  IsoString Category() const override { return "Module"; }
  ProcessImplementation* Create() const override { return new ProcessImplementation(this); }
  ProcessImplementation* Clone(const ProcessImplementation&) const override { return Create(); }
  ProcessInterface* DefaultInterface() const override { return window; }
  // The interface returned by DefaultInterface; null means the process has no interface.
  Window* window = nullptr;
};

// SetUp installs a small catalogue with one filled and one empty category. TearDown restores the
// default catalogue and clears refusals and faults, so the settings do not leak into later tests.
struct ProcessById : ::testing::Test {
  void SetUp() override {
    host::UninstallModule();
    host::SetProcessCatalogue({{"Geometry", {"StarAlignment", "Resample"}}, {"Empty", {}}});
    host::ClearLaunches();
    host::ClearFaults();
  }
  void TearDown() override {
    host::UninstallModule();
    host::ResetProcessCatalogue();
    host::ClearRefusedProcessLaunches();
    host::ClearFaults();
  }
};

// Lookup is exact and case sensitive: a lowercase id, a prefix, an empty id and a category name
// are all rejected with the same message form. An injected fault makes the constructor throw even
// for a known id.
TEST_F(ProcessById, FindsCatalogueProcessesAndRefusesUnknownIds) {
  const Process p("Resample");
  EXPECT_EQ(p.Id(), IsoString("Resample"));
  EXPECT_EQ(p.Category(), IsoString("Geometry"));
  for (const char* id : {"resample", "Resampl", "", "Geometry"}) {
    SCOPED_TRACE(id);
    try {
      Process unknown{IsoString(id)};
      FAIL() << "found";
    } catch (const Error& e) {
      EXPECT_EQ(e.Message(), "Unknown process identifier: " + String(id));
    }
  }
  host::InjectFault("Process::Process");
  EXPECT_THROW(Process("Resample"), Error);
}

// Every Launch, whether it returns true, returns false or throws, adds a record of kind Interface.
// That gives four records, the last of them false from the fault.
TEST_F(ProcessById, LaunchRecordsAndHonoursRefusalsAndFaults) {
  EXPECT_TRUE(Process("StarAlignment").Launch());
  host::RefuseProcessLaunch("StarAlignment");
  EXPECT_FALSE(Process("StarAlignment").Launch());
  EXPECT_TRUE(Process("Resample").Launch());
  host::ClearRefusedProcessLaunches();
  host::InjectFault("Process::Launch", "no interface today");
  EXPECT_THROW(Process("StarAlignment").Launch(), Error);
  const auto launches = host::Launches();
  ASSERT_EQ(launches.size(), 4u);
  for (const auto& l : launches) EXPECT_EQ(l.kind, host::LaunchKind::Interface);
  EXPECT_EQ(launches[0].processId, IsoString("StarAlignment"));
  EXPECT_TRUE(launches[0].result);
  EXPECT_FALSE(launches[1].result);
  EXPECT_EQ(launches[2].processId, IsoString("Resample"));
  EXPECT_TRUE(launches[2].result);
  EXPECT_FALSE(launches[3].result);
}

// A process the module installs is found by the same Process constructor and keeps its own
// category. The window is unhooked before the local Window goes out of scope, because the process
// lives on until TearDown uninstalls the module.
TEST_F(ProcessById, AModuleProcessOpensItsOwnInterface) {
  new IdModule;
  auto* process = new OwnProcess;
  const Process own("OwnTool");
  EXPECT_EQ(own.Category(), IsoString("Module"));
  EXPECT_FALSE(own.Launch());  // no interface: nothing opens
  Window window;
  process->window = &window;
  EXPECT_TRUE(own.Launch());
  EXPECT_EQ(window.opened, 1);
  EXPECT_TRUE(window.sawInstance);
  window.accept = false;
  EXPECT_FALSE(own.Launch());
  process->window = nullptr;
}

} // namespace
