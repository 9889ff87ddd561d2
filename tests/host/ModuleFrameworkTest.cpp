// The host's module framework: the meta-object tree, the module singleton and
// the library entry points that read the module's metadata.
#include <gtest/gtest.h>

#include <host/ConsoleControl.h>
#include <host/ModuleControl.h>
#include <pcl/Exception.h>
#include <pcl/MetaModule.h>
#include <pcl/MetaParameter.h>
#include <pcl/MetaProcess.h>
#include <pcl/ProcessImplementation.h>
#include <pcl/ProcessInterface.h>

#include <string>
#include <vector>

using namespace pcl;

namespace {

// Shared log of lifecycle events, appended to by the destructors and the load and unload hooks
// below. Tests compare whole sequences against it, so the order of entries is what they check;
// SetUp empties it before each test.
std::vector<std::string> events;

// Each lifecycle hook records itself in events. The version string can be replaced per instance,
// which lets IdentifyRejectsMalformedVersionStrings feed bad specifications through the same
// class.
class TestModule : public MetaModule {
public:
  // The default string has the prefix, four numeric fields, a language and a status:
  // IdentifyReportsMetadataAsUtf8 expects it to come out as 2, 4, 1, 77, "eng" and "beta".
  explicit TestModule(const char* version = "PIXINSIGHT_MODULE_VERSION_2.4.1.77.eng.beta") : version_(version) {}
  ~TestModule() override { events.push_back("~module"); }
  const char* Version() const override { return version_; }
  IsoString Name() const override { return "TestModule"; }
  // Built from UTF-8 bytes and converted to UTF-16, so IdentifyPixInsightModule has to convert
  // back; the test expects the identical bytes in the description.
  String Description() const override { return String::UTF8ToUTF16("Caf\xC3\xA9 module"); }
  void GetReleaseDate(int& y, int& m, int& d) const override { y = 2025, m = 2, d = 28; }
  void OnLoad() override { events.push_back("load"); }
  void OnUnload() override { events.push_back("unload"); }

private:
  // Only the pointer is kept, so the string passed in must outlive the module; every caller here
  // passes a literal.
  const char* version_;
};

// Records "~" plus its id when destroyed, so the destruction order of parameters shows up in
// events. Constructing it with a process attaches it to that process: Parameters() returns them in
// construction order.
class TestParameter : public MetaInt32 {
public:
  TestParameter(MetaProcess* p, const char* id) : MetaInt32(p), id_(id) {}
  ~TestParameter() override { events.push_back(std::string("~") + id_); }
  IsoString Id() const override { return id_; }

private:
  const char* id_;
};

class TestProcess : public MetaProcess {
public:
  // The parameters are created with new and no pointer is kept. The process owns them, and
  // ModuleOwnsItsTreeAndDestroysNewestFirst sees them destroyed when the module is uninstalled.
  TestProcess() {
    new TestParameter(this, "first");
    new TestParameter(this, "second");
  }
  ~TestProcess() override { events.push_back("~process"); }
  IsoString Id() const override { return "TestProcess"; }
  ProcessImplementation* Create() const override { return new ProcessImplementation(this); }
  // Ignores the source instance and returns a fresh one from Create.
  ProcessImplementation* Clone(const ProcessImplementation&) const override { return Create(); }
};

class TestInterface : public ProcessInterface {
public:
  // Interfaces still reach the module while they go.
  ~TestInterface() override { events.push_back(Module != nullptr ? "~interface" : "~interface(no module)"); }
};

// SetUp uninstalls any module a previous test left, so Module starts null, and clears the console
// and events. TearDown uninstalls again so a module created by a test never reaches the next one.
struct ModuleFramework : ::testing::Test {
  void SetUp() override {
    host::UninstallModule();
    host::ClearConsole();
    events.clear();
  }
  void TearDown() override { host::UninstallModule(); }

  // Keeps only Critical console lines and converts them to std::string so gtest can compare them
  // with literals.
  static std::vector<std::string> CriticalLines() {
    std::vector<std::string> out;
    for (const auto& line : host::ConsoleLines())
      if (line.kind == host::ConsoleKind::Critical) out.push_back(line.text.ToStdString());
    return out;
  }
};

// Each entry point called without an installed module writes this line once.
const char* const noModule =
    "Module metadata not available. Please instantiate a MetaModule descendent class upon module installation.";

} // namespace

// Both entry points return nonzero and each logs noModule, giving two lines. The description
// pointer is left untouched, and the module never counts as initialized.
TEST_F(ModuleFramework, EntryPointsFailWithoutModuleObject) {
  const host_module_description* description = nullptr;
  EXPECT_NE(IdentifyPixInsightModule(&description), 0);
  EXPECT_EQ(description, nullptr);
  EXPECT_NE(InitializePixInsightModule(nullptr, HOST_MODULE_API_VERSION), 0);
  EXPECT_EQ(CriticalLines(), (std::vector<std::string>{noModule, noModule}));
  EXPECT_FALSE(host::ModuleInitialized());
}

// Both constructors throw before any object is complete, so no destructor runs and events stays
// empty. The messages are compared exactly, trailing punctuation included.
TEST_F(ModuleFramework, ProcessAndInterfaceRefuseToExistWithoutModule) {
  try {
    new TestProcess;
    FAIL() << "process constructed without a module";
  } catch (const Error& x) {
    EXPECT_EQ(x.Message(), String("MetaProcess: Module not initialized - illegal MetaProcess instantiation."));
  }
  try {
    new TestInterface;
    FAIL() << "interface constructed without a module";
  } catch (const Error& x) {
    EXPECT_EQ(x.Message(), String("ProcessInterface: Module not initialized - illegal ProcessInterface instantiation"));
  }
  EXPECT_TRUE(events.empty());
}

