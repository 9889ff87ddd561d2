// The host's execution sequence for process instances and its launch record.
#include <gtest/gtest.h>

#include <host/ConsoleControl.h>
#include <host/ModuleControl.h>
#include <host/ProcessControl.h>
#include <host/Workspace.h>
#include <pcl/Exception.h>
#include <pcl/ImageVariant.h>
#include <pcl/MetaModule.h>
#include <pcl/MetaProcess.h>
#include <pcl/ProcessImplementation.h>
#include <pcl/ProcessInterface.h>
#include <pcl/View.h>

using namespace pcl;

namespace {

// Installed in SetUp because a MetaProcess cannot be created without a module.
class LaunchModule : public MetaModule {
public:
  const char* Version() const override { return "PIXINSIGHT_MODULE_VERSION_1.0.0.1.eng.release"; }
  IsoString Name() const override { return "LaunchTest"; }
};

// Log of the steps Recorder runs, in order, cleared by SetUp.
std::vector<std::string> calls;

// Refuses views whose id starts with "No"; throws on views whose id starts
// with "Throw"; records every step.
class Recorder : public ProcessImplementation {
public:
  using ProcessImplementation::ProcessImplementation;
  // The text put in whyNot is what the host prints as a critical line, prefixed with the process
  // id and a colon.
  bool CanExecuteOn(const View& view, String& whyNot) const override {
    calls.push_back("can " + view.Id().Std());
    if (view.Id().StartsWith("No")) {
      whyNot = "refused " + String(view.Id());
      return false;
    }
    return true;
  }
  bool BeforeExecution(View& view) override {
    calls.push_back("before " + view.Id().Std());
    return true;
  }
  bool ExecuteOn(View& view) override {
    calls.push_back("execute " + view.Id().Std());
    if (view.Id().StartsWith("Throw")) throw Error("failed on " + String(view.Id()));
    return true;
  }
};

// Create returns a Recorder; interface stays null unless a test sets it.
class LaunchProcess : public MetaProcess {
public:
  IsoString Id() const override { return "Launcher"; }
  ProcessImplementation* Create() const override { return new Recorder(this); }
  ProcessImplementation* Clone(const ProcessImplementation&) const override { return Create(); }
  ProcessInterface* DefaultInterface() const override { return interface; }
  ProcessInterface* interface = nullptr;
};

// Each test gets a fresh module and process. The process is owned by the module tree and freed on
// uninstall, so there is no delete here. Windows are closed before uninstall in both SetUp and
// TearDown.
struct ProcessLaunch : ::testing::Test {
  void SetUp() override {
    host::CloseAllWindows();
    host::UninstallModule();
    new LaunchModule;
    process = new LaunchProcess;
    host::ClearLaunches();
    host::ClearConsole();
    calls.clear();
  }
  void TearDown() override {
    host::CloseAllWindows();
    host::UninstallModule();
  }
  LaunchProcess* process = nullptr;
};

} // namespace

// Each LaunchOn runs CanExecuteOn, then BeforeExecution, then ExecuteOn. A refusal stops after the
// first step, and an exception from ExecuteOn propagates out of LaunchOn. Only the refusal writes
// to the console; the throw adds no console line, yet it is still recorded as a failed launch.
TEST_F(ProcessLaunch, ExecutionSequenceAndRecord) {
  View ok = host::OpenImageWindow(ImageVariant::Create(8, false, false, 2, 2), "Good").MainView();
  View no = host::OpenImageWindow(ImageVariant::Create(8, false, false, 2, 2), "NoWay").MainView();
  View bad = host::OpenImageWindow(ImageVariant::Create(8, false, false, 2, 2), "Throws").MainView();
  // Built directly on the stack with the process rather than through Create.
  Recorder instance(process);

  EXPECT_TRUE(instance.LaunchOn(ok));
  EXPECT_FALSE(instance.LaunchOn(no));
  EXPECT_THROW(instance.LaunchOn(bad), Error);
  EXPECT_EQ(calls, (std::vector<std::string>{"can Good", "before Good", "execute Good", "can NoWay", "can Throws",
                                             "before Throws", "execute Throws"}));
  ASSERT_EQ(host::ConsoleLines().size(), 1u);
  EXPECT_EQ(host::ConsoleLines()[0].kind, host::ConsoleKind::Critical);
  EXPECT_EQ(host::ConsoleLines()[0].text, String("Launcher: refused NoWay"));

  auto launches = host::Launches();
  ASSERT_EQ(launches.size(), 3u);
  const char* ids[] = {"Good", "NoWay", "Throws"};
  const bool results[] = {true, false, false};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(launches[i].kind, host::LaunchKind::View);
    EXPECT_EQ(launches[i].processId, IsoString("Launcher"));
    EXPECT_EQ(launches[i].viewId, String(ids[i]));
    EXPECT_EQ(launches[i].result, results[i]);
  }
}

