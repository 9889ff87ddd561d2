/*
 * Runs a JavaScript snippet in the host to read one view's processing history as JSON, then turns
 * the reply into numbered "history.*" lines. CollectProcessingHistory guards the thread and turns
 * every exception into a line. CollectFromScript checks the target, the user preference and the
 * module, evaluates the script, validates the JSON, normalises the entries through the preview
 * code and resolves the lineage. The preference lives in file-level globals, read from the
 * settings at most once and only if no setter has marked them loaded first. All state is meant for
 * the GUI thread only.
 */
#include "context/QuorvelHistoryCollector.h"

#include <algorithm>
#include <exception>

#include <nlohmann/json.hpp>
#include <pcl/Console.h>
#include <pcl/Exception.h>
#include <pcl/ImageWindow.h>
#include <pcl/MetaModule.h>
#include <pcl/Settings.h>
#include <pcl/Thread.h>
#include <pcl/View.h>
#include <QuorvelResources.h>

#include "context/QuorvelContext.h"
#include "context/QuorvelHistoryPreview.h"
#include "context/QuorvelPrivacy.h"
#include "context/QuorvelScriptText.h"
#include "module/QuorvelSettings.h"

namespace pcl {

namespace {

// History preference (GUI thread only).
bool g_historySnapshotEnabled = false;
// Clamped by ValidateHistoryMaxItems whenever it is set; CollectFromScript caps it again at 20 for
// each evaluation.
uint32 g_historyMaxItems = 10;
// Once true, LoadHistoryPreferenceOnce leaves both values alone, so a setter called before the
// first collection wins over the stored settings.
bool g_historyPreferenceLoaded = false;

// Passed as the second argument of the snippet's snapshot call.
constexpr int kSnippetMaxChars = 4096;
// Limit on the summed length of all source_preview lines of one snapshot; the entry that reaches
// it is still written in full.
constexpr size_type kSourcePreviewCap = 32768;

// Result of ResolveLineage; origin records where the process came from: "initial_processing",
// "visible_history" or "none".
struct HistoryLineageResolution {
  String process;
  String sourceIds;
  String sourceSummary;
  String origin;
};

// Writes prefixed console lines only when debug output was enabled at construction; the flag is
// read once per collection.
class HistoryDebug {
public:
  HistoryDebug() : enabled_(QuorvelIsDebugEnabled()) {}
  void Line(const String& text) const {
    if (enabled_) Console().WriteLn("[Quorvel/history] " + text);
  }

private:
  bool enabled_;
};

// A missing setting falls back to disabled and 10 items; a negative stored count is raised to 0
// before ValidateHistoryMaxItems sees it.
void LoadHistoryPreferenceOnce() {
  if (g_historyPreferenceLoaded) return;
  bool enabled = false;
  if (!Settings::Read("Quorvel/includeHistorySnapshot", enabled)) enabled = false;
  int32 maxItems = 10;
  if (!Settings::Read("Quorvel/historyMaxItems", maxItems)) maxItems = 10;
  g_historySnapshotEnabled = enabled;
  g_historyMaxItems = ValidateHistoryMaxItems(uint32(std::max(maxItems, int32(0))));
  g_historyPreferenceLoaded = true;
}

// The evaluated source: the snippet, then a guarded call of it. The view id
// enters only as an escaped string literal.
String HistoryScriptSource(uint32 maxItems, const IsoString& viewId) {
  // The view id goes through JavaScriptStringLiteral, so it stays a string argument; an exception
  // inside the snippet is caught in the script and returned as a JSON object with an error member,
  // which CollectFromScript reports.
  return String::UTF8ToUTF16(resources::history_snapshot_js) +
         u"\n(function () {\n  try {\n    return __qvl_history_snapshot(" +
         String::Format("%u, %d, ", unsigned(maxItems), kSnippetMaxChars) + JavaScriptStringLiteral(String(viewId)) +
         u");\n  } catch (e) {\n    return JSON.stringify({ error: String(e) });\n  }\n})();\n";
}

// Empty for a non-object or a missing key; otherwise the member converted by JsonStringToString.
String MemberText(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return String();
  const auto it = object.find(key);
  return it == object.end() ? String() : QuorvelPrivacy::JsonStringToString(*it);
}

// Names from the host script are process ids, except that a script run
// without one is named by its file path: such a name is reduced to the file
// name, which is all a snapshot line may show of a path.
String HistoryEntryName(const String& text) {
  // The name is sanitised first; one with neither a slash nor a backslash is returned as is,
  // otherwise its file name is extracted and sanitised again, and if nothing survives the literal
  // "<path>" stands in.
  const String name = QuorvelPrivacy::SanitizeHistoryPreview(text);
  if (!name.Has(u'/') && !name.Has(u'\\')) return name;
  const String file = QuorvelPrivacy::SanitizeHistoryPreview(QuorvelPrivacy::ExtractFileName(name));
  return file.IsEmpty() ? String(u"<path>") : file;
}

// Compared case-folded, so "PixelMath" and "pixelmath" both match; these are the only processes
// ResolveLineage treats as combining images.
bool IsCombinationProcess(const String& name) {
  const String folded = name.CaseFolded();
  return folded == u"channelcombination" || folded == u"lrgbcombination" || folded == u"pixelmath";
}

// Order of preference: the creating process, when it is a combination and its source yields source
// ids; else the first combination met scanning the entries from last to first; else the creating
// process without ids; else origin "none". Example: created by PixelMath with no source, and a
// ChannelCombination entry in the history, gives that entry with origin "visible_history".
HistoryLineageResolution ResolveLineage(const String& createdByProcess, const String& createdBySource,
                                        const Array<NormalizedHistoryEntry>& entries, int maxPreviewChars) {
  HistoryLineageResolution a;
  const bool haveA = IsCombinationProcess(createdByProcess);
  if (haveA) {
    a.process = createdByProcess;
    a.origin = "initial_processing";
    if (!createdBySource.IsEmpty()) {
      const HistoryPreviewResult preview = BuildHistoryPreview(createdByProcess, createdBySource, maxPreviewChars);
      a.sourceIds = preview.sourceIds;
      a.sourceSummary = preview.sourceSummary;
    }
    // Without ids the creating process is kept only as a fallback, so any combination entry of the
    // history takes precedence, even one without ids.
    if (!a.sourceIds.IsEmpty()) return a;
  }
  for (auto it = entries.rbegin(); it != entries.rend(); ++it)
    if (IsCombinationProcess(it->name))
      return HistoryLineageResolution{it->name, it->preview.sourceIds, it->preview.sourceSummary, "visible_history"};
  if (haveA) return a;
  return HistoryLineageResolution{String(), String(), String(), "none"};
}

// Each early exit writes an error or notice line (with history.count 0 when the target or the
// preference fails) and leaves the three outputs untouched; they are written only after the reply
// passes the items-array check.
void CollectFromScript(ContextBuilder& builder, const IsoString& viewId, int maxPreviewChars, bool emitViewId,
                       Array<String>* processNamesOut, Array<String>* identifiersOut, String* createdByProcessOut,
                       const HistoryDebug& debug) {
  // An empty id means the active window; a named id may match either a view or a window.
  if (viewId.IsEmpty()) {
    if (ImageWindow::ActiveWindow().IsNull()) {
      builder.Emit("history.count", 0);
      builder.Emit("history.notice", "No active window.");
      return;
    }
  } else if (View::ViewById(viewId).IsNull() && ImageWindow::WindowById(viewId).IsNull()) {
    builder.Emit("history.count", 0);
    builder.Emit("history.error", "Target view not found.");
    if (emitViewId) builder.Emit("history.view_id", viewId);
    return;
  }

  // Loaded after the target check, so a missing target is reported before the settings store is
  // touched.
  LoadHistoryPreferenceOnce();
  if (!g_historySnapshotEnabled) {
    builder.Emit("history.count", 0);
    builder.Emit("history.error", "History snapshot disabled by the user.");
    return;
  }
  // Module is the global PCL module pointer; without it no script can be evaluated.
  if (Module == nullptr) {
    debug.Line("Module unavailable for script execution.");
    builder.Emit("history.error", "Module unavailable for script execution.");
    return;
  }

  // At most 20 items per snapshot, whatever the stored preference says.
  const uint32 maxItems = std::min<uint32>(g_historyMaxItems, 20);
  Variant result;
  try {
    result = Module->EvaluateScript(HistoryScriptSource(maxItems, viewId), "JavaScript");
  } catch (const Exception& e) {
    debug.Line("Script error: " + e.Message());
    builder.Emit("history.error", e.Message());
    return;
  } catch (...) {
    debug.Line("History script execution failed.");
    builder.Emit("history.error", "History script execution failed.");
    return;
  }

  if (!result.IsValid()) {
    debug.Line("History script returned invalid result.");
    builder.Emit("history.error", "History script returned no data.");
    return;
  }
  String text;
  try {
    // The conversion is guarded so a failing ToString becomes an error line instead of leaving the
    // collector.
    text = result.ToString().Trimmed();
  } catch (...) {
    debug.Line("Unable to interpret history script result.");
    builder.Emit("history.error", "Unable to interpret history script result.");
    return;
  }
  // Only the first 500 characters of the reply reach the debug console.
  debug.Line("Raw JSON response: " + text.Left(500));
  if (text.IsEmpty()) {
    debug.Line("History script returned empty payload.");
    builder.Emit("history.error", "History script returned empty payload.");
    return;
  }

  nlohmann::json reply;
  try {
    reply = nlohmann::json::parse(text.ToStdString());
  } catch (const std::exception& e) {
    const String message = "History JSON parse error: " + String::UTF8ToUTF16(e.what());
    debug.Line(message);
    builder.Emit("history.error", message);
    return;
  }
  // An error member that converts to an empty string is ignored and the reply goes on to the items
  // check.
  if (reply.is_object() && reply.contains("error")) {
    const String error = QuorvelPrivacy::JsonStringToString(reply["error"]);
    debug.Line("Script returned error field: '" + error + "'");
    if (!error.IsEmpty()) {
      debug.Line("Script reported error: " + error);
      builder.Emit("history.error", error);
      return;
    }
  }
  if (!reply.is_object() || !reply.contains("items") || !reply["items"].is_array()) {
    debug.Line("History payload missing items array.");
    builder.Emit("history.error", "History payload missing items array.");
    return;
  }
  const nlohmann::json& items = reply["items"];
  debug.Line(String::Format("Successfully parsed history JSON with %d items", int(items.size())));

  // The count arrives as a JSON number and is truncated to int.
  const auto initialCount = reply.find("initialProcessingCount");
  if (initialCount != reply.end() && initialCount->is_number())
    builder.Emit("history.initial_processing_count", int(initialCount->get<double>()));
  // Only a boolean true writes the line; the preview loop below may write history.truncated again
  // when the size cap is hit.
  const auto truncated = reply.find("truncated");
  if (truncated != reply.end() && truncated->is_boolean() && truncated->get<bool>())
    builder.Emit("history.truncated", true);
  if (emitViewId && !viewId.IsEmpty()) builder.Emit("history.view_id", viewId);
  // The reply's creating process is stored now but is replaced by the lineage process below
  // whenever ResolveLineage finds one.
  const String createdByProcess = HistoryEntryName(MemberText(reply, "createdByProcess"));
  if (!createdByProcess.IsEmpty()) *createdByProcessOut = createdByProcess;
  const String createdBySource = MemberText(reply, "createdBySource");

  // Type and name are sanitised here, while the source stays unredacted; BuildHistoryPreview
  // redacts it before building any preview text.
  Array<RawHistoryEntry> raw;
  for (const nlohmann::json& item : items)
    raw.Add(RawHistoryEntry{QuorvelPrivacy::SanitizeHistoryPreview(MemberText(item, "type")),
                            HistoryEntryName(MemberText(item, "name")),
                            MemberText(item, "source")});
  Array<String> names, identifiers;
  // Consecutive identical entries are merged with a repeat count, so history.count can be lower
  // than the number of items, while names and identifiers still hold one element for each item
  // that has one.
  const Array<NormalizedHistoryEntry> entries = NormalizeHistoryEntries(raw, maxPreviewChars, &names, &identifiers);

  const HistoryLineageResolution lineage =
      ResolveLineage(createdByProcess, createdBySource, entries, maxPreviewChars);
  if (!lineage.process.IsEmpty()) {
    builder.Emit("history.created_by_process", lineage.process);
    *createdByProcessOut = lineage.process;
  }
  if (!lineage.sourceIds.IsEmpty()) builder.Emit("history.created_by_source_ids", lineage.sourceIds);
  if (!lineage.sourceSummary.IsEmpty()) builder.Emit("history.created_by_source_summary", lineage.sourceSummary);

  builder.Emit("history.count", int(entries.Length()));
  size_type previewTotal = 0;
  for (size_type n = 0; n < entries.Length(); ++n) {
    const NormalizedHistoryEntry& entry = entries[n];
    // The index counts merged entries, giving keys such as history.0.type and history.1.name.
    const IsoString prefix = IsoString::Format("history.%u.", unsigned(n));
    builder.Emit(prefix + "type", entry.type);
    if (!entry.name.IsEmpty()) builder.Emit(prefix + "name", entry.name);
    if (entry.repeatCount > 1) builder.Emit(prefix + "repeat_count", int(entry.repeatCount));
    const HistoryPreviewResult& p = entry.preview;
    // An entry without a source preview gets only type, name and repeat count and adds nothing to
    // the size total.
    if (p.sourcePreview.IsEmpty()) continue;
    builder.Emit(prefix + "source_preview", p.sourcePreview);
    builder.Emit(prefix + "preview_kind", p.previewKind);
    if (p.previewTruncated) builder.Emit(prefix + "preview_truncated", true);
    if (p.rawSourceTruncated) builder.Emit(prefix + "raw_source_truncated", true);
    if (!p.summary.IsEmpty()) builder.Emit(prefix + "summary", p.summary);
    if (!p.aiFile.IsEmpty()) builder.Emit(prefix + "ai_file", p.aiFile);
    previewTotal += p.sourcePreview.Length();
    // Checked after writing, so the entry that crosses the cap is complete: with the 32768 cap,
    // three 12000-character previews all appear and the loop stops after the third (36000).
    if (previewTotal >= kSourcePreviewCap) {
      builder.Emit("history.notice", "History truncated (size cap reached).");
      builder.Emit("history.truncated", true);
      break;
    }
  }

  *processNamesOut = names;
  *identifiersOut = identifiers;

  // Debug only: the count is of raw items, not merged entries, and bytes is the summed preview
  // length of the entries written.
  String joinedNames;
  for (size_type i = 0; i < names.Length(); ++i) joinedNames += (i > 0 ? u", " : u"") + names[i];
  debug.Line(String::Format("count=%u bytes=%u names=", unsigned(items.size()), unsigned(previewTotal)) +
             (joinedNames.IsEmpty() ? String("n/a") : joinedNames));
  debug.Line("lineage origin=" + (lineage.origin.IsEmpty() ? String("none") : lineage.origin) +
             " process=" + (lineage.process.IsEmpty() ? String("n/a") : lineage.process) +
             " ids=" + (lineage.sourceIds.IsEmpty() ? String("n/a") : lineage.sourceIds));
}

} // namespace

// Marks the preference loaded, so a later collection does not overwrite it from the stored
// settings.
void QuorvelContext::SetHistorySnapshotEnabled(bool enabled) {
  g_historySnapshotEnabled = enabled;
  g_historyPreferenceLoaded = true;
}

// Validated the same way as the stored value; marking the preference loaded means the settings are
// not read afterwards.
void QuorvelContext::SetHistorySnapshotMaxItems(uint32 maxItems) {
  g_historyMaxItems = ValidateHistoryMaxItems(maxItems);
  g_historyPreferenceLoaded = true;
}

// Returns at once off the root thread, before any host call.
void CollectProcessingHistory(ContextBuilder& builder, const IsoString& viewId, int maxPreviewChars, bool emitViewId,
                              Array<String>* processNamesOut, Array<String>* identifiersOut,
                              String* createdByProcessOut) {
  if (!Thread::IsRootThread()) {
    builder.Emit("history.notice", "Skipped (background thread)");
    return;
  }
  // Built once per collection and shared, so every debug line of a snapshot follows the same
  // enabled flag.
  const HistoryDebug debug;
  // The collector never fails a snapshot: a host error outside the script
  // evaluation (a window lookup, the settings store) becomes an error line too.
  try {
    CollectFromScript(builder, viewId, maxPreviewChars, emitViewId, processNamesOut, identifiersOut,
                      createdByProcessOut, debug);
  } catch (const Exception& e) {
    builder.Emit("history.error", e.Message());
  } catch (const std::exception& e) {
    builder.Emit("history.error", String::UTF8ToUTF16(e.what()));
  } catch (...) {
    builder.Emit("history.error", "History collection failed.");
  }
}

} // namespace pcl
