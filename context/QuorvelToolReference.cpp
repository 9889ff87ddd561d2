// The catalogue of installed processes and scripts for the system message.
#include <algorithm>
#include <map>
#include <mutex>
#include <set>

#include <nlohmann/json.hpp>
#include <pcl/Console.h>
#include <pcl/Exception.h>
#include <pcl/MetaModule.h>
#include <pcl/PixInsightSettings.h>
#include <pcl/Process.h>
#include <QuorvelResources.h>

#include "context/QuorvelContext.h"
#include "context/QuorvelScriptText.h"

namespace pcl {

namespace {

constexpr size_type kToolReferenceCap = 24576;
const char16_t kTruncationMarker[] = u"[tool reference truncated]";
// Member of the scan reply that reports a failed scan (never a category: categories are arrays).
const char kScanErrorMember[] = "__scan_error__";

using ToolCatalogue = std::map<String, Array<String>>;

// Written on every build, whatever the debug switch says.
void LogToolDebug(const String& message) { Console().WriteLn("Quorvel[Tool]: " + message); }

bool IsBlockedProcessCategory(const IsoString& category) {
  static const std::set<IsoString> s_processBlocklist = {"Global", "Obsolete", "Scripting", "Development",
                                                         "Maintenance"};
  return s_processBlocklist.count(category) != 0;
}

void CollectProcesses(ToolCatalogue& catalogue) {
  for (const IsoString& category : Process::AllProcessCategories()) {
    if (IsBlockedProcessCategory(category)) continue;
    const Array<Process> processes = Process::ProcessesByCategory(category);
    if (processes.IsEmpty()) continue;
    Array<String>& ids = catalogue[String(category)];
    for (const Process& process : processes) ids.Add(String(process.Id()));
  }
}

// Runs the scan snippet and merges its categories. Returns false when the
// scan reported its own failure. Throws whatever evaluation or parsing throws.
bool MergeScannedScripts(const String& source, ToolCatalogue& catalogue) {
  const Variant value = Module->EvaluateScript(source, "JavaScript");
  if (!value.IsValid()) {
    LogToolDebug("Script execution returned invalid result");
    return true;
  }
  const String text = value.ToString().Trimmed();
  if (text.IsEmpty()) {
    LogToolDebug("Script returned empty JSON");
    return true;
  }
  const nlohmann::json reply = nlohmann::json::parse(text.ToStdString());
  if (!reply.is_object()) return true;
  const auto error = reply.find(kScanErrorMember);
  const bool scanFailed = error != reply.end() && error->is_string();
  LogToolDebug(String::Format("Script discovery found %u categories", unsigned(reply.size() - (scanFailed ? 1 : 0))));
  for (const auto& [key, ids] : reply.items()) {
    if (!ids.is_array()) continue;
    const String category = String::UTF8ToUTF16(key);
    Array<String>& list = catalogue[category];
    for (const auto& id : ids)
      if (id.is_string()) list.Add(String::UTF8ToUTF16(id.get_ref<const std::string&>()));
    LogToolDebug("  " + category + ": " + String::Number(uint64(ids.size())) + " scripts");
  }
  if (scanFailed)
    LogToolDebug("Script discovery failed during the folder scan: " + String::UTF8ToUTF16(error->get_ref<const std::string&>()));
  return !scanFailed;
}

// Adds the scripts found under the host's script folder to the catalogue.
// Returns "skipped" when the host names no base folder; "failed" when the
// scan could not be prepared or run, or reported a failure of its own (the
// scripts merged before that stay, so the list may be incomplete); else
// "attempted", also when no module can run the scan or it returned nothing.
String DiscoverScripts(ToolCatalogue& catalogue) {
  const String baseDirectory = PixInsightSettings::GlobalString("Application/BaseDirectory");
  if (baseDirectory.IsEmpty()) {
    LogToolDebug("Script discovery skipped: PixInsight base directory unavailable");
    return "skipped";
  }
  String folder = baseDirectory;
  if (!folder.EndsWith(u"/") && !folder.EndsWith(u"\\")) folder += u'/';
  folder += u"src/scripts";

  String source;
  try {
    LogToolDebug("Scanning scripts in: " + folder);
    if (Module == nullptr) {
      LogToolDebug("Module unavailable for script execution");
      return "attempted";
    }
    // The folder enters the script only as an escaped string literal.
    source = String::UTF8ToUTF16(resources::tool_catalogue_scan_js) + u"\n__qvl_scan_scripts(" +
             JavaScriptStringLiteral(folder.Replaced(u"\\", u"/")) + u");\n";
  } catch (...) {
    LogToolDebug("Script discovery failed; using process-only tool reference");
    return "failed";
  }

  try {
    return MergeScannedScripts(source, catalogue) ? "attempted" : "failed";
  } catch (...) {
    // The scripts merged before the failure stay; the status says the list may be incomplete.
    LogToolDebug("Script discovery failed (exception caught)");
    return "failed";
  }
}

void ComposeText(ToolCatalogue& catalogue, ToolReferenceResult& result) {
  String text = u"## Installed Tools\n\n";
  for (auto& [category, ids] : catalogue) {
    std::sort(ids.begin(), ids.end());
    String line = u"**" + category + u"**: ";
    for (size_type i = 0; i < ids.Length(); ++i) {
      if (i > 0) line += u", ";
      line += ids[i];
    }
    line += u'\n';
    result.toolCount += ids.Length();
    if (text.Length() + line.Length() > kToolReferenceCap) {
      if (text.EndsWith(u"\n")) text = text.Left(text.Length() - 1);
      const String marker(kTruncationMarker);
      if (text.Length() + marker.Length() + 1 <= kToolReferenceCap) text += u"\n" + marker;
      result.truncated = true;
      break;
    }
    text += line;
  }
  if (!result.truncated && text.EndsWith(u"\n")) text = text.Left(text.Length() - 1);
  result.text = text;
  result.categoryCount = catalogue.size();
  result.byteCount = text.Length();
}

} // namespace

ToolReferenceResult QuorvelContext::BuildToolReferenceDetailed() {
  ToolReferenceResult result;
  try {
    ToolCatalogue catalogue;
    CollectProcesses(catalogue);
    result.scriptDiscoveryStatus = DiscoverScripts(catalogue);
    if (catalogue.empty()) return result;
    ComposeText(catalogue, result);
    LogToolDebug(String::Format("Tool reference: %llu categories, %llu total tools",
                                (unsigned long long)result.categoryCount, (unsigned long long)result.toolCount));
    if (result.truncated)
      LogToolDebug(String::Format("Tool reference truncated to %llu bytes", (unsigned long long)kToolReferenceCap));
    return result;
  } catch (...) {
    ToolReferenceResult failed;
    failed.scriptDiscoveryStatus = "failed";
    try {
      LogToolDebug("BuildToolReference failed (exception caught)");
    } catch (...) {
      // the console itself failed; the status tells the caller
    }
    return failed;
  }
}

String QuorvelContext::BuildToolReference() { return BuildToolReferenceDetailed().text; }

} // namespace pcl
