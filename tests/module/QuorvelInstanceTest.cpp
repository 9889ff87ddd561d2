// The process instance: parameter values, copies, the host's parameter
// protocol and execution.
#include <gtest/gtest.h>

#include <host/ProcessControl.h>
#include <host/Workspace.h>
#include <pcl/Exception.h>
#include <pcl/ImageVariant.h>
#include <pcl/ImageWindow.h>
#include <pcl/View.h>

#include <cstring>

#include "ModuleFixture.h"
#include "module/QuorvelInstance.h"
#include "module/QuorvelParameters.h"
#include "module/QuorvelProcess.h"

using namespace pcl;
using qvltest::ForeignProcess;
using qvltest::InstalledModuleTest;

namespace {

class ForeignParameter : public MetaInt32 {
public:
  using MetaInt32::MetaInt32;
  IsoString Id() const override { return "foreign"; }
};

struct QuorvelInstanceTest : InstalledModuleTest {
  // Sets every value through the host's protocol, as the host does when it
  // loads an instance from a project or an icon.
  static void SetValues(QuorvelInstance& instance, float one, int32 two, bool three, uint32 four, const char* five) {
    *static_cast<float*>(instance.LockParameter(TheQuorvelParameterOneParameter, 0)) = one;
    *static_cast<int32*>(instance.LockParameter(TheQuorvelParameterTwoParameter, 0)) = two;
    *static_cast<pcl_bool*>(instance.LockParameter(TheQuorvelParameterThreeParameter, 0)) = three ? 1 : 0;
    *static_cast<pcl_enum*>(instance.LockParameter(TheQuorvelParameterFourParameter, 0)) = four;
    ASSERT_TRUE(host::SetStringParameter(instance, *TheQuorvelParameterFiveParameter, String(five)));
  }

  static std::vector<std::string> Values(QuorvelInstance& instance) {
    std::vector<std::string> values;
    for (const MetaParameter* p : TheQuorvelProcess->Parameters()) values.push_back(host::ParameterValueText(instance, *p));
    return values;
  }
};

} // namespace

TEST_F(QuorvelInstanceTest, NewInstanceHoldsTheDefaults) {
  QuorvelInstance instance(TheQuorvelProcess);
  EXPECT_EQ(Values(instance), (std::vector<std::string>{"0.000", "1", "false", "FirstItem", ""}));
  EXPECT_EQ(instance.SampleTwo(), 1);
}

TEST_F(QuorvelInstanceTest, CopiesCarryEveryValue) {
  QuorvelInstance source(TheQuorvelProcess);
  SetValues(source, 0.25f, 42, true, 2, "notes");
  const std::vector<std::string> expected{"0.250", "42", "true", "ThirdItem", "notes"};

  QuorvelInstance copied(source);
  EXPECT_EQ(Values(copied), expected);
  EXPECT_EQ(copied.Meta(), source.Meta());

  QuorvelInstance assigned(TheQuorvelProcess);
  assigned = source;
  EXPECT_EQ(Values(assigned), expected);

  QuorvelInstance viaAssign(TheQuorvelProcess);
  viaAssign.Assign(static_cast<const ProcessImplementation&>(source));
  EXPECT_EQ(Values(viaAssign), expected);
  viaAssign.Assign(viaAssign); // self-assignment keeps the values
  EXPECT_EQ(Values(viaAssign), expected);
}

TEST_F(QuorvelInstanceTest, AssignFromAnotherProcessChangesNothing) {
  QuorvelInstance instance(TheQuorvelProcess);
  SetValues(instance, 0.5f, 7, true, 1, "mine");
  ForeignProcess* foreign = new ForeignProcess; // owned by the module
  ProcessImplementation other(foreign);
  instance.Assign(other);
  EXPECT_EQ(Values(instance), (std::vector<std::string>{"0.500", "7", "true", "SecondItem", "mine"}));
}

