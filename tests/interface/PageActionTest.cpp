// Page actions: decimal ids, the script search, the request/answer matching
// of the pending-action poll and the three action types.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>

#include <nlohmann/json.hpp>

#include <host/ConsoleControl.h>
#include <host/ProcessCatalogueControl.h>
#include <host/ProcessControl.h>
#include <host/ProcessLaunchControl.h>
#include <host/SettingsControl.h>
#include <pcl/MetaModule.h>

#include "support/WindowHarness.h"
#include "interface/QuorvelPageActions.h"
#include "support/ScopedEnv.h"
#include "support/WorkspaceFixtures.h"

namespace {

using namespace pcl;
using nlohmann::json;
using qvltest::TempFolder;
using qvltest::WindowTest;

TEST(QuorvelTryParseUInt32, Table) {
  struct Row {
    const char16_t* text;
    bool ok;
    uint32 value;
  };
  // Surrounding spaces or tabs and leading zeros are accepted. Signs, fractions, hex, inner
  // spaces, empty or blank text, non-ASCII digits and anything above 4294967295, the uint32
  // maximum, are refused.
  const Row rows[] = {
      {u"12", true, 12},          {u" 12\t", true, 12},      {u"007", true, 7},
      {u"0", true, 0},            {u"4294967295", true, 4294967295u},
      {u"4294967296", false, 0},  {u"99999999999999999999999", false, 0},
      {u"+12", false, 0},         {u"-1", false, 0},         {u"1.0", false, 0},
      {u"0x1F", false, 0},        {u"", false, 0},           {u"   ", false, 0},
      {u"1 2", false, 0},         {u"\u0661", false, 0},  // Arabic-Indic one
      {u"\uFF11", false, 0},                                // full-width one
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(String(row.text).ToStdString());
    // The 777 sentinel shows that a failed parse leaves the output argument as it was.
    uint32 value = 777;
    EXPECT_EQ(QuorvelTryParseUInt32(String(row.text), value), row.ok);
    EXPECT_EQ(value, row.ok ? row.value : 777u);  // untouched on failure
  }
}

// Creates the parent folders, then a one-line file; only the file's name and place matter to the
// search.
void WriteFile(const String& path) {
  std::filesystem::create_directories(std::filesystem::path(path.ToStdString()).parent_path());
  std::ofstream(path.ToStdString()) << "// script\n";
}

void Link(const String& target, const String& link) {
  // Wraps POSIX symlink(target, linkpath) and fails the calling test if the link cannot be made.
  ASSERT_EQ(::symlink(target.ToStdString().c_str(), link.ToStdString().c_str()), 0);
}

// The path found, or "<none>" (what `found` held before the search).
std::string Find(const String& name, const Array<String>& folders) {
  String found = "<none>";
  FindScriptRecursive(found, name, folders);
  return found.ToStdString();
}

TEST(FindScriptRecursive, DepthFirstSortedCaseInsensitive) {
  TempFolder t;
  const String root = t.Path();
  WriteFile(root + "/b/deep/WBPP.js");
  WriteFile(root + "/a/x/wbpp.js");
  WriteFile(root + "/a/y/WBPP.js");
  // The name matches without regard to case, but the ".js" extension must be lowercase. So
  // Stretch.JS at the root is skipped and c/Stretch.js wins.
  WriteFile(root + "/Stretch.JS");  // extension is case-sensitive: not a script
  WriteFile(root + "/c/Stretch.js");
  WriteFile(root + "/c/sub/Other.js");
  WriteFile(root + "/c/Other.js.bak");

  // Sorted: "a" before "b", "x" before "y"; the file name as listed is kept.
  EXPECT_EQ(Find("WBPP", {root}), (root + "/a/x/wbpp.js").ToStdString());
  EXPECT_EQ(Find("stretch", {root}), (root + "/c/Stretch.js").ToStdString());
  // c/Other.js.bak does not count, so the only match sits one level deeper in c/sub.
  EXPECT_EQ(Find("other", {root}), (root + "/c/sub/Other.js").ToStdString());
  EXPECT_EQ(Find("missing", {root}), "<none>");
  // The first folder of the list wins; a missing folder is skipped.
  EXPECT_EQ(Find("wbpp", {root + "/nowhere", root + "/b", root + "/a"}), (root + "/b/deep/WBPP.js").ToStdString());
  // A folder's own script beats its subfolders'.
  WriteFile(root + "/a/WBPP.js");
  // a/WBPP.js now beats a/x/wbpp.js, because a folder's own files are checked before any of its
  // subfolders is entered.
  EXPECT_EQ(Find("WBPP", {root}), (root + "/a/WBPP.js").ToStdString());
}

TEST(FindScriptRecursive, NeverFollowsSymbolicLinks) {
  TempFolder outside;
  TempFolder scripts;
  WriteFile(outside.Path() + "/Evil.js");
  WriteFile(outside.Path() + "/nested/Planted.js");
  Link(outside.Path(), scripts.Path() + "/linked-folder");
  Link(outside.Path() + "/Evil.js", scripts.Path() + "/Evil.js");
  // None of the three links is followed: the folder link, the file link, or the link back to the
  // root. Scripts reachable only through them stay unfound, and the loop cannot recurse forever.
  Link(scripts.Path(), scripts.Path() + "/loop");  // a cycle must not matter either
  EXPECT_EQ(Find("Evil", {scripts.Path()}), "<none>");
  EXPECT_EQ(Find("Planted", {scripts.Path()}), "<none>");
  // A real script beside the links is still found.
  WriteFile(scripts.Path() + "/zz/Real.js");
  // zz sorts after linked-folder and loop, so finding Real.js shows the search carried on past the
  // skipped links.
  EXPECT_EQ(Find("Real", {scripts.Path()}), (scripts.Path() + "/zz/Real.js").ToStdString());
}

TEST(FindScriptRecursive, StopsAtTheDepthLimit) {
  TempFolder t;
  String atLimit = t.Path();
  // atLimit lies QuorvelScriptSearchMaxDepth "d" folders below the root. A script there is still
  // found; one level further down it is not.
  for (int i = 0; i < QuorvelScriptSearchMaxDepth; ++i) atLimit += "/d";
  WriteFile(atLimit + "/Shallow.js");
  WriteFile(atLimit + "/d/TooDeep.js");
  EXPECT_EQ(Find("Shallow", {t.Path()}), (atLimit + "/Shallow.js").ToStdString());
  EXPECT_EQ(Find("TooDeep", {t.Path()}), "<none>");
}

TEST(ToolLinkScripts, AliasesAreExactAndWholeText) {
  // Only the exact alias spelling maps to a script name. Another case or an extra character
  // returns the input unchanged.
  EXPECT_EQ(QuorvelScriptNameForToolLink("WeightedBatchPreprocessing"), String("WBPP"));
  EXPECT_EQ(QuorvelScriptNameForToolLink("AstroDepth"), String("SupernovaHunter"));
  EXPECT_EQ(QuorvelScriptNameForToolLink("weightedbatchpreprocessing"), String("weightedbatchpreprocessing"));
  EXPECT_EQ(QuorvelScriptNameForToolLink("WeightedBatchPreprocessingX"), String("WeightedBatchPreprocessingX"));
}

TEST(PendingActionRequestScript, OnlyThePageOfItsGenerationGivesUpItsAction) {
  struct Row {
    int pageGeneration;
    const char* action;
    bool taken;
  };
  // The generated request script runs in the module's JavaScript engine against a fake window. At
  // page generation 3, the one asked for, the page hands over its action and sets taken. At
  // generation 2 the answer carries an empty action and the page keeps its action.
  for (const Row& row : {Row{3, R"({"type":"edit-turn","id":"2"})", true}, Row{2, "", false}}) {
    SCOPED_TRACE(row.pageGeneration);
    // The page's globals, as transcript.js and the document set them.
    const String source =
        "(function(window){var r=" + QuorvelPendingActionRequestScript(41, 3) +
        ";return r+'|'+window.taken;})({__qvlTranscriptGeneration:" + String::Number(row.pageGeneration) +
        ",taken:false,__qvlTakePendingAction:function(){this.taken=true;return '{\"type\":\"edit-turn\",\"id\":\"2\"}';}})";
    // The wrapper returns the script's JSON, a bar and the taken flag, so one evaluation reports
    // both. rfind splits at the last bar, after the JSON.
    const std::string value = Module->EvaluateScript(source).ToString().ToStdString();
    const size_t bar = value.rfind('|');
    ASSERT_NE(bar, std::string::npos) << value;
    const json answer = json::parse(value.substr(0, bar));
    // Serial 41 and generation 3 are echoed from the script's arguments, whatever generation the
    // page itself holds.
    EXPECT_EQ(answer["qvlPageActionRequest"], 41);
    EXPECT_EQ(answer["generation"], 3);
    EXPECT_EQ(answer["action"], row.action);
    EXPECT_EQ(value.substr(bar + 1), row.taken ? "true" : "false");
  }
}

// The fixture launches the window with a catalogue holding only StarAlignment. The application
// home points at one temporary folder and HOME at another, and the console and launch log are
// cleared so each test sees only its own output.
struct PageActions : WindowTest {
  void SetUp() override {
    WindowTest::SetUp();
    if (HasFatalFailure()) return;
    LaunchReady();
    host::SetProcessCatalogue({{"Geometry", {"StarAlignment"}}});
    host::SetGlobalString("Application/HomeDirectory", app.Path());
    host::ClearConsole();
    host::ClearLaunches();
  }
  void TearDown() override {
    host::ResetProcessCatalogue();
    host::ClearRefusedProcessLaunches();
    WindowTest::TearDown();
  }