// The process and the interface are the module's two direct children; the parameters belong to the
// process. On uninstall the module's own destructor body runs first, then its children newest
// first: interface, process, then the parameters "second" before "first".
TEST_F(ModuleFramework, ModuleOwnsItsTreeAndDestroysNewestFirst) {
  auto* module = new TestModule;
  EXPECT_EQ(Module, module);
  auto* process = new TestProcess;
  new TestInterface;
  ASSERT_EQ(module->Length(), 2u);
  EXPECT_EQ(host::FindProcess("TestProcess"), process);
  EXPECT_EQ(host::FindProcess("Other"), nullptr);
  auto parameters = process->Parameters();
  ASSERT_EQ(parameters.Length(), 2u);
  EXPECT_EQ(parameters[0]->Id(), IsoString("first"));
  EXPECT_EQ(parameters[1]->Id(), IsoString("second"));

  host::UninstallModule();
  EXPECT_EQ(Module, nullptr);
  EXPECT_EQ(events, (std::vector<std::string>{"~module", "~interface", "~process", "~second", "~first"}));
}

// Deleting a child by itself detaches it from the module, so Length drops to 1 and uninstall does
// not destroy it a second time.
TEST_F(ModuleFramework, ChildDeletedAloneLeavesItsParent) {
  auto* module = new TestModule;
  auto* iface = new TestInterface;
  new TestProcess;
  delete iface;
  ASSERT_EQ(module->Length(), 1u);
  EXPECT_NE(dynamic_cast<TestProcess*>((*module)[0]), nullptr);
  // Drops the "~interface" entry so that only the uninstall sequence is compared.
  events.clear();
  host::UninstallModule();
  EXPECT_EQ(events, (std::vector<std::string>{"~module", "~process", "~second", "~first"}));
}

// The second constructor throws and Module still points to the first, which TearDown frees.
TEST_F(ModuleFramework, SecondModuleIsRefusedAndFirstStays) {
  auto* first = new TestModule;
  EXPECT_THROW(new TestModule, Error);
  EXPECT_EQ(Module, first);
}

TEST_F(ModuleFramework, IdentifyReportsMetadataAsUtf8) {
  new TestModule;
  const host_module_description* d = nullptr;
  ASSERT_EQ(IdentifyPixInsightModule(&d), 0);
  ASSERT_NE(d, nullptr);
  EXPECT_STREQ(d->name, "TestModule");
  EXPECT_STREQ(d->uniqueId, "TestModule");
  EXPECT_EQ(std::vector<int>({d->versionMajor, d->versionMinor, d->versionRelease, d->versionBuild}),
            std::vector<int>({2, 4, 1, 77}));
  EXPECT_STREQ(d->versionLanguage, "eng");
  EXPECT_STREQ(d->versionStatus, "beta");
  EXPECT_STREQ(d->description, "Caf\xC3\xA9 module");
  EXPECT_EQ(std::vector<int>({d->releaseYear, d->releaseMonth, d->releaseDay}), std::vector<int>({2025, 2, 28}));
  EXPECT_TRUE(CriticalLines().empty());
}

// Only one module may exist, so each case uninstalls the previous module first. Each case must
// yield exactly one critical line naming the rejected string.
TEST_F(ModuleFramework, IdentifyRejectsMalformedVersionStrings) {
  const char* cases[] = {
      "1.3.0.1064.eng.release",                           // no prefix
      "PIXINSIGHT_MODULE_VERSION_1.3.0.eng.release",      // build missing
      "PIXINSIGHT_MODULE_VERSION_1.3.x.1064.eng.release", // not a number
      "PIXINSIGHT_MODULE_VERSION_1.3.0.1064.eng",         // status missing
      "PIXINSIGHT_MODULE_VERSION_1.3.0.1064.eng.",        // empty status
      "PIXINSIGHT_MODULE_VERSION_1..0.1064.eng.release",  // empty field
  };
  for (const char* version : cases) {
    SCOPED_TRACE(version);
    host::UninstallModule();
    host::ClearConsole();
    new TestModule(version);
    const host_module_description* d = nullptr;
    EXPECT_NE(IdentifyPixInsightModule(&d), 0);
    EXPECT_EQ(CriticalLines(), std::vector<std::string>{std::string("Invalid module version specification: ") + version});
  }
}

// A wrong API version fails without running OnLoad. Of the two successful calls only the first
// runs OnLoad, so events holds one "load". Uninstall then runs OnUnload before the module's
// destructor.
TEST_F(ModuleFramework, InitializeChecksApiVersionAndNotifiesOnce) {
  new TestModule;
  EXPECT_NE(InitializePixInsightModule(nullptr, HOST_MODULE_API_VERSION + 1), 0);
  EXPECT_FALSE(host::ModuleInitialized());
  ASSERT_EQ(CriticalLines().size(), 1u);
  EXPECT_NE(CriticalLines()[0].find("Incompatible host API version"), std::string::npos);

  EXPECT_EQ(InitializePixInsightModule(nullptr, HOST_MODULE_API_VERSION), 0);
  EXPECT_EQ(InitializePixInsightModule(nullptr, HOST_MODULE_API_VERSION), 0);
  EXPECT_TRUE(host::ModuleInitialized());
  host::UninstallModule();
  EXPECT_EQ(events, (std::vector<std::string>{"load", "unload", "~module"}));
  EXPECT_EQ(Module, nullptr);
}

// A ProcessImplementation cannot be built without its MetaProcess.
TEST_F(ModuleFramework, InstanceNeedsAProcess) {
  EXPECT_THROW(ProcessImplementation(nullptr), Error);
}
