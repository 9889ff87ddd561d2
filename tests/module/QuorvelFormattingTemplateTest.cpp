#include <gtest/gtest.h>

#include <pcl/Exception.h>

#include "ConfigSandbox.h"
#include "module/QuorvelFormattingTemplate.h"
#include "module/QuorvelWelcomeMessage.h"

using namespace pcl;
using namespace qvltest;

namespace {

const char* kHeading = "## 12. Rich UI & Styling Guidelines";
const char* kOldOpening = "You have access to a rich HTML interface.";
const char* kActionRule = "The Action callout should appear at the end of the message";
const char* kToolLinks = "### 12.6 Tool Links";
const char* kSubset = "Use only Quorvel's supported Markdown subset.";
const char* kFile = "formatting-template.txt";

std::string Join(std::initializer_list<std::string> parts) {
  std::string out;
  for (const auto& p : parts) out += p + "\n\nSome text of the user's.\n";
  return out;
}

// An outdated built-in template as earlier releases wrote it.
std::string Outdated() { return Join({kHeading, kOldOpening, kActionRule, kToolLinks}); }

TEST(QuorvelFormattingTemplateTexts, LegacyTestNeedsFourOldMarkersAndNoNewOne) {
  const struct {
    const char* name;
    std::string text;
    bool legacy;
  } cases[] = {
    {"outdated default", Outdated(), true},
    {"outdated default with the new sentence added", Outdated() + kSubset, false},
    {"missing heading", Join({kOldOpening, kActionRule, kToolLinks}), false},
    {"missing old opening", Join({kHeading, kActionRule, kToolLinks}), false},
    {"missing action rule", Join({kHeading, kOldOpening, kToolLinks}), false},
    {"missing tool links", Join({kHeading, kOldOpening, kActionRule}), false},
    {"heading in other case", Join({"## 12. Rich UI & styling guidelines", kOldOpening, kActionRule, kToolLinks}), false},
    {"empty", "", false},
    {"current default", U8(GetDefaultRichFormattingTemplate()), false},
  };
  for (const auto& c : cases) EXPECT_EQ(LooksLikeLegacyDefaultRichFormattingTemplate(S(c.text)), c.legacy) << c.name;
}

TEST(QuorvelFormattingTemplateTexts, BuiltInTemplateCarriesTheCurrentMarkersOnly) {
  const std::string text = U8(GetDefaultRichFormattingTemplate());
  for (unsigned char c : text) ASSERT_LT(c, 0x80u);
  EXPECT_EQ(text.front(), '\n');
  EXPECT_EQ(text.back(), '\n');
  for (const char* marker : {kHeading, kActionRule, kToolLinks, kSubset, "**Do not output raw HTML.**",
                             "**Formatting contract:**", "### 12.1 Callouts", "**Callout Usage Guidelines:**",
                             "### 12.2 Typography & Structure", "### 12.3 Code Blocks",
                             "### 12.4 Response Style Strategy", "### 12.5 Additional Formatting", "[[ProcessID]]",
                             "[[ProcessID:Label]]", "Installed Tools"})
    EXPECT_NE(text.find(marker), std::string::npos) << marker;
  // Each callout label is shown in its bold and in its plain form.
  for (const char* label : {"> **Action:**", "> **Warning:**", "> **Tip:**", "> Action:", "> Warning:", "> Tip:"})
    EXPECT_NE(text.find(label), std::string::npos) << label;
  EXPECT_EQ(text.find(kOldOpening), std::string::npos);
  EXPECT_EQ(text.find("\n|"), std::string::npos) << "the template shows no table";
}

TEST(QuorvelFormattingTemplateTexts, WelcomeTextHasItsSectionsAndNoTrailingLineFeed) {
  const std::string text = U8(LoadWelcomeMessage());
  for (unsigned char c : text) ASSERT_LT(c, 0x80u);
  EXPECT_EQ(text.rfind("### Welcome to Quorvel\n", 0), 0u);
  EXPECT_NE(text.back(), '\n');
  std::string::size_type at = 0;
  for (const char* part : {"### 1. Load an Image", "Pin to current image", "### 2. Ask One Focused Question",
                           "### 3. Read the Answer as a Workflow", "[[SpectrophotometricColorCalibration:SPCC]]",
                           "[[MultiscaleGradientCorrection:MGC]]", "[[ImageSolver]]", "> **Action:**",
                           "[[DynamicCrop]]", "> **Warning:**", "### The Context Snapshot Panel", "Refresh Workspace",
                           "\n---\n"}) {
    const auto found = text.find(part, at);
    ASSERT_NE(found, std::string::npos) << part << " missing or out of order";
    at = found;
  }
}

class QuorvelFormattingTemplateFile : public ConfigSandbox {
protected:
  std::string Default() const { return U8(GetDefaultRichFormattingTemplate()); }
  std::string Created() const { return "Quorvel: Created default formatting template at: " + PathOf(kFile); }
};

TEST_F(QuorvelFormattingTemplateFile, LoadCreatesReplacesOrKeeps) {
  const struct {
    const char* name;
    std::optional<std::string> file;
    std::string result;
    std::string fileAfter;
    std::vector<ConsoleEntry> lines;
  } cases[] = {
    {"missing: created", std::nullopt, Default(), Default(), {Note("created")}},
    {"outdated default: replaced", Outdated(), Default(), Default(), {Note("Quorvel: Updated the rich formatting template.")}},
    {"user's own: kept", "## My template\n", "## My template\n", "## My template\n", {}},
    {"empty file: kept", "", "", "", {}},
    {"current default: kept", Default(), Default(), Default(), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    if (c.file) WriteRaw(kFile, *c.file);
    EXPECT_EQ(U8(LoadRichFormattingTemplate()), c.result);
    EXPECT_EQ(ReadRaw(kFile), c.fileAfter);
    if (c.file != c.fileAfter) {
      EXPECT_EQ(Mode(PathOf(kFile)), 0600u);
    }
    std::vector<ConsoleEntry> lines = c.lines;
    for (auto& line : lines)
      if (line.second == "created") line.second = Created(); // the folder is new for each case
    EXPECT_EQ(Lines(), lines);

    host::ClearConsole();
    EXPECT_EQ(U8(LoadRichFormattingTemplate()), c.result);
    EXPECT_TRUE(Lines().empty()) << "a second load writes nothing";
  }
}

TEST_F(QuorvelFormattingTemplateFile, WriteFailuresDuringLoadAreWarningsAndTheDefaultIsUsed) {
  host::InjectFault("File::CreateNewFile");
  EXPECT_EQ(U8(LoadRichFormattingTemplate()), Default());
  EXPECT_FALSE(Exists(kFile));

  WriteRaw(kFile, Outdated());
  host::InjectFault("File::Move");
  EXPECT_EQ(U8(LoadRichFormattingTemplate()), Default());
  EXPECT_EQ(ReadRaw(kFile), Outdated());
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{kFile});
  EXPECT_EQ(Lines(), (std::vector<ConsoleEntry>{
                       Warning("Quorvel: Could not write default formatting template to disk."),
                       Warning("Quorvel: Could not write updated rich formatting template to disk.")}));
}

TEST_F(QuorvelFormattingTemplateFile, UnreadableFileReachesTheCaller) {
  WriteRaw(kFile, "## mine\n");
  host::InjectFault("File::ReadFile");
  EXPECT_THROW(LoadRichFormattingTemplate(), Error);
}

TEST_F(QuorvelFormattingTemplateFile, SaveWritesTextsAndRemovesOnEmpty) {
  SaveRichFormattingTemplate("  ");
  EXPECT_EQ(ReadRaw(kFile), "  ");
  EXPECT_EQ(Mode(PathOf(kFile)), 0600u);
  SaveRichFormattingTemplate(S("## Mine \xE2\x98\x85\n"));
  EXPECT_EQ(ReadRaw(kFile), "## Mine \xE2\x98\x85\n");
  SaveRichFormattingTemplate(String());
  EXPECT_FALSE(Exists(kFile));
  SaveRichFormattingTemplate(String());
  EXPECT_FALSE(Exists(kFile));
  host::InjectFault("File::CreateNewFile");
  EXPECT_THROW(SaveRichFormattingTemplate("x"), Error);
  EXPECT_TRUE(Lines().empty());
}

TEST_F(QuorvelFormattingTemplateFile, ResetRemovesTheFileAndReportsFailuresAsWarnings) {
  ResetRichFormattingTemplate();
  WriteRaw(kFile, "## mine\n");
  ResetRichFormattingTemplate();
  EXPECT_FALSE(Exists(kFile));
  EXPECT_TRUE(Lines().empty());

  WriteRaw(kFile, "## mine\n");
  host::InjectFault("File::Remove", "busy");
  ResetRichFormattingTemplate();
  host::InjectStdFault("File::Remove");
  ResetRichFormattingTemplate();
  EXPECT_TRUE(Exists(kFile));
  EXPECT_EQ(Lines(), (std::vector<ConsoleEntry>{Warning("Quorvel: Failed to reset formatting template: busy"),
                                                Warning("Quorvel: Failed to reset formatting template (unknown error).")}));
}

TEST_F(QuorvelFormattingTemplateFile, OnlyBuiltInTemplatesCountAsDefault) {
  EXPECT_TRUE(RichFormattingTemplateFileIsDefault());
  WriteRaw(kFile, Default());
  EXPECT_TRUE(RichFormattingTemplateFileIsDefault());
  WriteRaw(kFile, Outdated());
  EXPECT_TRUE(RichFormattingTemplateFileIsDefault());
  WriteRaw(kFile, Default() + "One more rule of mine.\n");
  EXPECT_FALSE(RichFormattingTemplateFileIsDefault());
  WriteRaw(kFile, "");
  EXPECT_FALSE(RichFormattingTemplateFileIsDefault());
}

} // namespace