  // One poll request, answered as the page of the current document would.
  void Take(const std::string& action) {
    // Take issues a real request, so pageActionRequestSerial advances. It then answers with that
    // serial and the current generation.
    W().RequestPendingPageAction();
    Answer(W().pageActionRequestSerial, W().transcriptGeneration, action);
  }
  void Answer(uint32 request, uint32 generation, const std::string& action) {
    const json answer = {{"qvlPageActionRequest", request}, {"generation", generation}, {"action", action}};
    // The answer arrives as the web view's script result, the path a page reply takes. UTF8ToUTF16
    // keeps non-ASCII ids intact.
    G().Transcript_WebView.DeliverScriptResult(Variant(String::UTF8ToUTF16(answer.dump())));
  }
  static std::string Launch(const char* id) {
    return json{{"type", "launch-process"}, {"id", id}}.dump();
  }
  std::vector<std::string> Lines() const {
    std::vector<std::string> out;
    for (const host::ConsoleLine& line : host::ConsoleLines()) out.push_back(line.text.ToStdString());
    return out;
  }
  std::vector<std::string> Executed() const {
    std::vector<std::string> out;
    for (const String& s : host::ExecutedScripts()) out.push_back(s.ToStdString());
    return out;
  }
  uint32 AddUserTurn(const char* text) { return W().AppendTranscriptEntryToModel("user", text, true, {}, false); }