TEST_F(QuorvelInstanceTest, ProtocolIgnoresParametersOfOtherProcesses) {
  QuorvelInstance instance(TheQuorvelProcess);
  ForeignProcess* foreign = new ForeignProcess;
  ForeignParameter* parameter = new ForeignParameter(foreign);
  for (const MetaParameter* p : {static_cast<const MetaParameter*>(parameter), static_cast<const MetaParameter*>(nullptr)}) {
    EXPECT_EQ(instance.LockParameter(p, 0), nullptr);
    EXPECT_EQ(instance.ParameterLength(p, 0), 0u);
    EXPECT_FALSE(instance.AllocateParameter(8, p, 0));
  }
  // Only the string parameter has a variable length.
  EXPECT_FALSE(instance.AllocateParameter(8, TheQuorvelParameterTwoParameter, 0));
  EXPECT_EQ(instance.ParameterLength(TheQuorvelParameterOneParameter, 0), 0u);
  EXPECT_EQ(Values(instance)[4], "");
}

TEST_F(QuorvelInstanceTest, AllocateGivesTheStringItsLength) {
  QuorvelInstance instance(TheQuorvelProcess);
  ASSERT_TRUE(host::SetStringParameter(instance, *TheQuorvelParameterFiveParameter, "previous text"));
  EXPECT_TRUE(instance.AllocateParameter(0, TheQuorvelParameterFiveParameter, 0));
  EXPECT_EQ(instance.ParameterLength(TheQuorvelParameterFiveParameter, 0), 0u);
  EXPECT_TRUE(instance.SampleFive().IsEmpty());
  EXPECT_TRUE(instance.AllocateParameter(5, TheQuorvelParameterFiveParameter, 0));
  EXPECT_EQ(instance.ParameterLength(TheQuorvelParameterFiveParameter, 0), 5u);
  // Characters outside Latin-1 survive the protocol.
  ASSERT_TRUE(host::SetStringParameter(instance, *TheQuorvelParameterFiveParameter, String(u"M31 \u2605")));
  EXPECT_EQ(instance.SampleFive(), String(u"M31 \u2605"));
}

// The host writes through the address LockParameter returns; a copy that
// shared the text before must not see the write.
TEST_F(QuorvelInstanceTest, WritingThroughTheLockedStringDetachesCopies) {
  QuorvelInstance original(TheQuorvelProcess);
  ASSERT_TRUE(host::SetStringParameter(original, *TheQuorvelParameterFiveParameter, "shared"));
  QuorvelInstance copy(original);
  QuorvelInstance assigned(TheQuorvelProcess);
  assigned = original;

  auto* text = static_cast<char16_t*>(original.LockParameter(TheQuorvelParameterFiveParameter, 0));
  ASSERT_NE(text, nullptr);
  text[0] = u'S';
  original.UnlockParameter(TheQuorvelParameterFiveParameter, 0);

  EXPECT_EQ(original.SampleFive(), String("Shared"));
  EXPECT_EQ(copy.SampleFive(), String("shared"));
  EXPECT_EQ(assigned.SampleFive(), String("shared"));

  auto* copyText = static_cast<char16_t*>(copy.LockParameter(TheQuorvelParameterFiveParameter, 0));
  copyText[5] = u'D';
  EXPECT_EQ(copy.SampleFive(), String("shareD"));
  EXPECT_EQ(original.SampleFive(), String("Shared"));
}

