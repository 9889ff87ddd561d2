/*
 * Checks the workspace as scripts see it. That covers views and windows found by id or by
 * activity, the processing history the host sets on a view, image keywords read through
 * ImageMetadata, and histories loaded from a JSON file beside the image. The fixture adds a
 * ScopedScriptModule to WorkspaceTest, and Eval returns the completion value as UTF-8 text.
 */
#include <host/Faults.h>
#include <host/ProcessingHistory.h>
#include <host/Workspace.h>
#include <pcl/Exception.h>
#include <pcl/File.h>
#include <pcl/MetaModule.h>

#include <gtest/gtest.h>

#include "support/ScopedScriptModule.h"
#include "support/WorkspaceFixtures.h"

namespace pcl {
namespace {

std::string U8(const String& s) { return s.ToStdString(); }

// Converts UTF-8 literals and fills the step fields in the order id, isScript, filePath, source.
host::ProcessingStep Step(const char* id, const char* source, bool script = false, const char* path = "") {
  return host::ProcessingStep{id, script, String::UTF8ToUTF16(path), String::UTF8ToUTF16(source)};
}

class ScriptWorkspace : public qvltest::WorkspaceTest {
protected:
  std::string Eval(const char* source) { return U8(module_->EvaluateScript(String::UTF8ToUTF16(source)).ToString()); }
  qvltest::ScopedScriptModule module_;
};

// The window opened last is the active one. A preview's id is its own name, while fullId prefixes
// the main view id and "->". Unknown or empty ids give null objects rather than errors. After
// CloseAllWindows both the active window and its current view are null, and scripts cannot
// construct a View.
TEST_F(ScriptWorkspace, ViewsAndWindowsByIdAndActive) {
  const ImageWindow m31 = qvltest::OpenWindow(qvltest::ConstantImage(8, 8, 0.5f), "M31", "/data/m31.fits");
  m31.CreatePreview(Rect(0, 0, 4, 4), "Core");
  qvltest::OpenWindow(qvltest::ConstantImage(8, 8, 0.5f), "M42");
  EXPECT_EQ(Eval("ImageWindow.activeWindow.mainView.id"), "M42");
  EXPECT_EQ(Eval("var v = View.viewById('M31'); [v.isNull, v.id, v.isMainView, v.window.filePath].join()"),
            "false,M31,true,/data/m31.fits");
  EXPECT_EQ(Eval("var p = View.viewById('M31->Core'); [p.isNull, p.id, p.fullId, p.isPreview, p.window.mainView.id].join()"),
            "false,Core,M31->Core,true,M31");
  EXPECT_EQ(Eval("[View.viewById('Nope').isNull, View.viewById('').isNull, ImageWindow.windowById('Nope').isNull,"
                 " ImageWindow.windowById('M31').mainView.id, ImageWindow.windows.length].join()"),
            "true,true,true,M31,2");
  EXPECT_EQ(Eval("ImageWindow.windowById('M31').currentView.id"), "M31");
  host::CloseAllWindows();
  EXPECT_EQ(Eval("ImageWindow.activeWindow.isNull + ',' + ImageWindow.activeWindow.currentView.isNull"), "true,true");
  EXPECT_NE(Eval("try { new View(); 'constructed' } catch (e) { 'refused' }"), "constructed");
}

TEST_F(ScriptWorkspace, ProcessingHistoryOfAView) {
  const ImageWindow w = qvltest::OpenWindow(qvltest::ConstantImage(8, 8, 0.5f), "M31");
  host::ViewProcessingHistory h;
  h.processing = {Step("Crop", "var P = new Crop;"), Step("Script", "var P = new Script;", true, "/s/Tool.js"),
                  Step("Invert", "var P = new Invert;")};
  h.initialProcessing = {Step("ChannelCombination", "var P = new ChannelCombination;")};
  h.historyIndex = 2;
  host::SetProcessingHistory(w.MainView(), h);
  // toSource returns the step's source text, and filePath is empty for steps given none.
  EXPECT_EQ(Eval("var v = View.viewById('M31'); var p = v.processing, out = [v.historyIndex, p.length];"
                 "for (var i = 0; i < p.length; ++i) out.push(p[i].processId + '|' + p[i].isScript + '|' + p[i].filePath"
                 " + '|' + p[i].toSource());"
                 "out.push(v.initialProcessing[0].processId); out.join(';')"),
            "2;3;Crop|false||var P = new Crop;;Script|true|/s/Tool.js|var P = new Script;;Invert|false||var P = new Invert;"
            ";ChannelCombination");
  // A history index of -1 is reported as the number of steps, here 3.
  h.historyIndex = -1;
  host::SetProcessingHistory(w.MainView(), h);
  EXPECT_EQ(Eval("View.viewById('M31').historyIndex"), "3");
  // The injected fault reaches the script as an exception whose message is the fault text.
  host::InjectFault("ProcessInstance::ToSource", "cannot serialise");
  EXPECT_EQ(Eval("try { View.viewById('M31').processing[0].toSource() } catch (e) { e.message }"), "cannot serialise");
  // Setting a history on a null View throws.
  EXPECT_THROW(host::SetProcessingHistory(View(), h), Error);
}

TEST_F(ScriptWorkspace, ImageMetadataRowsCarryCommentaryText) {
  const ImageWindow w = qvltest::OpenWindow(qvltest::ConstantImage(8, 8, 0.5f), "M31");
  // Each keyword row is name, value and comment. For the HISTORY rows the value column repeats the
  // commentary text, while the OBJECT value keeps its quotes.
  w.SetKeywords({FITSHeaderKeyword("OBJECT", "'M31'", "target"), FITSHeaderKeyword("HISTORY", "", "Calibrated"),
                 FITSHeaderKeyword("HISTORY", "", "Integrated")});
  EXPECT_EQ(Eval("var m = new ImageMetadata; m.ExtractMetadata(ImageWindow.windowById('M31'));"
                 "m.keywords.map(function (r) { return r.join('|'); }).join(';')"),
            "OBJECT|'M31'|target;HISTORY|Calibrated|Calibrated;HISTORY|Integrated|Integrated");
  EXPECT_EQ(Eval("ImageWindow.windowById('M31').keywords[0].value"), "'M31'");
  // An unknown id gives a null window, and ExtractMetadata throws on it.
  EXPECT_EQ(Eval("try { new ImageMetadata().ExtractMetadata(ImageWindow.windowById('None')); 'read' } catch (e) { 'refused' }"),
            "refused");
}

TEST_F(ScriptWorkspace, HistoryFileBesideTheImage) {
  const String dir = File::UniqueFileName(File::SystemTempDirectory(), 12, "qvl-hist-");
  File::CreateDirectory(dir);
  const String image = dir + "/m31.fits";
  const ImageWindow w = qvltest::OpenWindow(qvltest::ConstantImage(8, 8, 0.5f), "M31", image.ToStdString().c_str());
  // No history file exists yet, so loading reports false without throwing.
  EXPECT_FALSE(host::LoadProcessingHistoryBeside(w));
  // JSON with processing and initialProcessing lists of steps, where processId is required and
  // source, isScript and filePath are optional, plus historyIndex. The UTF-8 bytes in the source
  // must arrive as the matching UTF-16 text.
  File::WriteTextFile(host::ProcessingHistoryFileFor(image),
                      "{\"processing\": [{\"processId\": \"Crop\", \"source\": \"var P = new Crop; // \xC3\xA9\"},"
                      " {\"processId\": \"Script\", \"isScript\": true, \"filePath\": \"/s/a.js\"}],"
                      " \"initialProcessing\": [{\"processId\": \"PixelMath\"}], \"historyIndex\": 1}");
  EXPECT_TRUE(host::LoadProcessingHistoryBeside(w));
  const host::ViewProcessingHistory h = host::ProcessingHistoryOf(w.MainView());
  ASSERT_EQ(h.processing.Length(), 2u);
  EXPECT_EQ(h.processing[0].source, String(u"var P = new Crop; // \u00e9"));
  EXPECT_TRUE(h.processing[1].isScript);
  EXPECT_EQ(U8(h.processing[1].filePath), "/s/a.js");
  EXPECT_EQ(h.historyIndex, 1);
  EXPECT_EQ(Eval("View.viewById('M31').initialProcessing[0].processId"), "PixelMath");
  // Every refusal names the file, the shape errors of the step lists included.
  for (const char* bad : {"[]", "{\"processing\": {}}", "{\"processing\": [1]}", "{\"initialProcessing\": [[]]}",
                          "{\"historyIndex\": \"x\"}", "{oops",
                          // 2^40 and 2^32 would wrap in an int; a fraction is no count of steps.
                          "{\"historyIndex\": 1099511627776}", "{\"historyIndex\": 4294967296}",
                          "{\"historyIndex\": 2.5}"}) {
    File::WriteTextFile(host::ProcessingHistoryFileFor(image), bad);
    std::string message;
    try {
      host::LoadProcessingHistoryBeside(w);
    } catch (const Error& e) {
      message = U8(e.Message());
    }
    // Checks that the message starts with the prefix naming the file. If nothing was thrown,
    // message stays empty and the check fails.
    EXPECT_EQ(message.rfind("Processing history file " + U8(host::ProcessingHistoryFileFor(image)) + ": ", 0), 0u)
        << bad << ": " << message;
  }
  File::Remove(host::ProcessingHistoryFileFor(image));
  File::RemoveDirectory(dir);
}

} // namespace
} // namespace pcl
