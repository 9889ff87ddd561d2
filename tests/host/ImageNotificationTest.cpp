// The workspace announces focus changes as the host does: opening,
// activating, closing or iconising the active window, restoring a window.
#include <gtest/gtest.h>

#include <host/ModuleControl.h>
#include <host/Workspace.h>
#include <pcl/MetaModule.h>
#include <pcl/ProcessInterface.h>

#include <string>
#include <vector>

#include "support/WorkspaceFixtures.h"

using namespace pcl;

namespace {

// A module that overrides only its version string and name; SetUp creates it with new right after
// host::UninstallModule and before the listener, and TearDown calls host::UninstallModule again.
class FocusModule : public MetaModule {
public:
  const char* Version() const override { return "PIXINSIGHT_MODULE_VERSION_1.0.0.1.eng.release"; }
  IsoString Name() const override { return "FocusTest"; }
};

// Records each image notification as "updated <id>" or "focused <id>" in arrival order, so one
// EXPECT_EQ checks both the set and the order of the notifications.
struct FocusListener : ProcessInterface {
  // Returns true so that the two notification overrides below are called.
  bool WantsImageNotifications() const override { return true; }
  void ImageUpdated(const View& view) override { log.push_back("updated " + view.Id().Std()); }
  void ImageFocused(const View& view) override { log.push_back("focused " + view.Id().Std()); }
  std::vector<std::string> log;
};

// SetUp order matters: the workspace is set up first, any earlier module is uninstalled, then the
// module and the listener are created in that order.
struct ImageNotifications : qvltest::WorkspaceTest {
  void SetUp() override {
    qvltest::WorkspaceTest::SetUp();
    host::UninstallModule();
    new FocusModule;
    listener = new FocusListener;
  }
  void TearDown() override {
    host::UninstallModule();
    qvltest::WorkspaceTest::TearDown();
  }
  // Hands back the log so far and leaves it empty, so each check sees only what happened since the
  // previous Take.
  std::vector<std::string> Take() { return std::exchange(listener->log, {}); }
  FocusListener* listener = nullptr;
};

using Log = std::vector<std::string>;

} // namespace

TEST_F(ImageNotifications, OpeningAndActivatingFocus) {
  ImageWindow a = qvltest::OpenWindow(qvltest::ConstantImage(2, 2, 0), "A");
  ImageWindow b = qvltest::OpenWindow(qvltest::ConstantImage(2, 2, 0), "B");
  // Opening a window makes it active, so each opening focuses the new window, in opening order.
  EXPECT_EQ(Take(), (Log{"focused A", "focused B"}));
  host::SetActiveWindow(a);
  host::SetActiveWindow(a);  // already active: nothing
  EXPECT_EQ(Take(), (Log{"focused A"}));
}

TEST_F(ImageNotifications, ClosingTheActiveWindowFocusesItsSuccessor) {
  ImageWindow a = qvltest::OpenWindow(qvltest::ConstantImage(2, 2, 0), "A");
  ImageWindow b = qvltest::OpenWindow(qvltest::ConstantImage(2, 2, 0), "B");
  ImageWindow c = qvltest::OpenWindow(qvltest::ConstantImage(2, 2, 0), "C");
  // Drops the three opening notifications so the next checks start from an empty log.
  Take();
  host::CloseWindow(a);  // not active
  EXPECT_TRUE(Take().empty());
  host::CloseWindow(c);
  // Closing the active C focuses B, the window opened just before it; A, closed earlier, is not
  // considered.
  EXPECT_EQ(Take(), (Log{"focused B"}));
  host::CloseWindow(b);  // the last one: nothing left to focus
  EXPECT_TRUE(Take().empty());
  EXPECT_TRUE(ImageWindow::ActiveWindow().IsNull());
}

TEST_F(ImageNotifications, IconisingAndRestoring) {
  ImageWindow a = qvltest::OpenWindow(qvltest::ConstantImage(2, 2, 0), "A");
  ImageWindow b = qvltest::OpenWindow(qvltest::ConstantImage(2, 2, 0), "B");
  ImageWindow c = qvltest::OpenWindow(qvltest::ConstantImage(2, 2, 0), "C");
  Take();
  host::SetIconic(b, true);  // not active: focus stays on C
  EXPECT_TRUE(Take().empty());
  host::SetIconic(c, true);
  // Iconising the active C moves focus to A, not B: B is already iconic, so A is the only window
  // left to focus.
  EXPECT_EQ(Take(), (Log{"focused A"}));
  EXPECT_EQ(ImageWindow::ActiveWindow(), a);
  // Restoring B makes it active and focuses it, even though A was active.
  host::SetIconic(b, false);
  EXPECT_EQ(Take(), (Log{"focused B"}));
  EXPECT_EQ(ImageWindow::ActiveWindow(), b);
  host::SetIconic(b, false);  // no change
  EXPECT_TRUE(Take().empty());
}

TEST_F(ImageNotifications, ClosingEverythingIsSilent) {
  qvltest::OpenWindow(qvltest::ConstantImage(2, 2, 0), "A");
  qvltest::OpenWindow(qvltest::ConstantImage(2, 2, 0), "B");
  Take();
  // Closing every window at once sends no focus notification, not even for the active window.
  host::CloseAllWindows();
  EXPECT_TRUE(Take().empty());
}
