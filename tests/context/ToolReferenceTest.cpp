/*
 * Tests how QuorvelContext builds the Markdown list of installed tools from the process catalogue
 * and from scripts found under the host's base directory. The fixture gives each test a fresh
 * temporary root, a fixed catalogue and a script module. On teardown it resets every host setting,
 * fault and injection. Tests write script files with #feature-id headers and point the base
 * directory at them. They then call BuildToolReferenceDetailed and check its text, status and
 * counts, together with the lines it logged under the Quorvel[Tool] prefix.
 */
#include "context/QuorvelContext.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <optional>

#include <host/ConsoleControl.h>
#include <host/Faults.h>
#include <host/ProcessCatalogueControl.h>
#include <host/ScriptControl.h>
#include <host/SettingsControl.h>
#include <pcl/File.h>

#include "support/ScopedScriptModule.h"

namespace pcl {
namespace {

namespace fs = std::filesystem;

std::string U8(const String& s) { return s.ToStdString(); }

class ToolReference : public ::testing::Test {
protected:
  void SetUp() override {
    // A unique folder under the system temp directory keeps tests from seeing each other's
    // scripts; TearDown removes it.
    root_ = File::UniqueFileName(File::SystemTempDirectory(), 12, "qvl-tools-").ToStdString();
    fs::create_directories(root_);
    host::ClearConsole();
    // Four categories, one of them empty. Neither Global nor Empty appears in any expected text
    // below.
    host::SetProcessCatalogue({{"ColorSpaces", {"LRGBCombination", "ChannelCombination"}},
                               {"Global", {"ProcessContainer"}},
                               {"Utilities", {"Zeta"}},
                               {"Empty", {}}});
    module_.emplace();
  }
  void TearDown() override {
    // Everything SetUp or a test changed in the host is put back, so the next test starts from the
    // same state.
    module_.reset();
    host::ResetProcessCatalogue();
    host::SetGlobalString("Application/BaseDirectory", String());
    host::ClearFaults();
    host::ClearScriptInjections();
    host::SetConsoleThrows(0);
    fs::remove_all(root_);
  }

  // Writes a file below the root, creating its folders.
  void Write(const std::string& relative, const std::string& content) {
    const fs::path path = fs::path(root_) / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }

  // Gives a comment line followed by "#feature-id <id> : <category> > <id>", the header from which
  // the scan takes the id and category.
  static std::string Header(const std::string& id, const std::string& category) {
    return "// a script\n#feature-id " + id + " : " + category + " > " + id + "\n";
  }

  // An empty string leaves no base directory, which the tests use to make script discovery skip.
  void UseBase(const std::string& base) { host::SetGlobalString("Application/BaseDirectory", String::UTF8ToUTF16(base)); }

  static std::vector<std::string> ToolLines() {
    std::vector<std::string> lines;
    for (const host::ConsoleLine& l : host::ConsoleLines()) {
      const std::string text = U8(l.text);
      // rfind at position 0 tests for the prefix, and 15 is the prefix's length, so only the
      // message is kept.
      if (text.rfind("Quorvel[Tool]: ", 0) == 0) lines.push_back(text.substr(15));
    }
    return lines;
  }