  TempFolder app;
  TempFolder home;
  // Members are built in declaration order, so home exists before HOME is pointed at it. The user
  // script folder therefore lies under a temporary home.
  qvltest::ScopedEnv homeEnv{"HOME", home.Path().ToStdString().c_str()};
};

TEST_F(PageActions, TheScriptFolders) {
  // The application's folder comes first, then the user's under HOME. With an empty home-directory
  // setting, the first entry falls back to /opt/PixInsight/src/scripts.
  EXPECT_EQ(QuorvelScriptFolders(),
            (Array<String>{app.Path() + "/src/scripts", home.Path() + "/PixInsight/src/scripts"}));
  host::SetGlobalString("Application/HomeDirectory", "");
  EXPECT_EQ(QuorvelScriptFolders()[0], String("/opt/PixInsight/src/scripts"));
}

TEST_F(PageActions, EditTurnWithMalformedAndValidAnswers) {
  AddUserTurn("first");
  const uint32 id = AddUserTurn("second");
  const std::string ids = std::to_string(id);
  // The row count shows that the refused answers neither add nor remove rows.
  const size_t rows = W().transcript.size();
  // None of these may open an edit.
  for (const std::string& action :
       {std::string(), std::string("null"), std::string("undefined"), std::string("{oops"), std::string("[1,2]"),
        std::string("\"edit-turn\""), json{{"type", "Edit-Turn"}, {"id", ids}}.dump(),
        json{{"type", "edit-turn"}, {"id", id}}.dump(),  // a number, not a string
        json{{"type", "edit-turn"}, {"id", "+" + ids}}.dump(), json{{"type", "edit-turn"}}.dump(),
        json{{"type", "edit-turn"}, {"id", "4294967296"}}.dump(), json{{"type", "other"}, {"id", ids}}.dump()}) {
    // Each refused answer is one of these: empty text, JS null or undefined, broken JSON, an
    // array, a bare string, a type in the wrong case, a numeric or signed id, a missing id, an id
    // above uint32, or an unknown type.
    SCOPED_TRACE(action);
    Take(action);
    EXPECT_FALSE(W().rewriteSession.active);
    EXPECT_EQ(W().transcript.size(), rows);
  }
  // The refused answers write no console line either.
  EXPECT_TRUE(Lines().empty());

  // Whitespace around the type and the id is trimmed, so this answer opens the edit of the second
  // turn.
  Take(json{{"type", " edit-turn "}, {"id", " " + ids + " "}}.dump());
  EXPECT_TRUE(W().rewriteSession.active);
  EXPECT_EQ(W().rewriteSession.editedEntryId, id);
  EXPECT_EQ(G().Composer_CodeEditor.Text(), String("second"));
}

TEST_F(PageActions, DeleteDraftAttachment) {
  QuorvelInterface::ChatAttachment draft;
  draft.attachment.jpegBase64 = "/9j/";
  draft.attachment.widthPx = draft.attachment.heightPx = 4;
  draft.id = 7;
  W().draftAttachments = {draft};
  // "x7" is not a decimal id, so draft 7 survives; "7" removes it.
  Take(json{{"type", "delete-draft-attachment"}, {"id", "x7"}}.dump());
  EXPECT_EQ(W().draftAttachments.size(), 1u);
  Take(json{{"type", "delete-draft-attachment"}, {"id", "7"}}.dump());
  EXPECT_TRUE(W().draftAttachments.empty());
}

TEST_F(PageActions, ForeignResultsNeitherCountNorUnhook) {
  const uint32 id = AddUserTurn("question");
  W().RequestPendingPageAction();
  const uint32 request = W().pageActionRequestSerial;
  WebView& view = G().Transcript_WebView;
  // Results of the window's other scripts, even one that looks like an action.
  for (const Variant& foreign : {Variant(), Variant(int64(3)), Variant(String("")),
                                 Variant(String(R"({"type":"edit-turn","id":"2"})")),
                                 Variant(String(R"({"qvlPageActionRequest":"1","generation":1,"action":""})"))}) {
    view.DeliverScriptResult(foreign);
    EXPECT_TRUE(view.HasScriptResultHandler());
    EXPECT_FALSE(W().rewriteSession.active);
  }
  // A stale request number and an unknown one are ignored too.
  Answer(request + 1, W().transcriptGeneration, json{{"type", "edit-turn"}, {"id", std::to_string(id)}}.dump());
  EXPECT_FALSE(W().rewriteSession.active);
  EXPECT_TRUE(view.HasScriptResultHandler());

  // The page's answer still arrives: the click is not lost.
  Answer(request, W().transcriptGeneration, json{{"type", "edit-turn"}, {"id", std::to_string(id)}}.dump());
  EXPECT_TRUE(W().rewriteSession.active);
  EXPECT_FALSE(view.HasScriptResultHandler());
  // The same answer again is not carried out twice.
  W().RestoreConversationRewriteSession();
  // Once the edit is restored, the same answer delivered again does not reopen it: that serial has
  // already been taken.
  Answer(request, W().transcriptGeneration, json{{"type", "edit-turn"}, {"id", std::to_string(id)}}.dump());
  EXPECT_FALSE(W().rewriteSession.active);
}

TEST_F(PageActions, EveryAnswerOfSeveralRequestsIsTakenOnceAndTheHookStaysForTheLast) {
  const uint32 id = AddUserTurn("question");
  W().RequestPendingPageAction();
  W().RequestPendingPageAction();
  const uint32 last = W().pageActionRequestSerial;
  // With two requests in flight, the first answer is carried out. The handler stays hooked until
  // the answer to the last request arrives, even an empty one.
  Answer(last - 1, W().transcriptGeneration, json{{"type", "edit-turn"}, {"id", std::to_string(id)}}.dump());
  EXPECT_TRUE(W().rewriteSession.active);
  EXPECT_TRUE(G().Transcript_WebView.HasScriptResultHandler());
  Answer(last, W().transcriptGeneration, "");
  EXPECT_FALSE(G().Transcript_WebView.HasScriptResultHandler());
}

TEST_F(PageActions, AnActionAnsweredAfterARebuildIsStillCarriedOut) {
  const uint32 id = AddUserTurn("question");
  QuorvelInterface::ChatAttachment draft;
  draft.attachment.jpegBase64 = "/9j/";
  draft.attachment.widthPx = draft.attachment.heightPx = 4;
  draft.id = 7;
  W().draftAttachments = {draft};
  struct Row {
    const char* name;
    std::string action;
    std::function<bool()> carriedOut;
  } rows[] = {
      {"edit", json{{"type", "edit-turn"}, {"id", std::to_string(id)}}.dump(),
       [&] { return W().rewriteSession.active; }},
      {"delete draft", json{{"type", "delete-draft-attachment"}, {"id", "7"}}.dump(),
       [&] { return W().draftAttachments.empty(); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    W().RequestPendingPageAction();
    const uint32 request = W().pageActionRequestSerial;
    const uint32 generation = W().transcriptGeneration;
    // The rebuild bumps transcriptGeneration between asking and answering. The answer carries the
    // generation of the page that was asked, and the action is still carried out.
    W().RebuildTranscriptDocumentFromModel();
    SettlePage();
    ASSERT_NE(W().transcriptGeneration, generation);
    Answer(request, generation, row.action);
    EXPECT_TRUE(row.carriedOut());
    EXPECT_FALSE(G().Transcript_WebView.HasScriptResultHandler());
  }
}

TEST_F(PageActions, NoPageIsAskedWhileTheCurrentOneIsLoading) {
  W().RequestPendingPageAction();
  const uint32 request = W().pageActionRequestSerial;
  W().RebuildTranscriptDocumentFromModel();
  // The rebuild left a page loading, so the second request is not issued and the serial stays
  // where it was.
  W().RequestPendingPageAction();
  EXPECT_EQ(W().pageActionRequestSerial, request);
}

TEST_F(PageActions, TheRequestIsEvaluatedOnTheTranscriptView) {
  const size_t before = ScriptCount();
  W().RequestPendingPageAction();
  const auto scripts = ScriptsSince(before);
  // Exactly one script is evaluated, and it equals the request script for the current serial and
  // generation.
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_EQ(scripts[0],
            QuorvelPendingActionRequestScript(W().pageActionRequestSerial, W().transcriptGeneration).ToStdString());
}

TEST_F(PageActions, LaunchAnInstalledProcess) {
  // An id found in the catalogue launches that process's interface, runs no script and writes no
  // console line.
  Take(Launch("StarAlignment"));
  const auto launches = host::Launches();
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0].kind, host::LaunchKind::Interface);
  EXPECT_EQ(launches[0].processId, IsoString("StarAlignment"));
  EXPECT_TRUE(launches[0].result);
  EXPECT_TRUE(Executed().empty());
  EXPECT_TRUE(Lines().empty());  // debug output is off
}

TEST_F(PageActions, ScriptSearchAliasesAndTheConsoleLine) {
  WriteFile(home.Path() + "/PixInsight/src/scripts/batch/wbpp.js");
  // The alias maps WeightedBatchPreprocessing to WBPP, which matches wbpp.js in a subfolder of the
  // user's folder. The executed path is logged.
  Take(Launch("WeightedBatchPreprocessing"));
  const std::string path = (home.Path() + "/PixInsight/src/scripts/batch/wbpp.js").ToStdString();
  EXPECT_EQ(Executed(), std::vector<std::string>{path});
  EXPECT_EQ(Lines(), std::vector<std::string>{"Quorvel: Executing script: " + path});

  // The application's folder is searched first.
  WriteFile(app.Path() + "/src/scripts/WBPP.js");
  host::ClearConsole();
  // WBPP.js now also exists in the application folder, and that copy runs because folders are
  // searched in list order.
  Take(Launch("WeightedBatchPreprocessing"));
  EXPECT_EQ(Executed(), std::vector<std::string>{(app.Path() + "/src/scripts/WBPP.js").ToStdString()});
}

TEST_F(PageActions, ASymlinkedScriptFolderIsNotFollowed) {
  TempFolder outside;
  WriteFile(outside.Path() + "/Payload.js");
  std::filesystem::create_directories((app.Path() + "/src/scripts").ToStdString());
  // The scripts folder holds only a link to another folder. It is not followed, so the launch ends
  // with the generic failure line.
  Link(outside.Path(), app.Path() + "/src/scripts/downloads");
  Take(Launch("Payload"));
  EXPECT_TRUE(Executed().empty());
  EXPECT_EQ(Lines(), std::vector<std::string>{"Quorvel: Failed to launch process or script: Payload"});
}

TEST_F(PageActions, FailedLaunchesAreReportedAndFallBackToTheScriptSearch) {
  host::RefuseProcessLaunch("StarAlignment");
  // A refused launch logs the open failure. The script search then runs, finds nothing and logs
  // the overall failure.
  Take(Launch("StarAlignment"));
  EXPECT_EQ(Lines(), (std::vector<std::string>{"Quorvel: Failed to open process: StarAlignment",
                                               "Quorvel: Failed to launch process or script: StarAlignment"}));

  // A launch that throws, with a script of that name to fall back on.
  host::ClearRefusedProcessLaunches();
  host::ClearConsole();
  WriteFile(app.Path() + "/src/scripts/StarAlignment.js");
  // The fault makes Process::Launch throw. The open failure is still logged first, then the search
  // finds and runs the script.
  host::InjectFault("Process::Launch");
  Take(Launch("StarAlignment"));
  EXPECT_EQ(Executed(), std::vector<std::string>{(app.Path() + "/src/scripts/StarAlignment.js").ToStdString()});
  EXPECT_EQ(Lines().front(), "Quorvel: Failed to open process: StarAlignment");
}

TEST_F(PageActions, ScriptSearchFailures) {
  // A host error while searching: its message, then the failure line.
  std::filesystem::create_directories((app.Path() + "/src/scripts").ToStdString());
  // A host error carrying a message is logged as a script execution failure before the generic
  // line. A std exception logs only the generic line.
  host::InjectFault("FileFind::Begin", "disk gone");
  Take(Launch("Nothing"));
  EXPECT_EQ(Lines(), (std::vector<std::string>{"Quorvel: Script execution failed: disk gone",
                                               "Quorvel: Failed to launch process or script: Nothing"}));
  // Any other exception: only the failure line.
  host::ClearConsole();
  host::InjectStdFault("FileFind::Begin");
  Take(Launch("Nothing"));
  EXPECT_EQ(Lines(), std::vector<std::string>{"Quorvel: Failed to launch process or script: Nothing"});
}

TEST_F(PageActions, IdsOutsideTheToolLinkRuleAreRefusedWithoutEchoingThem) {
  // "A" + U+0141 would become "AA" if only the low byte of each unit were kept.
  host::SetProcessCatalogue({{"Geometry", {"AA"}}});
  // A non-ASCII letter, path traversal, a space and markup are all refused with "invalid id" and
  // never echoed, and nothing is launched. Listing "AA" shows the non-ASCII id is not narrowed
  // into a valid one.
  for (const char* id : {"A\xC5\x81", "../../etc/x", "Star Alignment", "<raw>x</raw>"}) {
    SCOPED_TRACE(id);
    host::ClearConsole();
    Take(Launch(id));
    EXPECT_TRUE(host::Launches().empty());
    EXPECT_EQ(Lines(), std::vector<std::string>{"Quorvel: Failed to launch process or script: invalid id"});
  }
  host::ClearConsole();
  // An empty id is dropped without even a console line.
  Take(Launch(""));  // an empty id does nothing at all
  EXPECT_TRUE(Lines().empty());
}

} // namespace
