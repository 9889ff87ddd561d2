// The process object: identity, instances and the command line.
#include <gtest/gtest.h>

#include <host/Workspace.h>
#include <pcl/Exception.h>
#include <pcl/ImageVariant.h>
#include <pcl/MetaParameter.h>

#include <memory>
#include <optional>

#include "ModuleFixture.h"
#include "interface/QuorvelInterface.h"
#include "module/QuorvelInstance.h"
#include "module/QuorvelParameters.h"
#include "interface/QuorvelStartupBanner.h"
#include "module/QuorvelProcess.h"

using namespace pcl;
using qvltest::ForeignProcess;
using qvltest::InstalledModuleTest;

namespace {

// Expected plain console text of the usage message, compared whole, so any change to the help
// wording must be mirrored here. It comes after everything the launches of that call wrote.
const char* const usage =
    "<raw>Usage: Quorvel [<arg_list>] [<view_list>]\n\n--interface\n\n      Launches the interface of this process.\n\n"
    "--help\n\n      Displays this help and exits.</raw>";

// Note written once for each view or current-view execution; the expectations below add one copy
// for every launch that is not an interface launch.
const char* const executedNote =
    "<end><cbr>Quorvel: No image processing performed. Use the Quorvel interface for AI-assisted guidance.";

struct QuorvelProcessTest : InstalledModuleTest {};

// Two image windows, ImgA and ImgB; ImgB is active.
struct CommandLine : InstalledModuleTest {
  // Opens the two images whose ids the table's view arguments refer to. It then clears the console
  // so that only output of the command line under test is compared.
  void OpenWindows() {
    host::OpenImageWindow(ImageVariant::Create(32, true, false, 8, 6), "ImgA");
    host::OpenImageWindow(ImageVariant::Create(16, false, false, 8, 6, 3, ColorSpace::RGB), "ImgB");
    host::ClearConsole();
  }
};

// One expected launch: the kind the host records and the view id, which is empty for interface
// launches.
struct Launch {
  host::LaunchKind kind;
  const char* view;
};

// One row of the argument table. windows selects whether OpenWindows runs before the call, and
// error holds the exact message of the Error expected to escape ProcessCommandLine.
struct CommandCase {
  const char* name;
  bool windows;
  std::vector<const char*> arguments;
  std::vector<Launch> launches; // in order, whether or not an error follows
  const char* error;            // nullptr: no error
  bool usage;                   // the usage text was written
};

} // namespace

// Pins the identity the host sees: the category equals the id, and the process accepts command
// lines, views and global execution but not images or preferences. It has no icon file, and its
// description is compared as exact HTML.
TEST_F(QuorvelProcessTest, IdentityAndHostFacingProperties) {
  const QuorvelProcess& p = *TheQuorvelProcess;
  EXPECT_EQ(p.Id(), IsoString("Quorvel"));
  EXPECT_EQ(p.Category(), p.Id());
  EXPECT_EQ(p.Version(), 0x100u);
  EXPECT_TRUE(p.IconImageSVGFile().IsEmpty());
  EXPECT_TRUE(p.CanProcessCommandLines());
  EXPECT_TRUE(p.CanProcessViews());
  EXPECT_TRUE(p.CanProcessGlobal());
  EXPECT_FALSE(p.CanProcessImages());
  EXPECT_FALSE(p.CanEditPreferences());
  EXPECT_TRUE(p.IsAssignable());
  EXPECT_FALSE(p.PrefersGlobalExecution());
  EXPECT_EQ(p.Description(),
            String("<html><p><b>Quorvel</b> is an automated processing assistant for PixInsight. It analyzes your "
                   "workspace images, processing history, FITS metadata, and plate-solve data&mdash;to provide "
                   "context-aware, evidence-based guidance for your astrophotography workflow.</p><p>Configure your "
                   "preferred LLM provider in the Settings section.</p></html>"));
}

// The icon is checked by structure rather than byte for byte: one line, the fixed opening svg
// element, the gradient and the background rect, exactly three paths filled with that gradient,
// and the closing tag at the very end.
TEST_F(QuorvelProcessTest, IconIsOneLineOfSvgWithTheGradientLetters) {
  std::string svg = TheQuorvelProcess->IconImageSVG().Std();
  EXPECT_EQ(svg.find('\n'), std::string::npos);
  EXPECT_EQ(svg.rfind("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 512 512\">", 0), 0u);
  EXPECT_NE(svg.find("<linearGradient id=\"grad1\" x1=\"0%\" y1=\"0%\" x2=\"100%\" y2=\"100%\">"
                     "<stop offset=\"0%\" stop-color=\"#60a5fa\"/><stop offset=\"100%\" stop-color=\"#c084fc\"/>"),
            std::string::npos);
  EXPECT_NE(svg.find("<rect width=\"512\" height=\"512\" fill=\"#0f172a\" stroke=\"#1e293b\" stroke-width=\"16\"/>"),
            std::string::npos);
  size_t paths = 0;
  // Each match advances at by one, so the next find starts past it; without the increment the loop
  // would find the same match forever.
  for (size_t at = 0; (at = svg.find("<path fill=\"url(#grad1)\"", at)) != std::string::npos; ++at) ++paths;
  EXPECT_EQ(paths, 3u);
  EXPECT_EQ(svg.substr(svg.size() - 6), "</svg>");
}