TEST_F(QuorvelInstanceTest, ExecutesOnEveryRealSampleFormatWithOneNote) {
  struct Format {
    int bits;
    bool isFloat;
  };
  const Format formats[] = {{8, false}, {16, false}, {32, false}, {32, true}, {64, true}};
  for (const Format& f : formats) {
    for (int channels : {1, 3}) {
      SCOPED_TRACE(testing::Message() << f.bits << (f.isFloat ? " float" : " integer") << ", " << channels << " channels");
      Reset();
      ASSERT_EQ(InstallPixInsightModule(0), 0);
      ImageVariant image = ImageVariant::Create(f.bits, f.isFloat, false, 5, 4, channels,
                                                channels == 3 ? ColorSpace::RGB : ColorSpace::Gray);
      ImageWindow window = host::OpenImageWindow(image, "Target");
      View view = window.MainView();
      host::ClearConsole();

      QuorvelInstance instance(TheQuorvelProcess);
      String whyNot = "untouched";
      EXPECT_TRUE(instance.CanExecuteOn(view, whyNot));
      EXPECT_EQ(whyNot, String("untouched"));
      EXPECT_EQ(instance.UndoMode(view), UndoFlags(1));
      EXPECT_TRUE(instance.ExecuteOn(view));
      EXPECT_EQ(Lines(host::ConsoleKind::Plain),
                std::vector<std::string>{"<end><cbr>Quorvel: No image processing performed. Use the Quorvel "
                                         "interface for AI-assisted guidance."});
      EXPECT_FALSE(view.IsLocked());
      EXPECT_EQ(view.Image().Status().Callback(), nullptr);
      EXPECT_EQ(ImageWindow::AllWindows(true).Length(), 1u);
    }
  }
}

TEST_F(QuorvelInstanceTest, RefusesComplexImages) {
  for (int bits : {64, 128}) {
    SCOPED_TRACE(bits);
    Reset();
    ASSERT_EQ(InstallPixInsightModule(0), 0);
    View view = host::OpenImageWindow(ImageVariant::Create(bits, true, true, 4, 4), "Spectrum").MainView();
    host::ClearConsole();
    QuorvelInstance instance(TheQuorvelProcess);
    String whyNot;
    EXPECT_FALSE(instance.CanExecuteOn(view, whyNot));
    EXPECT_EQ(whyNot, String("Quorvel cannot be executed on complex images."));
    EXPECT_FALSE(instance.ExecuteOn(view)); // when the host executes anyway
    EXPECT_FALSE(view.IsLocked());
    EXPECT_TRUE(host::ConsoleLines().empty());
    // Through the host, the refusal is reported and nothing executes.
    EXPECT_FALSE(instance.LaunchOn(view));
    EXPECT_EQ(Lines(host::ConsoleKind::Critical),
              std::vector<std::string>{"Quorvel: Quorvel cannot be executed on complex images."});
    EXPECT_TRUE(Lines(host::ConsoleKind::Plain).empty());
  }
}

TEST_F(QuorvelInstanceTest, ViewIsUnlockedWhenExecutionThrows) {
  ImageVariant image = ImageVariant::Create(16, false, false, 4, 4);
  View view = host::OpenImageWindow(image, "Target").MainView();
  QuorvelInstance instance(TheQuorvelProcess);
  host::SetConsoleThrows(1); // the note fails to reach the console
  EXPECT_THROW(instance.ExecuteOn(view), Error);
  EXPECT_FALSE(view.IsLocked());
  EXPECT_EQ(image.Status().Callback(), nullptr);
  // A lock held by someone else is left as it was.
  view.Lock();
  EXPECT_TRUE(instance.ExecuteOn(view));
  EXPECT_TRUE(view.IsLocked());
  view.Unlock();
}

TEST_F(QuorvelInstanceTest, GlobalExecutionPointsToTheInterface) {
  QuorvelInstance instance(TheQuorvelProcess);
  String whyNot = "untouched";
  EXPECT_TRUE(instance.CanExecuteGlobal(whyNot));
  EXPECT_EQ(whyNot, String("untouched"));
  EXPECT_TRUE(instance.LaunchGlobal());
  EXPECT_EQ(Lines(host::ConsoleKind::Plain),
            std::vector<std::string>{"<end><cbr>Quorvel: Use the Quorvel interface for AI-assisted guidance."});
  EXPECT_TRUE(ImageWindow::AllWindows(true).IsEmpty());
}

TEST_F(QuorvelInstanceTest, NeedsTheProcessAndItsParameters) {
  EXPECT_THROW(QuorvelInstance(nullptr), Error);
  host::UninstallModule();
  ASSERT_EQ(InstallPixInsightModule(1), 0);
  ForeignProcess* foreign = new ForeignProcess;
  EXPECT_THROW(QuorvelInstance{foreign}, Error);
}
