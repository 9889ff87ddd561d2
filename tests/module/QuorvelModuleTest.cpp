// Installation of the module through its entry point, the singleton
// pointers, and the module object's metadata.
#include <gtest/gtest.h>

#include <pcl/Exception.h>
#include <pcl/MetaModule.h>

#include "ModuleFixture.h"
#include "interface/QuorvelInterface.h"
#include "module/QuorvelModule.h"
#include "module/QuorvelParameters.h"
#include "module/QuorvelProcess.h"

using namespace pcl;
using qvltest::InstalledModuleTest;

namespace {

struct ModuleInstallation : InstalledModuleTest {
  void SetUp() override { Reset(); }

  static void ExpectNoSingletons() {
    EXPECT_EQ(TheQuorvelProcess, nullptr);
    EXPECT_EQ(TheQuorvelInterface, nullptr);
    EXPECT_EQ(TheQuorvelParameterOneParameter, nullptr);
    EXPECT_EQ(TheQuorvelParameterFiveParameter, nullptr);
  }
};

} // namespace

TEST_F(ModuleInstallation, FullInstallationCreatesProcessThenInterface) {
  ASSERT_EQ(InstallPixInsightModule(0), 0);
  ASSERT_NE(dynamic_cast<QuorvelModule*>(Module), nullptr);
  ASSERT_NE(TheQuorvelProcess, nullptr);
  ASSERT_NE(TheQuorvelInterface, nullptr);
  EXPECT_EQ(TheQuorvelProcess->DefaultInterface(), TheQuorvelInterface);

  // Both are children of the module, in creation order.
  ASSERT_EQ(Module->Length(), 2u);
  EXPECT_EQ((*Module)[0], static_cast<MetaObject*>(TheQuorvelProcess));
  EXPECT_EQ((*Module)[1], static_cast<MetaObject*>(TheQuorvelInterface));

  auto parameters = TheQuorvelProcess->Parameters();
  ASSERT_EQ(parameters.Length(), 5u);
  const MetaParameter* expected[] = {TheQuorvelParameterOneParameter, TheQuorvelParameterTwoParameter,
                                     TheQuorvelParameterThreeParameter, TheQuorvelParameterFourParameter,
                                     TheQuorvelParameterFiveParameter};
  const char* ids[] = {"sampleOne", "sampleTwo", "sampleThree", "sampleFour", "sampleFive"};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(parameters[i], expected[i]);
    EXPECT_EQ(parameters[i]->Id(), IsoString(ids[i]));
  }
  EXPECT_EQ(TheQuorvelInterface->CurrentInstance().Meta(), TheQuorvelProcess);
  EXPECT_TRUE(host::ConsoleLines().empty());
}

TEST_F(ModuleInstallation, OtherModesCreateOnlyTheModuleObject) {
  for (int mode : {1, 2, -1, 7}) {
    SCOPED_TRACE(mode);
    Reset();
    ASSERT_EQ(InstallPixInsightModule(mode), 0);
    ASSERT_NE(dynamic_cast<QuorvelModule*>(Module), nullptr);
    EXPECT_EQ(Module->Length(), 0u);
    ExpectNoSingletons();
    const host_module_description* d = nullptr;
    EXPECT_EQ(IdentifyPixInsightModule(&d), 0);
  }
}

TEST_F(ModuleInstallation, TearDownLeavesNoDanglingSingletons) {
  ASSERT_EQ(InstallPixInsightModule(0), 0);
  QuorvelProcess* process = TheQuorvelProcess;
  delete TheQuorvelInterface;
  EXPECT_EQ(TheQuorvelInterface, nullptr);
  EXPECT_EQ(process->DefaultInterface(), nullptr);
  EXPECT_EQ(Module->Length(), 1u);
  host::UninstallModule();
  ExpectNoSingletons();
  EXPECT_EQ(TheQuorvelParameterTwoParameter, nullptr);
  EXPECT_EQ(TheQuorvelParameterThreeParameter, nullptr);
  EXPECT_EQ(TheQuorvelParameterFourParameter, nullptr);
}

