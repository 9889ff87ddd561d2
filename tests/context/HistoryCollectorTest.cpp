/*
 * Tests CollectProcessingHistory. It evaluates a snippet in the host script engine to read a
 * view's processing history, parses the JSON reply, and writes "history." lines plus names,
 * identifiers and a creating-process output. The fixture builds a workspace and a scripted module,
 * enables the snapshot with an item limit of 10, and turns debug output off. Tests install
 * histories with host::SetProcessingHistory, or inject faults and canned script results to reach
 * each error path. Collect seeds every output with "untouched", so a test can tell whether the
 * collector wrote it.
 */
#include "context/QuorvelHistoryCollector.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include <host/ConsoleControl.h>
#include <host/Faults.h>
#include <host/ProcessingHistory.h>
#include <host/ScriptControl.h>
#include <host/Workspace.h>
#include <pcl/ImageWindow.h>

#include "context/QuorvelContext.h"
#include "module/QuorvelSettings.h"
#include "support/ScopedScriptModule.h"
#include "support/WorkspaceFixtures.h"

namespace pcl {
namespace {

std::string U8(const String& s) { return s.ToStdString(); }

// The fields go in the order id, script flag, file path, source; both texts are converted from
// UTF-8.
host::ProcessingStep Step(const char* id, const char* source, bool script = false, const char* path = "") {
  return host::ProcessingStep{id, script, String::UTF8ToUTF16(path), String::UTF8ToUTF16(source)};
}

// A std::string copy of everything one collection produced, so assertions and failure messages are
// plain strings.
struct Collected {
  std::vector<std::string> lines;
  std::vector<std::string> names;
  std::vector<std::string> identifiers;
  std::string createdBy;