// Create returns a new QuorvelInstance that the caller owns. Clone copies parameter values, here a
// string parameter set through the host and an int32 written directly through LockParameter.
TEST_F(QuorvelProcessTest, CreateAndCloneGiveOwnedInstances) {
  std::unique_ptr<ProcessImplementation> created(TheQuorvelProcess->Create());
  auto* instance = dynamic_cast<QuorvelInstance*>(created.get());
  ASSERT_NE(instance, nullptr);
  ASSERT_TRUE(host::SetStringParameter(*instance, *TheQuorvelParameterFiveParameter, "kept"));
  *static_cast<int32*>(instance->LockParameter(TheQuorvelParameterTwoParameter, 0)) = 42;

  std::unique_ptr<ProcessImplementation> clone(TheQuorvelProcess->Clone(*instance));
  auto* copy = dynamic_cast<QuorvelInstance*>(clone.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, instance);
  EXPECT_EQ(copy->SampleTwo(), 42);
  EXPECT_EQ(copy->SampleFive(), String("kept"));

  ForeignProcess* foreign = new ForeignProcess; // owned by the module
  ProcessImplementation other(foreign);
  // The implementation belongs to another process, so Clone refuses it with nullptr instead of
  // copying.
  EXPECT_EQ(TheQuorvelProcess->Clone(other), nullptr);
}

TEST_F(CommandLine, ArgumentTable) {
  using K = host::LaunchKind;
  // Rows encode the walk rules. Views run in argument order, and the interface opens only after
  // all views and only when no error was raised. Wildcard lists expand to ImgA then ImgB. --help
  // ends the walk without judging later arguments by name, yet a malformed one still raises. Views
  // executed before an error stay executed.
  const CommandCase cases[] = {
      {"empty list runs on the current view", true, {}, {{K::CurrentView, "ImgB"}}, nullptr, false},
      {"empty list without a window", false, {}, {}, "There is no active image window.", false},
      {"interface alone", false, {"--interface"}, {{K::Interface, ""}}, nullptr, false},
      {"views first, interface last", true, {"--interface", "ImgB", "ImgA"},
       {{K::View, "ImgB"}, {K::View, "ImgA"}, {K::Interface, ""}}, nullptr, false},
      {"wildcard list", true, {"Img*"}, {{K::View, "ImgA"}, {K::View, "ImgB"}}, nullptr, false},
      {"single-character wildcard", true, {"Img?"}, {{K::View, "ImgA"}, {K::View, "ImgB"}}, nullptr, false},
      {"help alone", false, {"--help"}, {}, nullptr, true},
      {"help stops the walk", true, {"ImgA", "--help", "--bogus", "--x+", "--y=1", "--z=abc", "nothere", "Nope*"},
       {{K::View, "ImgA"}}, nullptr, true},
      {"help before interface opens nothing", true, {"--help", "--interface"}, {}, nullptr, true},
      {"malformed argument after help still raises", true, {"--help", "--a b"}, {},
       "Invalid argument syntax: --a b", false},
      {"one hyphen", true, {"-interface"}, {}, "Unknown argument: -interface", false},
      {"letter case", true, {"--Interface"}, {}, "Unknown argument: --Interface", false},
      {"unknown literal", true, {"--verbose"}, {}, "Unknown argument: --verbose", false},
      {"switch", true, {"--interface+"}, {}, "Unknown switch argument: --interface+", false},
      {"numeric", true, {"--sampleOne=0.5"}, {}, "Unknown numeric argument: --sampleOne=0.5", false},
      {"string", true, {"--sampleFive=abc"}, {}, "Unknown string argument: --sampleFive=abc", false},
      {"wildcard matching nothing", true, {"Nope*"}, {}, "No view(s) found: Nope*", false},
      {"unknown view", true, {"nothere"}, {}, "No such view: nothere", false},
      {"earlier views stay executed", true, {"ImgA", "nothere", "ImgB"}, {{K::View, "ImgA"}},
       "No such view: nothere", false},
      {"interface not opened after an error", true, {"--interface", "--bogus"}, {}, "Unknown argument: --bogus",
       false},
  };
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row starts from a reset host and a fresh install, so launches, console text and banner
    // state from earlier rows cannot leak in.
    Reset();
    ASSERT_EQ(InstallPixInsightModule(0), 0);
    if (c.windows) OpenWindows();
    StringList arguments;
    for (const char* a : c.arguments) arguments.Add(String(a));

    std::optional<std::string> error;
    try {
      // A call that returns gives 0; a failing one throws Error, whose message is captured for
      // comparison.
      EXPECT_EQ(TheQuorvelProcess->ProcessCommandLine(arguments), 0);
    } catch (const Error& x) {
      error = x.Message().ToStdString();
    }
    // Flushes console text still pending, so Lines sees the last note.
    host::EndPendingConsoleText();

    // "(none)" stands for no error on both sides, so a missing or unexpected error shows up as a
    // plain string mismatch.
    EXPECT_EQ(error.value_or("(none)"), c.error != nullptr ? c.error : "(none)");

    auto launches = host::Launches();
    ASSERT_EQ(launches.size(), c.launches.size());
    // Each execution writes its note; the window's first launch writes its banner.
    std::vector<std::string> expectedPlain;
    for (size_t i = 0; i < launches.size(); ++i) {
      EXPECT_EQ(launches[i].kind, c.launches[i].kind) << i;
      EXPECT_EQ(launches[i].viewId, String(c.launches[i].view)) << i;
      EXPECT_EQ(launches[i].processId, IsoString("Quorvel"));
      EXPECT_TRUE(launches[i].result) << i;
      // Builds the expected console: a note for each execution, and the startup banner lines for
      // the interface launch.
      if (c.launches[i].kind != host::LaunchKind::Interface)
        expectedPlain.push_back(executedNote);
      else
        for (const String& line : QuorvelStartupBannerLines()) expectedPlain.push_back(line.ToStdString());
    }
    // The usage text comes last, after everything the launches wrote.
    if (c.usage) expectedPlain.push_back(usage);
    EXPECT_EQ(Lines(host::ConsoleKind::Plain), expectedPlain);
  }
}