// With no window open, LaunchOnCurrentView fails and is recorded with an empty view id. Otherwise
// the current view is the selected view of the active window: the record holds the preview's full
// id, while ExecuteOn sees its short id.
TEST_F(ProcessLaunch, CurrentViewFollowsTheActiveWindow) {
  Recorder instance(process);
  EXPECT_FALSE(instance.LaunchOnCurrentView());
  ImageWindow first = host::OpenImageWindow(ImageVariant::Create(8, false, false, 4, 4), "First");
  host::OpenImageWindow(ImageVariant::Create(8, false, false, 4, 4), "Second");
  View preview = first.CreatePreview(Rect(0, 0, 2, 2), "Preview01");
  // Needed because the window opened last, Second, would otherwise be the active one.
  host::SetActiveWindow(first);
  first.SelectView(preview);
  EXPECT_TRUE(instance.LaunchOnCurrentView());

  auto launches = host::Launches();
  ASSERT_EQ(launches.size(), 2u);
  EXPECT_EQ(launches[0].kind, host::LaunchKind::CurrentView);
  EXPECT_TRUE(launches[0].viewId.IsEmpty());
  EXPECT_FALSE(launches[0].result);
  EXPECT_EQ(launches[1].viewId, String("First->Preview01"));
  EXPECT_TRUE(launches[1].result);
  EXPECT_EQ(calls.back(), "execute Preview01");
}

// The base implementation refuses global execution with a console message, and LaunchInterface
// fails while the process has no interface.
TEST_F(ProcessLaunch, GlobalAndInterfaceLaunches) {
  ProcessImplementation plain(process);
  EXPECT_FALSE(plain.LaunchGlobal()); // the base refuses global execution
  EXPECT_EQ(host::ConsoleLines().back().text, String("Launcher: The Launcher process cannot be executed globally."));
  EXPECT_FALSE(plain.LaunchInterface());
  // The launch result is the interface's own answer; it sees the process and the instance.
  struct Window : ProcessInterface {
    bool Launch(const MetaProcess& process, const ProcessImplementation* instance, bool&, unsigned&) override {
      seen.push_back({&process, instance});
      return accept;
    }
    bool accept = true;
    std::vector<std::pair<const MetaProcess*, const ProcessImplementation*>> seen;
  };
  // Never deleted here: a ProcessInterface created under a module joins the module's tree, and
  // TearDown's uninstall destroys it.
  auto* window = new Window;
  process->interface = window;
  EXPECT_TRUE(plain.LaunchInterface());
  window->accept = false;
  EXPECT_FALSE(plain.LaunchInterface());
  ASSERT_EQ(window->seen.size(), 2u);
  EXPECT_EQ(window->seen[0].first, process);
  EXPECT_EQ(window->seen[0].second, &plain);
  struct Plain : ProcessInterface {};  // the base Launch shows nothing
  process->interface = new Plain;
  EXPECT_FALSE(plain.LaunchInterface());
  // Five records: the global launch, the launch without an interface, the accepted one, the
  // refused one and the one through Plain.
  auto launches = host::Launches();
  ASSERT_EQ(launches.size(), 5u);
  EXPECT_EQ(launches[0].kind, host::LaunchKind::Global);
  EXPECT_EQ(launches[1].kind, host::LaunchKind::Interface);
  EXPECT_FALSE(launches[1].result);
  EXPECT_TRUE(launches[2].result);
  EXPECT_FALSE(launches[3].result);
  EXPECT_FALSE(launches[4].result);
}