  // The value of the first line with the key, or "<absent>".
  std::string Value(const std::string& key) const {
    // rfind(..., 0) is a prefix test. Only the first matching line counts, so a key written twice
    // reports its first value.
    for (const std::string& l : lines)
      if (l.rfind(key + ": ", 0) == 0) return l.substr(key.size() + 2);
    return "<absent>";
  }
  // A substring search over all lines, used to prove that paths and undone steps never show up.
  bool Mentions(const std::string& text) const {
    for (const std::string& l : lines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
};

class HistoryCollector : public qvltest::WorkspaceTest {
protected:
  // The module is created after the workspace because script execution needs it. The item limit of
  // 10 is what the snippet receives unless a test changes it.
  void SetUp() override {
    qvltest::WorkspaceTest::SetUp();
    module_.emplace();
    QuorvelContext::SetHistorySnapshotEnabled(true);
    QuorvelContext::SetHistorySnapshotMaxItems(10);
    QuorvelSetDebugEnabled(false);
    host::ClearConsole();
  }
  // Injections and the debug switch are reset before the module goes, undoing SetUp in reverse.
  void TearDown() override {
    host::ClearScriptInjections();
    QuorvelSetDebugEnabled(false);
    module_.reset();
    qvltest::WorkspaceTest::TearDown();
  }

  // With the default limit 10 and preview cap 2048, the snippet is called with 10 and 4096. Every
  // output starts as "untouched".
  static Collected Collect(const char* viewId, int maxPreviewChars = 2048, bool emitViewId = false) {
    ContextBuilder builder;
    Array<String> names = {String("untouched")}, identifiers = {String("untouched")};
    String createdBy("untouched");
    CollectProcessingHistory(builder, viewId, maxPreviewChars, emitViewId, &names, &identifiers, &createdBy);
    Collected c;
    for (const String& l : builder.lines) c.lines.push_back(U8(l));
    for (const String& n : names) c.names.push_back(U8(n));
    for (const String& i : identifiers) c.identifiers.push_back(U8(i));
    c.createdBy = U8(createdBy);
    return c;
  }

  static ImageWindow OpenM31() {
    // The file lies under a home directory so tests can check that no part of the path leaks.
    return qvltest::OpenWindow(qvltest::ConstantImage(8, 8, 0.5f), "M31", "/home/ann/data/m31.xisf");
  }

  // Applied, undone, initial and script steps with paths that must not leak.
  static void SetRichHistory(const ImageWindow& w) {
    // Eight steps, of which historyIndex 6 applies the first six. Histogram and Invert are undone
    // and must not appear. The empty-path Script step leaves neither an item nor a name.
    host::ViewProcessingHistory h;
    h.processing = {
        Step("AutomaticBackgroundExtractor",
             "var P = new AutomaticBackgroundExtractor;\nP.tolerance = 1.000; /* fitted\n model */\nP.md5sum = \"00\";"),
        Step("CurvesTransformation", "var P = new CurvesTransformation; P.K = [[0.00000, 0.00000], [1.00000, 1.00000]];"),
        Step("CurvesTransformation", "var P = new CurvesTransformation; P.K = [[0.00000, 0.00000], [1.00000, 1.00000]];"),
        Step("Script", "var P = new Script; P.filePath = \"\"; P.md5sum = \"d41d8cd98f00b204e9800998ecf8427e\";", true),
        Step("Script", "var P = new Script; P.filePath = \"/home/ann/scripts/Tool.js\"; P.md5sum = \"0123\";", true,
             "/home/ann/scripts/Tool.js"),
        Step("StarXTerminator",
             "var P = new StarXTerminator; // AI star removal\nP.ai_file = \"/home/ann/models/StarX.11.pb\"; P.stars = false;"),
        Step("HistogramTransformation", "var P = new HistogramTransformation; P.H = [[0, 0.5, 1, 0, 1]];"),
        Step("Invert", "var P = new Invert;"),
    };
    // The single initial step is the combination that created the view; its channel ids become the
    // lineage.
    h.initialProcessing = {Step(
        "ChannelCombination",
        "var P = new ChannelCombination; P.colorSpace = ChannelCombination.prototype.RGB;"
        " P.channels = [[true, \"R_master\"], [true, \"G_master\"], [true, \"B_master\"]];")};
    h.historyIndex = 6;
    host::SetProcessingHistory(w.MainView(), h);
  }

  std::optional<qvltest::ScopedScriptModule> module_;
};

// Items come newest first, with the initial ChannelCombination last. The two identical Curves
// steps merge into one item with repeat_count 2, while names keeps both. Previews list parameters
// alphabetically, show arrays as list[n], reduce paths to file names, and drop comments and md5sum
// values.
TEST_F(HistoryCollector, ReadsAppliedStepsScriptsAndLineageThroughTheEngine) {
  SetRichHistory(OpenM31());
  const Collected c = Collect("M31", 1024, true);
  const std::vector<std::string> expected = {
      "history.initial_processing_count: 1",
      "history.view_id: M31",
      "history.created_by_process: ChannelCombination",
      "history.created_by_source_ids: R_master,G_master,B_master",
      "history.created_by_source_summary: R=R_master; G=G_master; B=B_master",
      "history.count: 5",
      "history.0.type: Process",
      "history.0.name: StarXTerminator",
      "history.0.source_preview: ai_file=\"StarX.11.pb\"; stars=false",
      "history.0.preview_kind: summarized",
      "history.0.ai_file: StarX.11.pb",
      "history.1.type: Script",
      "history.1.name: Tool.js",
      "history.1.source_preview: filePath=\"Tool.js\"",
      "history.1.preview_kind: summarized",
      "history.2.type: Process",
      "history.2.name: CurvesTransformation",
      "history.2.repeat_count: 2",
      "history.2.source_preview: K=list[2]",
      "history.2.preview_kind: summarized",
      "history.3.type: Process",
      "history.3.name: AutomaticBackgroundExtractor",
      "history.3.source_preview: tolerance=1.000",
      "history.3.preview_kind: summarized",
      "history.4.type: Process",
      "history.4.name: ChannelCombination",
      "history.4.source_preview: channels=list[3]; colorSpace=ChannelCombination.prototype.RGB",
      "history.4.preview_kind: summarized",
  };
  EXPECT_EQ(c.lines, expected);
  EXPECT_EQ(c.names, (std::vector<std::string>{"StarXTerminator", "Tool.js", "CurvesTransformation",
                                               "CurvesTransformation", "AutomaticBackgroundExtractor",
                                               "ChannelCombination"}));
  // No ImageIdentifier step is applied here, so identifiers is cleared to empty rather than left
  // untouched.
  EXPECT_TRUE(c.identifiers.empty());
  EXPECT_EQ(c.createdBy, "ChannelCombination");
  EXPECT_FALSE(c.Mentions("/home/"));
  EXPECT_FALSE(c.Mentions("Histogram"));
}

// The limit counts raw steps before merging. The six applied steps plus one initial make seven,
// less the empty-path script, so six remain. Limit 6 keeps all six, which merge into 5 items.
// Limit 5 keeps StarX, Tool, Curves twice and ABE, giving 4 items, and drops the creator, so
// truncated appears. Limit 0 keeps nothing.
TEST_F(HistoryCollector, ActiveWindowWhenNoIdAndTruncationOnlyWhenSomethingWasLeftOut) {
  SetRichHistory(OpenM31());
  struct Case {
    uint32 maxItems;
    const char* count;
    const char* truncated;
  } cases[] = {{6, "5", "<absent>"}, {5, "4", "true"}, {50, "5", "<absent>"}, {0, "0", "true"}};
  for (const Case& k : cases) {
    QuorvelContext::SetHistorySnapshotMaxItems(k.maxItems);
    const Collected c = Collect("");
    EXPECT_EQ(c.Value("history.count"), k.count) << k.maxItems;
    EXPECT_EQ(c.Value("history.truncated"), k.truncated) << k.maxItems;
    EXPECT_EQ(c.Value("history.view_id"), "<absent>");
    // the creator comes from the initial processing even when it was not collected
    EXPECT_EQ(c.Value("history.created_by_process"), "ChannelCombination") << k.maxItems;
  }
}

// With no id, a script is named by its file. "/opt/.../Odd.js" becomes "Odd.js", while the
// backslash path and "/" both show as "<path>". Being equal and adjacent, those two merge into one
// item with repeat_count 2.
TEST_F(HistoryCollector, AScriptNamedByItsFileShowsOnlyTheFileName) {
  const ImageWindow w = OpenM31();
  host::ViewProcessingHistory h;
  h.processing = {Step("", "", true, "/opt/pi/src/scripts/Odd.js"), Step("", "", true, "C:\\PI\\Win.js"),
                  Step("", "", true, "/")};
  host::SetProcessingHistory(w.MainView(), h);
  const Collected c = Collect("M31");
  EXPECT_EQ(c.Value("history.count"), "2");
  EXPECT_EQ(c.Value("history.0.name"), "<path>");
  EXPECT_EQ(c.Value("history.0.repeat_count"), "2");
  EXPECT_EQ(c.Value("history.1.name"), "Odd.js");
  EXPECT_EQ(c.names, (std::vector<std::string>{"<path>", "<path>", "Odd.js"}));
  EXPECT_FALSE(c.Mentions("/opt/"));
  EXPECT_FALSE(c.Mentions("PI"));
}

// Even an unquoted relative path in the source keeps only its last component, in both the name and
// the preview.
TEST_F(HistoryCollector, AnUnquotedRelativeScriptPathShowsOnlyTheFileName) {
  const ImageWindow w = OpenM31();
  host::ViewProcessingHistory h;
  h.processing = {Step("Script", "var P = new Script; P.filePath = home/alice/private-project/Tool.js;", true)};
  host::SetProcessingHistory(w.MainView(), h);
  const Collected c = Collect("M31");
  EXPECT_EQ(c.Value("history.0.name"), "Tool.js");
  EXPECT_EQ(c.Value("history.0.source_preview"), "filePath=Tool.js");
  EXPECT_EQ(c.names, std::vector<std::string>{"Tool.js"});
  EXPECT_FALSE(c.Mentions("alice"));
  EXPECT_FALSE(c.Mentions("private-project"));
}

// Steps left out for the item limit stay reported when the snippet's
// fallback to the FITS cards fails.
TEST_F(HistoryCollector, ItemsLeftOutStayReportedWhenTheFitsFallbackFails) {
  // Limit 0 leaves every step out, and the forced keyword failure breaks the FITS fallback. The
  // omission must still be reported as truncated.
  SetRichHistory(OpenM31());
  QuorvelContext::SetHistorySnapshotMaxItems(0);
  host::InjectFault("ImageWindow::Keywords", "busy", 0, -1);
  const Collected c = Collect("M31");
  host::ClearFaults();
  EXPECT_EQ(c.Value("history.count"), "0");
  EXPECT_EQ(c.Value("history.truncated"), "true");
}

// A limit of 50 is capped at 20. Newest first, item 0 is left=24 and item 19 is 24-19=5. The
// sources differ, so nothing merges.
TEST_F(HistoryCollector, ItemLimitIsCappedAtTwenty) {
  const ImageWindow w = OpenM31();
  host::ViewProcessingHistory h;
  std::vector<std::string> sources;
  for (int i = 0; i < 25; ++i) sources.push_back("var P = new Crop; P.left = " + std::to_string(i) + ";");
  for (const std::string& source : sources) h.processing.Add(Step("Crop", source.c_str()));
  host::SetProcessingHistory(w.MainView(), h);
  QuorvelContext::SetHistorySnapshotMaxItems(50);
  const Collected c = Collect("M31");
  EXPECT_EQ(c.Value("history.count"), "20");
  EXPECT_EQ(c.Value("history.truncated"), "true");
  EXPECT_EQ(c.Value("history.0.source_preview"), "left=24");
  EXPECT_EQ(c.Value("history.19.source_preview"), "left=5");
}

// historyIndex 0 means no step is applied. With no initial steps either, only the two counts are
// written and no lineage.
TEST_F(HistoryCollector, EveryStepUndoneReportsNothingApplied) {
  const ImageWindow w = OpenM31();
  host::ViewProcessingHistory h;
  h.processing = {Step("Crop", "var P = new Crop;"), Step("Invert", "var P = new Invert;")};
  h.historyIndex = 0;
  host::SetProcessingHistory(w.MainView(), h);
  const Collected c = Collect("M31");
  EXPECT_EQ(c.lines, (std::vector<std::string>{"history.initial_processing_count: 0", "history.count: 0"}));
  EXPECT_TRUE(c.names.empty());
}

// Without processing steps, the FITS HISTORY cards become raw items. OBJECT is skipped, a path in
// the text becomes "<path>", and runs of spaces collapse to one. createdBy stays untouched because
// nothing created the view.
TEST_F(HistoryCollector, FitsHistoryWhenTheViewHasNoProcessing) {
  const ImageWindow w = OpenM31();
  w.SetKeywords({FITSHeaderKeyword("HISTORY", "", "Calibrated with /home/ann/cal/bias.xisf"),
                 FITSHeaderKeyword("OBJECT", "'M31'", ""), FITSHeaderKeyword("HISTORY", "", "Integrated   40 frames")});
  const Collected c = Collect("M31");
  EXPECT_EQ(c.Value("history.count"), "2");
  EXPECT_EQ(c.Value("history.0.type"), "FITS");
  EXPECT_EQ(c.Value("history.0.name"), "HISTORY");
  EXPECT_EQ(c.Value("history.0.source_preview"), "Calibrated with <path>");
  EXPECT_EQ(c.Value("history.0.preview_kind"), "raw");
  EXPECT_EQ(c.Value("history.1.source_preview"), "Integrated 40 frames");
  EXPECT_EQ(c.names, (std::vector<std::string>{"HISTORY", "HISTORY"}));
  EXPECT_EQ(c.createdBy, "untouched");
  QuorvelContext::SetHistorySnapshotMaxItems(1);
  EXPECT_EQ(Collect("M31").Value("history.truncated"), "true");
}

// The oldest combination step in the applied history, LRGBCombination, wins over the initial Crop.
// Its luminanceId and rgbId become the source ids, and the ImageIdentifier id goes to identifiers.
TEST_F(HistoryCollector, OldestCombinationInTheVisibleHistoryDefinesTheLineage) {
  const ImageWindow w = OpenM31();
  host::ViewProcessingHistory h;
  h.processing = {Step("LRGBCombination", "var P = new LRGBCombination; P.luminanceId = \"Lum\"; P.rgbId = \"RGB\";"),
                  Step("PixelMath", "var P = new PixelMath; P.expression = \"M31*0.5 + Ha_2\";"),
                  Step("ImageIdentifier", "var P = new ImageIdentifier; P.id = \"M31\";")};
  h.initialProcessing = {Step("Crop", "var P = new Crop;")};
  host::SetProcessingHistory(w.MainView(), h);
  Collected c = Collect("M31");
  EXPECT_EQ(c.Value("history.created_by_process"), "LRGBCombination");
  EXPECT_EQ(c.Value("history.created_by_source_ids"), "Lum,RGB");
  EXPECT_EQ(c.Value("history.created_by_source_summary"), "L=Lum; RGB=RGB");
  EXPECT_EQ(c.identifiers, (std::vector<std::string>{"M31"}));
  EXPECT_EQ(c.createdBy, "LRGBCombination");

  // a creating PixelMath without source and no other combination step
  h.processing = {Step("Crop", "var P = new Crop;")};
  h.initialProcessing = {Step("PixelMath", "")};
  host::SetProcessingHistory(w.MainView(), h);
  c = Collect("M31");
  EXPECT_EQ(c.Value("history.created_by_process"), "PixelMath");
  EXPECT_EQ(c.Value("history.created_by_source_ids"), "<absent>");
}

// Each failure yields exactly the listed lines and leaves all three outputs untouched. Some
// failures skip the count line because they are reported after the snippet ran.
TEST_F(HistoryCollector, FailuresBecomeLinesAndLeaveTheOutputsAlone) {
  OpenM31();
  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* viewId;
    bool emitViewId;
    std::vector<std::string> lines;
  } cases[] = {
      {"unknown view, workspace mode", [] {}, "Nope", true,
       {"history.count: 0", "history.error: Target view not found.", "history.view_id: Nope"}},
      {"unknown view, single view", [] {}, "Nope", false, {"history.count: 0", "history.error: Target view not found."}},
      {"no active window", [] { host::CloseAllWindows(); }, "", false,
       {"history.count: 0", "history.notice: No active window."}},
      {"switched off", [] { QuorvelContext::SetHistorySnapshotEnabled(false); }, "M31", false,
       {"history.count: 0", "history.error: History snapshot disabled by the user."}},
      {"host error from the engine", [] { host::InjectFault("MetaModule::EvaluateScript", "engine busy"); }, "M31",
       false, {"history.error: engine busy"}},
      {"fatal engine error", [] { host::InjectFault("JavaScript::Fatal", "heap corrupted"); }, "M31", false,
       {"history.error: JavaScript engine fatal error: heap corrupted"}},
      {"script error reported by the snippet",
       [] { host::InjectFault("ImageWindow::ActiveWindow", "window list busy", 1); }, "", false,
       {"history.error: Error: window list busy"}},
      {"invalid result", [] { host::InjectScriptResult(Variant()); }, "M31", false,
       {"history.error: History script returned no data."}},
      {"empty result", [] { host::InjectScriptResult(Variant(String(u" \r\n"))); }, "M31", false,
       {"history.error: History script returned empty payload."}},
      {"non-string result", [] { host::InjectScriptResult(Variant(42.0)); }, "M31", false,
       {"history.error: History payload missing items array."}},
      {"error member", [] { host::InjectScriptResult(Variant(String(u"{\"error\": \"No current view\"}"))); }, "M31",
       false, {"history.error: No current view"}},
      {"items not an array", [] { host::InjectScriptResult(Variant(String(u"{\"items\": {}}"))); }, "M31", false,
       {"history.error: History payload missing items array."}},
      {"reply is an array", [] { host::InjectScriptResult(Variant(String(u"[{\"items\": []}]"))); }, "M31", false,
       {"history.error: History payload missing items array."}},
  };
  // The snapshot is re-enabled each round because one case switches it off. Faults are cleared
  // right after collecting, and M31 is reopened when a case closed every window.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    QuorvelContext::SetHistorySnapshotEnabled(true);
    k.arrange();
    const Collected c = Collect(k.viewId, 2048, k.emitViewId);
    host::ClearFaults();
    host::ClearScriptInjections();
    if (ImageWindow::ActiveWindow().IsNull()) OpenM31();
    EXPECT_EQ(c.lines, k.lines);
    EXPECT_EQ(c.names, std::vector<std::string>{"untouched"});
    EXPECT_EQ(c.identifiers, std::vector<std::string>{"untouched"});
    EXPECT_EQ(c.createdBy, "untouched");
  }