TEST_F(ModuleInstallation, ProcessAndInterfaceRefuseToExistWithoutModule) {
  try {
    new QuorvelProcess;
    FAIL() << "process constructed without a module";
  } catch (const Error& x) {
    EXPECT_EQ(x.Message(), String("MetaProcess: Module not initialized - illegal MetaProcess instantiation."));
  }
  try {
    new QuorvelInterface;
    FAIL() << "interface constructed without a module";
  } catch (const Error& x) {
    EXPECT_EQ(x.Message(), String("ProcessInterface: Module not initialized - illegal ProcessInterface instantiation"));
  }
  ExpectNoSingletons();
}

TEST_F(ModuleInstallation, InterfaceRefusesToExistWithoutProcess) {
  ASSERT_EQ(InstallPixInsightModule(1), 0);
  EXPECT_THROW(new QuorvelInterface, Error);
  EXPECT_EQ(TheQuorvelInterface, nullptr);
  EXPECT_EQ(Module->Length(), 0u);
}

// No exception may cross the C entry point: each failure becomes a critical
// console line and a non-zero result, and what was built before stays.
TEST_F(ModuleInstallation, FailuresNeverLeaveTheEntryPoint) {
  struct Case {
    const char* name;
    void (*arm)();
    bool moduleExisted; // installed once before the failing call
    bool processLeft;
    const char* message;
  };
  const Case cases[] = {
      {"second installation", [] {}, true, true,
       "Quorvel: Module installation failed: MetaModule: Module already instantiated - illegal MetaModule "
       "instantiation."},
      {"host error in the process", [] { host::InjectFault("MetaProcess::MetaProcess", "no room for processes"); },
       false, false, "Quorvel: Module installation failed: no room for processes"},
      {"standard exception in the interface",
       [] { host::InjectStdFault("ProcessInterface::ProcessInterface", "bad interface"); }, false, true,
       "Quorvel: Module installation failed: bad interface"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    if (c.moduleExisted) {
      ASSERT_EQ(InstallPixInsightModule(0), 0);
    }
    MetaModule* before = Module;
    c.arm();
    EXPECT_EQ(InstallPixInsightModule(0), 1);
    EXPECT_EQ(Lines(host::ConsoleKind::Critical), std::vector<std::string>{c.message});
    ASSERT_NE(Module, nullptr);
    if (c.moduleExisted) {
      EXPECT_EQ(Module, before);
    }
    EXPECT_EQ(TheQuorvelProcess != nullptr, c.processLeft);
    EXPECT_EQ(TheQuorvelInterface != nullptr, c.moduleExisted);
  }
}

TEST_F(ModuleInstallation, FailureSurvivesAConsoleThatThrows) {
  host::InjectFault("MetaProcess::MetaProcess");
  host::SetConsoleThrows(1);
  int result = -1;
  EXPECT_NO_THROW(result = InstallPixInsightModule(0));
  EXPECT_EQ(result, 1);
}

TEST(QuorvelModuleMetadata, AnswersAreConstant) {
  QuorvelModule* module = nullptr;
  host::UninstallModule();
  module = new QuorvelModule;
  EXPECT_STREQ(module->Version(), "PIXINSIGHT_MODULE_VERSION_1.3.0.1064.eng.release");
  EXPECT_EQ(module->Name(), IsoString("Quorvel"));
  EXPECT_EQ(module->Description(), String("Automated processing assistant for PixInsight."));
  EXPECT_EQ(module->OriginalFileName(), String("Quorvel-pxm.so"));
  EXPECT_EQ(module->TradeMarks(), module->Company());
  EXPECT_FALSE(module->Company().IsEmpty());
  EXPECT_FALSE(module->Author().IsEmpty());
  EXPECT_FALSE(module->Copyright().IsEmpty());
  int y = 0, m = 0, d = 0;
  module->GetReleaseDate(y, m, d);
  EXPECT_EQ(std::vector<int>({y, m, d}), std::vector<int>({2026, 6, 12}));
  host::UninstallModule();
}