  // True only for a logged line equal to the whole message, not for one that merely contains it.
  static bool Logged(const std::string& line) {
    const std::vector<std::string> lines = ToolLines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  std::string root_;
  // Optional, so a test can drop the module to stand for its absence and re-create it for each
  // case.
  std::optional<qvltest::ScopedScriptModule> module_;
};

TEST_F(ToolReference, MergesProcessesWithTheScriptsOfANestedTree) {
  const std::string scripts = "base/src/scripts/";
  Write(scripts + "a/Tool1.js", Header("Tool1", "Utilities"));
  Write(scripts + "a/b/c/Deep.JS", Header("Deep", "Batch"));
  Write(scripts + "dup1.js", Header("Same", "Batch"));
  Write(scripts + "x/dup2.js", Header("Same", "Batch"));
  Write(scripts + "test.js", Header("T", "Testing"));
  Write(scripts + "late.js", std::string(4096, 'x') + Header("Late", "Batch"));
  Write(scripts + "two.js", Header("First", "Batch") + Header("Second", "Batch"));
  Write(scripts + "notes.txt", Header("Notes", "Batch"));
  Write(scripts + "emoji.js", Header("Smile\xF0\x9F\x98\x80", "Fun"));
  Write(scripts + "bad.js", "#feature-id NoCategory\n");
  std::string deep = scripts, tooDeep;
  // AtLimit sits 16 folders below the scripts root and TooDeep 17; only AtLimit is expected in the
  // listing.
  for (int i = 1; i <= 16; ++i) deep += "d" + std::to_string(i) + "/";
  tooDeep = deep + "d17/";
  Write(deep + "AtLimit.js", Header("AtLimit", "Depth"));
  Write(tooDeep + "TooDeep.js", Header("TooDeep", "Depth"));
  // a link loop and a linked script: neither is followed
  ASSERT_EQ(symlink((root_ + "/" + scripts).c_str(), (root_ + "/" + scripts + "a/loop").c_str()), 0);
  ASSERT_EQ(symlink((root_ + "/" + scripts + "a/Tool1.js").c_str(), (root_ + "/" + scripts + "linked.js").c_str()), 0);
  UseBase(root_ + "/base");

  const ToolReferenceResult r = QuorvelContext::BuildToolReferenceDetailed();
  // Late is missing because its header starts after 4096 bytes. Second is missing because only a
  // file's first header counts, and T is left out with its Testing category. notes.txt and bad.js
  // are ignored, Deep.JS counts despite its upper-case extension, and both Same scripts are kept.
  const std::string expected =
      "## Installed Tools\n\n"
      "**Batch**: Deep, First, Same, Same\n"
      "**ColorSpaces**: ChannelCombination, LRGBCombination\n"
      "**Depth**: AtLimit\n"
      "**Fun**: Smile\xF0\x9F\x98\x80\n"
      "**Utilities**: Tool1, Zeta";
  EXPECT_EQ(U8(r.text), expected);
  EXPECT_EQ(U8(r.scriptDiscoveryStatus), "attempted");
  // Batch, ColorSpaces, Depth, Fun and Utilities make 5 categories, and 4+2+1+1+2 = 10 tools.
  EXPECT_EQ(r.categoryCount, 5u);
  EXPECT_EQ(r.toolCount, 10u);
  // byteCount equals the text's Length() in UTF-16 units, so the emoji counts as two.
  EXPECT_EQ(r.byteCount, r.text.Length());
  EXPECT_FALSE(r.truncated);
  EXPECT_TRUE(Logged("Scanning scripts in: " + root_ + "/base/src/scripts"));
  EXPECT_TRUE(Logged("Tool reference: 5 categories, 10 total tools"));
  EXPECT_EQ(U8(QuorvelContext::BuildToolReference()), expected);
}

TEST_F(ToolReference, ScriptFolderFollowsTheBaseDirectory) {
  struct Case {
    const char* base;
    const char* folder;
  } cases[] = {{"/opt/PI", "/opt/PI/src/scripts"}, {"/opt/PI/", "/opt/PI/src/scripts"}, {"C:\\PI\\", "C:\\PI\\src/scripts"}};
  for (const Case& c : cases) {
    host::ClearConsole();
    UseBase(c.base);
    EXPECT_EQ(U8(QuorvelContext::BuildToolReferenceDetailed().scriptDiscoveryStatus), "attempted");
    EXPECT_TRUE(Logged(std::string("Scanning scripts in: ") + c.folder)) << c.base;
  }
}

TEST_F(ToolReference, ABaseFolderWithQuotesAndLineBreaksIsScannedNotInjected) {
  const std::string base = "odd \"name\" '\xE2\x80\xA8' \\ \n); throw 1; (\"";
  Write(base + "/src/scripts/Quoted.js", Header("Quoted", "Utilities"));
  UseBase(root_ + "/" + base);
  const ToolReferenceResult r = QuorvelContext::BuildToolReferenceDetailed();
  EXPECT_EQ(U8(r.scriptDiscoveryStatus), "attempted");
  // The backslash became "/", so the folder reads "odd ... / \n...": no such
  // folder, and nothing else happened. Without the backslash the scan finds it.
  EXPECT_EQ(U8(r.text), "## Installed Tools\n\n**ColorSpaces**: ChannelCombination, LRGBCombination\n**Utilities**: Zeta");
  // Dropping the backslash leaves a folder the scan can reach, so Quoted is listed next to Zeta.
  const std::string plain = "odd \"name\" '\xE2\x80\xA8' \n); throw 1; (\"";
  Write(plain + "/src/scripts/Quoted.js", Header("Quoted", "Utilities"));
  UseBase(root_ + "/" + plain);
  EXPECT_EQ(U8(QuorvelContext::BuildToolReferenceDetailed().text),
            "## Installed Tools\n\n**ColorSpaces**: ChannelCombination, LRGBCombination\n**Utilities**: Quoted, Zeta");
}

// Each case breaks one step of the build. Status is skipped without a base directory, and
// attempted when the script ran or the module was missing. It is failed when an exception or a
// folder-scan error ended discovery. The text falls back to the processes alone, or to nothing
// when settings or the catalogue fail.
TEST_F(ToolReference, StatusForEachWayTheScanCanEnd) {
  const std::string processesOnly = "## Installed Tools\n\n**ColorSpaces**: ChannelCombination, LRGBCombination\n**Utilities**: Zeta";
  Write("base/src/scripts/Tool1.js", Header("Tool1", "Utilities"));
  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* status;
    std::string text;
    std::string logged;
  } cases[] = {
      {"no base directory", [&] { UseBase(""); }, "skipped", processesOnly,
       "Script discovery skipped: PixInsight base directory unavailable"},
      {"no module object", [&] { module_.reset(); }, "attempted", processesOnly, "Module unavailable for script execution"},
      {"engine failure", [&] { host::InjectFault("JavaScript::Fatal"); }, "failed", processesOnly,
       "Script discovery failed (exception caught)"},
      {"scan failed as a whole", [&] { host::InjectFault("FileFind::FileFind", "no directory search"); }, "failed",
       processesOnly, "Script discovery failed during the folder scan: Error: no directory search"},
      {"console refuses the scan line", [&] { host::SetConsoleThrows(1); }, "failed", processesOnly,
       "Script discovery failed; using process-only tool reference"},
      {"invalid result", [&] { host::InjectScriptResult(Variant()); }, "attempted", processesOnly,
       "Script execution returned invalid result"},
      {"empty result", [&] { host::InjectScriptResult(Variant(String(u" \n"))); }, "attempted", processesOnly,
       "Script returned empty JSON"},
      {"reply not an object", [&] { host::InjectScriptResult(Variant(String(u"[\"Tool1\"]"))); }, "attempted",
       processesOnly, "Scanning scripts in: " + root_ + "/base/src/scripts"},
      {"reply not JSON", [&] { host::InjectScriptResult(Variant(String(u"{\"Batch\": [\"A\""))); }, "failed",
       processesOnly, "Script discovery failed (exception caught)"},
      {"non-array members and non-string ids", [&] {
         // Only the string A is kept from Batch and the non-array Odd is dropped, yet the log
         // still counts Batch's three entries.
         host::InjectScriptResult(Variant(String(u"{\"Batch\": [\"A\", 7, null], \"Odd\": \"x\", \"Utilities\": []}")));
       }, "attempted", "## Installed Tools\n\n**Batch**: A\n**ColorSpaces**: ChannelCombination, LRGBCombination\n**Utilities**: Zeta",
       "  Batch: 3 scripts"},
      {"host settings fail", [&] { host::InjectFault("PixInsightSettings::GlobalString"); }, "failed", "",
       "BuildToolReference failed (exception caught)"},
      {"process catalogue fails", [&] { host::InjectFault("Process::ProcessesByCategory", "busy", 1); }, "failed", "",
       "BuildToolReference failed (exception caught)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh module, base directory and console. Faults and injections are cleared
    // right after the call and before any check, so none of them reaches the next case.
    module_.emplace();
    UseBase(root_ + "/base");
    host::ClearConsole();
    c.arrange();
    const ToolReferenceResult r = QuorvelContext::BuildToolReferenceDetailed();
    host::ClearFaults();
    host::ClearScriptInjections();
    host::SetConsoleThrows(0);
    module_.reset();
    EXPECT_EQ(U8(r.scriptDiscoveryStatus), c.status);
    EXPECT_EQ(U8(r.text), c.text);
    EXPECT_TRUE(Logged(c.logged)) << c.logged;
    // With empty text every count must be zero and no summary line may be logged; a processes-only
    // listing would have 2 categories and 3 tools.
    if (c.text.empty()) {
      EXPECT_EQ(r.categoryCount + r.toolCount + r.byteCount, 0u);
      EXPECT_FALSE(Logged("Tool reference: 2 categories, 3 total tools"));
    }
  }
}

TEST_F(ToolReference, NothingToListGivesAnEmptyResult) {
  // Global, Obsolete, Scripting, Development and Maintenance are all left out, and Empty has no
  // tools, so nothing remains to list.
  host::SetProcessCatalogue({{"Global", {"A"}}, {"Obsolete", {"B"}}, {"Scripting", {"C"}}, {"Development", {"D"}},
                             {"Maintenance", {"E"}}, {"Empty", {}}});
  UseBase("");
  const ToolReferenceResult r = QuorvelContext::BuildToolReferenceDetailed();
  EXPECT_EQ(U8(r.text), "");
  EXPECT_EQ(r.categoryCount + r.toolCount + r.byteCount, 0u);
  EXPECT_FALSE(r.truncated);
  for (const std::string& line : ToolLines()) EXPECT_EQ(line.rfind("Tool reference:", 0), std::string::npos) << line;
}

TEST_F(ToolReference, SizeCapLeavesOutWholeCategoriesAndMarksIt) {
  UseBase("");
  // 30 categories of 10 ids of 100 characters: lines of 1030 characters
  // after a header of 20, so 23 fit in 24576 and the 24th does not.
  std::map<std::string, std::vector<std::string>> many;
  for (int c = 0; c < 30; ++c) {
    char name[8];
    std::snprintf(name, sizeof name, "Cat%02d", c);
    for (int i = 0; i < 10; ++i) many[name].push_back(name + std::string(94, 'x') + char('0' + i));
  }
  host::SetProcessCatalogue(many);
  ToolReferenceResult r = QuorvelContext::BuildToolReferenceDetailed();
  EXPECT_TRUE(r.truncated);
  EXPECT_EQ(r.categoryCount, 30u);
  EXPECT_EQ(r.toolCount, 240u);
  // This is 20 header units plus 23 lines of 1030, less the final line feed, then a line feed and
  // the 26-unit marker, for 23736 in all. The counts still report 30 categories and 240 tools,
  // though only 23 categories appear.
  EXPECT_EQ(r.byteCount, 20u + 23u * 1030u - 1u + 1u + 26u);
  EXPECT_NE(U8(r.text).find("Cat22"), std::string::npos);
  EXPECT_EQ(U8(r.text).find("Cat23"), std::string::npos);
  // The last 29 units are the end of Cat22's last id, a line feed and the marker.
  EXPECT_EQ(U8(r.text).substr(U8(r.text).size() - 29), "x9\n[tool reference truncated]");
  EXPECT_TRUE(Logged("Tool reference truncated to 24576 bytes"));

  // A line that ends exactly at the cap fits; the next one finds no room
  // even for the marker.
  const std::string exact(24576 - 20 - 8, 'i');
  host::SetProcessCatalogue({{"A", {exact}}});
  r = QuorvelContext::BuildToolReferenceDetailed();
  EXPECT_FALSE(r.truncated);
  EXPECT_EQ(r.byteCount, 24575u);
  host::SetProcessCatalogue({{"A", {exact}}, {"B", {"x"}}});
  r = QuorvelContext::BuildToolReferenceDetailed();
  EXPECT_TRUE(r.truncated);
  EXPECT_EQ(r.byteCount, 24575u);
  EXPECT_EQ(r.toolCount, 2u);
  EXPECT_EQ(U8(r.text).back(), 'i');
}

// The marker goes in when the text with a line feed and the marker ends
// exactly at the cap, and not one unit later. "**A**: " + id is the text
// that stays; B's line of 48 units cannot follow it.
TEST_F(ToolReference, TruncationMarkerAtTheExactCap) {
  UseBase("");
  const std::string marker = "[tool reference truncated]";
  const struct {
    size_t textBeforeMarker;
    bool marked;
  } cases[] = {{24576 - 1 - marker.size(), true}, {24576 - marker.size(), false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.textBeforeMarker);
    // Subtracting the 20-unit header and the 7 units of "**A**: " makes the kept text exactly
    // textBeforeMarker long.
    const std::string id(c.textBeforeMarker - 20 - 7, 'i');
    host::SetProcessCatalogue({{"A", {id}}, {"B", {std::string(40, 'b')}}});
    const ToolReferenceResult r = QuorvelContext::BuildToolReferenceDetailed();
    EXPECT_TRUE(r.truncated);
    const std::string kept = "## Installed Tools\n\n**A**: " + id;
    EXPECT_EQ(U8(r.text), c.marked ? kept + "\n" + marker : kept);
    EXPECT_EQ(r.byteCount, c.marked ? 24576u : c.textBeforeMarker);
  }
}

} // namespace
} // namespace pcl