  // The JSON object is never closed, so the parser's message follows the fixed prefix.
  host::InjectScriptResult(Variant(String(u"{\"items\": [1, {\"type\": 5}]")));
  const Collected bad = Collect("M31");
  ASSERT_EQ(bad.lines.size(), 1u);
  EXPECT_EQ(bad.lines[0].rfind("history.error: History JSON parse error: ", 0), 0u) << bad.lines[0];

  // an empty error member is a normal reply; odd items give empty fields
  host::InjectScriptResult(Variant(String(u"{\"error\": \"\", \"items\": [1, {\"type\": 5}]}")));
  const Collected odd = Collect("M31");
  EXPECT_EQ(odd.lines,
            (std::vector<std::string>{"history.count: 1", "history.0.type: Process", "history.0.repeat_count: 2"}));
  EXPECT_TRUE(odd.names.empty());
}

TEST_F(HistoryCollector, BackgroundThreadIsSkipped) {
  SetRichHistory(OpenM31());
  host::ClearEvaluatedScripts();
  Collected c;
  // Collecting off the main thread returns only a notice, evaluates no script and writes no
  // outputs.
  std::thread worker([&] { c = Collect("M31"); });
  worker.join();
  EXPECT_EQ(c.lines, std::vector<std::string>{"history.notice: Skipped (background thread)"});
  EXPECT_TRUE(host::EvaluatedScripts().empty());
  EXPECT_EQ(c.createdBy, "untouched");
}

TEST_F(HistoryCollector, NoModuleObject) {
  OpenM31();
  // Without the global Module no script can run, so a single error line is all that is written.
  module_.reset();
  ASSERT_EQ(Module, nullptr);
  EXPECT_EQ(Collect("M31").lines, std::vector<std::string>{"history.error: Module unavailable for script execution."});
}

TEST_F(HistoryCollector, SourcePreviewsStopAtTheSizeCap) {
  OpenM31();
  // 40 FITS items of 2000 characters: each preview is cut to 1024 + "...",
  // so the 32nd entry crosses 32768 code units.
  std::string reply = "{\"truncated\": true, \"items\": [";
  for (int i = 0; i < 40; ++i)
    reply += std::string(i ? "," : "") + "{\"type\": \"FITS\", \"name\": \"HISTORY\", \"source\": \"" + char('a' + i % 26) +
             std::string(1999, 'x') + "\"}";
  reply += "]}";
  host::InjectScriptResult(Variant(String::UTF8ToUTF16(reply)));
  const Collected c = Collect("M31", 1024, true);
  EXPECT_EQ(c.Value("history.count"), "40");
  EXPECT_NE(c.Value("history.31.source_preview"), "<absent>");
  EXPECT_EQ(c.Value("history.32.type"), "<absent>");
  ASSERT_GE(c.lines.size(), 2u);
  EXPECT_EQ(c.lines[c.lines.size() - 2], "history.notice: History truncated (size cap reached).");
  EXPECT_EQ(c.lines.back(), "history.truncated: true");
  EXPECT_EQ(c.lines.front(), "history.truncated: true");
  EXPECT_EQ(c.names.size(), 40u);
}

// The cap holds 32767 units of previews; the entry that brings the total to
// 32768 is the last one written. An entry without a preview counts nothing.
TEST_F(HistoryCollector, SizeCapAtExactly32768Units) {
  OpenM31();
  const struct {
    size_t lastPreview;
    bool capped;
  } cases[] = {{2048, true}, {2047, false}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.lastPreview);
    // 15 previews of 2048 units, a 16th of lastPreview, then a step without a source.
    std::string reply = "{\"items\": [";
    // Fifteen previews of 2048 units come to 30720. A 16th of 2048 reaches 32768, hits the cap and
    // drops the sourceless 17th item. A 16th of 2047 reaches only 32767, so the 17th is still
    // written. The count is 17 either way.
    for (int i = 0; i < 16; ++i)
      reply += std::string(i ? "," : "") + "{\"type\": \"FITS\", \"name\": \"HISTORY\", \"source\": \"" +
               char('a' + i) + std::string((i < 15 ? 2048 : k.lastPreview) - 1, 'x') + "\"}";
    reply += ", {\"type\": \"FITS\", \"name\": \"HISTORY\", \"source\": \"\"}]}";
    host::InjectScriptResult(Variant(String::UTF8ToUTF16(reply)));
    const Collected c = Collect("M31", 2048);
    EXPECT_EQ(c.Value("history.count"), "17");
    EXPECT_EQ(c.Value("history.15.source_preview").size(), k.lastPreview);
    EXPECT_EQ(c.Value("history.16.type"), k.capped ? "<absent>" : "FITS");
    EXPECT_EQ(c.Value("history.notice"), k.capped ? "History truncated (size cap reached)." : "<absent>");
    EXPECT_EQ(c.Value("history.truncated"), k.capped ? "true" : "<absent>");
  }
}

TEST_F(HistoryCollector, DebugLinesFollowTheModuleSwitch) {
  SetRichHistory(OpenM31());
  QuorvelSetDebugEnabled(true);
  Collect("M31");
  std::vector<std::string> debug;
  for (const host::ConsoleLine& l : host::ConsoleLines())
    if (U8(l.text).rfind("[Quorvel/history] ", 0) == 0) debug.push_back(U8(l.text).substr(18));
  ASSERT_FALSE(debug.empty());
  EXPECT_EQ(debug.front().rfind("Raw JSON response: {", 0), 0u);
  // The raw reply is logged cut to at most 500 characters. The last debug line reports where the
  // lineage came from.
  EXPECT_LE(debug.front().size(), std::string("Raw JSON response: ").size() + 500);
  EXPECT_EQ(debug.back(), "lineage origin=initial_processing process=ChannelCombination ids=R_master,G_master,B_master");
  QuorvelSetDebugEnabled(false);
  host::ClearConsole();
  Collect("M31");
  EXPECT_TRUE(host::ConsoleLines().empty());
}

TEST_F(HistoryCollector, TheViewIdReachesTheScriptOnlyAsAnEscapedLiteral) {
  const ImageWindow w = OpenM31();
  // A preview id contains "->" and has no history of its own, so the count is 0.
  w.CreatePreview(Rect(0, 0, 4, 4), "Core");
  host::ClearEvaluatedScripts();
  const Collected c = Collect("M31->Core");
  EXPECT_EQ(c.Value("history.count"), "0");
  ASSERT_EQ(host::EvaluatedScripts().size(), 1u);
  // The id must appear inside a quoted literal in the snippet call, after the limit 10 and the
  // doubled cap 4096.
  EXPECT_NE(U8(host::EvaluatedScripts()[0]).find("__qvl_history_snapshot(10, 4096, \"M31->Core\");"), std::string::npos);
}

} // namespace
} // namespace pcl
