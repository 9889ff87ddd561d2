// The real module file, loaded the way the host loads it.
#include <gtest/gtest.h>

#include <host/ConsoleControl.h>
#include <host/ModuleControl.h>
#include <host/ProcessControl.h>
#include <pcl/MetaParameter.h>
#include <pcl/MetaProcess.h>
#include <pcl/ProcessImplementation.h>

#include <dlfcn.h>

#include <memory>

namespace {

struct ModuleFile : ::testing::Test {
  void SetUp() override {
    host::UninstallModule();
    host::ClearConsole();
    handle = dlopen(QVL_MODULE_FILE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
  }
  void TearDown() override {
    host::UninstallModule(); // the module's objects run code of the file
    if (handle != nullptr) dlclose(handle);
  }

  template <class F>
  F Entry(const char* name) {
    return reinterpret_cast<F>(dlsym(handle, name));
  }

  void* handle = nullptr;
};

} // namespace

TEST_F(ModuleFile, LoadsInTheHostsOrder) {
  auto install = Entry<host_install_function>("InstallPixInsightModule");
  auto identify = Entry<host_identify_function>("IdentifyPixInsightModule");
  auto initialize = Entry<host_initialize_function>("InitializePixInsightModule");
  ASSERT_NE(install, nullptr);
  ASSERT_NE(identify, nullptr);
  ASSERT_NE(initialize, nullptr);

  // Loading creates nothing: until installation there is no metadata.
  const host_module_description* d = nullptr;
  EXPECT_NE(identify(&d), 0);
  EXPECT_NE(initialize(handle, HOST_MODULE_API_VERSION), 0);
  ASSERT_EQ(host::ConsoleLines().size(), 2u);
  EXPECT_EQ(host::ConsoleLines()[0].text,
            pcl::String("Module metadata not available. Please instantiate a MetaModule descendent class upon module "
                        "installation."));

  ASSERT_EQ(install(0), 0);
  ASSERT_EQ(identify(&d), 0);
  EXPECT_STREQ(d->name, "Quorvel");
  EXPECT_STREQ(d->versionString, "PIXINSIGHT_MODULE_VERSION_1.3.0.1064.eng.release");
  EXPECT_EQ(std::vector<int>({d->versionMajor, d->versionMinor, d->versionRelease, d->versionBuild}),
            std::vector<int>({1, 3, 0, 1064}));
  EXPECT_STREQ(d->description, "Automated processing assistant for PixInsight.");
  EXPECT_STREQ(d->originalFileName, "Quorvel-pxm.so");
  EXPECT_EQ(std::vector<int>({d->releaseYear, d->releaseMonth, d->releaseDay}), std::vector<int>({2026, 6, 12}));
  EXPECT_EQ(initialize(handle, HOST_MODULE_API_VERSION), 0);
  EXPECT_TRUE(host::ModuleInitialized());

  auto processes = host::InstalledProcesses();
  ASSERT_EQ(processes.Length(), 1u);
  pcl::MetaProcess* process = processes[0];
  EXPECT_EQ(process->Id(), pcl::IsoString("Quorvel"));
  EXPECT_NE(process->DefaultInterface(), nullptr);
  std::vector<std::string> ids;
  for (const pcl::MetaParameter* p : process->Parameters()) ids.push_back(p->Id().Std());
  EXPECT_EQ(ids, (std::vector<std::string>{"sampleOne", "sampleTwo", "sampleThree", "sampleFour", "sampleFive"}));

  host::ClearConsole();
  std::unique_ptr<pcl::ProcessImplementation> instance(process->Create());
  EXPECT_EQ(host::ParameterValueText(*instance, *process->Parameters()[1]), "1");
  EXPECT_TRUE(instance->LaunchGlobal());
  ASSERT_EQ(host::ConsoleLines().size(), 1u);
  EXPECT_EQ(host::ConsoleLines()[0].text, pcl::String("<end><cbr>Quorvel: Use the Quorvel interface for AI-assisted guidance."));
}

TEST_F(ModuleFile, MetadataOnlyInstallationRegistersNoProcess) {
  auto install = Entry<host_install_function>("InstallPixInsightModule");
  ASSERT_EQ(install(1), 0);
  const host_module_description* d = nullptr;
  EXPECT_EQ(Entry<host_identify_function>("IdentifyPixInsightModule")(&d), 0);
  EXPECT_TRUE(host::InstalledProcesses().IsEmpty());
}

TEST_F(ModuleFile, ExportsOnlyItsEntryPoint) {
  // pcl::TheQuorvelProcess and pcl::QuorvelProcess::QuorvelProcess() stay inside the file.
  EXPECT_EQ(dlsym(handle, "_ZN3pcl17TheQuorvelProcessE"), nullptr);
  EXPECT_EQ(dlsym(handle, "_ZN3pcl14QuorvelProcessC1Ev"), nullptr);
  EXPECT_NE(dlsym(handle, "InstallPixInsightModule"), nullptr);
}
