// Page actions: the UI poll asks the page for its pending action; the answer
// arrives through the WebView's script-result event and is carried out here.
//
// A tool link comes from model output, which text hidden in an image's
// metadata can steer, so a link only ever opens an installed process or runs
// a script file from inside the two script folders, and the console names
// the file that runs.
#include "interface/QuorvelPageActions.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include <pcl/Console.h>
#include <pcl/Exception.h>
#include <pcl/File.h>
#include <pcl/FileFind.h>
#include <pcl/PixInsightSettings.h>
#include <pcl/Process.h>

#include "interface/QuorvelFormatting.h"
#include "interface/QuorvelGUIData.h"
#include "interface/QuorvelInterface.h"
#include "module/QuorvelSettings.h"

namespace pcl {

namespace {

using nlohmann::json;

void DebugLine(const String& text) {
  if (QuorvelIsDebugEnabled()) Console().WriteLn("[Quorvel/ui] " + text);
}

// True when it found the script (whatever `found` held before).
bool FindScriptAtDepth(String& found, const String& name, const Array<String>& folders, int depth) {
  const String wanted = name.CaseFolded();
  for (const String& folder : folders) {
    if (!File::DirectoryExists(folder)) continue;
    Array<String> scripts;
    Array<String> subfolders;
    FileFind find;
    FindFileInfo entry;
    if (find.Begin(folder + "/*"))
      while (find.NextItem(entry)) {
        if (entry.isSymbolicLink) continue;
        if (entry.isFile && entry.name.EndsWith(".js"))
          scripts.Add(entry.name);
        else if (entry.isDirectory && entry.name != "." && entry.name != "..")
          subfolders.Add(folder + "/" + entry.name);
      }
    find.End();
    // The file system's listing order differs between machines; sorting makes
    // the choice between two matching scripts the same everywhere.
    scripts.Sort();
    subfolders.Sort();
    for (const String& script : scripts)
      if (File::ExtractName(script).CaseFolded() == wanted) {
        found = folder + "/" + script;
        return true;
      }
    if (depth < QuorvelScriptSearchMaxDepth && FindScriptAtDepth(found, name, subfolders, depth + 1)) return true;
  }
  return false;
}

// Opens the interface of the installed process `id`. Returns true when it
// opened; false when the host has no such process or its interface did not
// open, which the console reports.
bool LaunchProcess(const String& id) {
  bool resolved = false;
  try {
    // The id passed the tool-link rule (ASCII only), so the 8-bit id is exact.
    Process process(id.ToIsoString());
    resolved = true;
    if (process.Launch()) {
      DebugLine("Launched process: " + id);
      return true;
    }
  } catch (...) {
  }
  if (resolved)
    Console().WriteLn("Quorvel: Failed to open process: " + id);
  else
    DebugLine("Not a process, searching for script: " + id);
  return false;
}

// Finds and runs the script of a tool link; false when none ran.
bool RunScriptForToolLink(const String& id) {
  try {
    const String name = QuorvelScriptNameForToolLink(id);
    String path;
    for (const String& folder : QuorvelScriptFolders()) {
      if (!File::DirectoryExists(folder)) continue;
      FindScriptRecursive(path, name, Array<String>{folder});
      if (!path.IsEmpty()) break;
    }
    if (path.IsEmpty()) {
      DebugLine("Script not found: " + id);
      return false;
    }
    Console().WriteLn("Quorvel: Executing script: " + path);
    Console().ExecuteScript(path);
    return true;
  } catch (const Exception& e) {
    Console().WriteLn("Quorvel: Script execution failed: " + e.Message());
  } catch (...) {
  }
  return false;
}

void LaunchToolLink(const String& id) {
  if (!QuorvelFormatting::IsValidProcessTarget(id)) {
    // Not a link the page could have written; its text is not echoed, since
    // console lines interpret host tags.
    Console().WriteLn("Quorvel: Failed to launch process or script: invalid id");
    return;
  }
  if (LaunchProcess(id) || RunScriptForToolLink(id)) return;
  Console().WriteLn("Quorvel: Failed to launch process or script: " + id);
}

String JsonText(const json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? String::UTF8ToUTF16(it->get_ref<const std::string&>()).Trimmed()
                                               : String();
}

} // namespace

bool QuorvelTryParseUInt32(const String& text, uint32& value) {
  const String digits = text.Trimmed();
  if (digits.IsEmpty()) return false;
  uint64 accumulated = 0;
  for (char16_t c : digits) {
    if (c < u'0' || c > u'9') return false;
    accumulated = accumulated * 10 + uint64(c - u'0');
    if (accumulated > 4294967295ull) return false;
  }
  value = uint32(accumulated);
  return true;
}

void FindScriptRecursive(String& found, const String& name, const Array<String>& folders) {
  FindScriptAtDepth(found, name, folders, 0);
}

Array<String> QuorvelScriptFolders() {
  const String home = PixInsightSettings::GlobalString("Application/HomeDirectory");
  return Array<String>{home.IsEmpty() ? String("/opt/PixInsight/src/scripts") : home + "/src/scripts",
                       File::HomeDirectory() + "/PixInsight/src/scripts"};
}

String QuorvelScriptNameForToolLink(const String& id) {
  static const char* const aliases[][2] = {
      {"WeightedBatchPreprocessing", "WBPP"},  {"FastBatchPreprocessing", "FBPP"},
      {"BatchCMYGDeBayer", "CMYGBatchDeBayer"}, {"AutoLinearFit", "autoLinearFitAndCombine"},
      {"SimpleStretch", "stretch"},             {"BlindSolver", "BlindSolver2000"},
      {"ObjectSNR", "CelestialSNR"},            {"AstroDepth", "SupernovaHunter"},
  };
  for (const auto& alias : aliases)
    if (id == alias[0]) return alias[1];
  return id;
}

String QuorvelPendingActionRequestScript(uint32 request, uint32 generation) {
  return String::Format("JSON.stringify({qvlPageActionRequest:%u,generation:%u,action:"
                        "(window.__qvlTranscriptGeneration===%u?window.__qvlTakePendingAction():\"\")})",
                        request, generation, generation);
}

void QuorvelInterface::RequestPendingPageAction() {
  if (GUI == nullptr || transcriptGeneration == 0 || transcriptReadyGeneration != transcriptGeneration) return;
  const uint32 request = ++pageActionRequestSerial;
  WebView& view = GUI->Transcript_WebView;
  view.OnScriptResultAvailable((WebView::result_event_handler)&QuorvelInterface::e_ScriptResult, *this);
  try {
    view.EvaluateScript(QuorvelPendingActionRequestScript(request, transcriptGeneration), "JavaScript");
  } catch (...) {
    // The page took nothing; the next tick asks again.
  }
}

void QuorvelInterface::e_ScriptResult(WebView& sender, const Variant& result) {
  // Results of the window's other page scripts arrive here too while the hook
  // is set. Only an answer to a page-action request counts, each once, and
  // the hook stays until the answer to the latest request has come, so a
  // foreign result can neither be taken for an action nor make the page's
  // answer (and with it the user's click) go unheard.
  try {
    if (!result.IsString()) return;
    const json answer = json::parse(result.ToString().ToUTF8().Std(), nullptr, false);
    if (!answer.is_object()) return;
    const auto request = answer.find("qvlPageActionRequest");
    const auto generation = answer.find("generation");
    const auto action = answer.find("action");
    if (request == answer.end() || !request->is_number_unsigned() || generation == answer.end() ||
        !generation->is_number_unsigned() || action == answer.end() || !action->is_string())
      return;
    const uint64 number = request->get<uint64>();
    if (number <= pageActionHandledSerial || number > pageActionRequestSerial) return;
    pageActionHandledSerial = uint32(number);
    if (number == pageActionRequestSerial) sender.ClearScriptResultHandler();
    // The answer may come from a document that a rebuild has since replaced:
    // entry and attachment ids outlive rebuilds, so the click still counts.

    const String text = String::UTF8ToUTF16(action->get_ref<const std::string&>());
    if (text.IsEmpty() || text == "null" || text == "undefined") return;
    const json parsed = json::parse(text.ToUTF8().Std(), nullptr, false);
    if (!parsed.is_object()) return;
    const String type = JsonText(parsed, "type");
    const String id = JsonText(parsed, "id");

    uint32 value = 0;
    if (type == "delete-draft-attachment") {
      if (QuorvelTryParseUInt32(id, value)) DeleteDraftAttachment(value);
    } else if (type == "edit-turn") {
      if (QuorvelTryParseUInt32(id, value)) EditMessage(value);
    } else if (type == "launch-process") {
      if (!id.IsEmpty()) LaunchToolLink(id);
    }
  } catch (...) {
    // An event handler must not let anything reach the host's event loop.
  }
}

} // namespace pcl
