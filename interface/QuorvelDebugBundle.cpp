// The debug-bundle export: one folder that documents the last chat turn,
// started by the Debug Bundle button. It reads only what the window holds,
// except for a fresh context snapshot when the window holds none. GUI thread.
#include <pcl/Exception.h>
#include <pcl/File.h>
#include <pcl/FileDialog.h>
#include <pcl/Label.h>
#include <pcl/PixInsightSettings.h>

#include "interface/QuorvelDebugBundleFiles.h"
#include "interface/QuorvelExportRedaction.h"
#include "interface/QuorvelGUIData.h"
#include "interface/QuorvelInterface.h"
#include "interface/QuorvelUILog.h"
#include "module/QuorvelConfigDirectory.h"

namespace pcl {

namespace {

bool HasTurnMaterial(const QuorvelInterface::LastTurnExport& t) {
  for (const String* text : {&t.preparedContext, &t.rawContext, &t.requestMetaJson, &t.requestJson, &t.responseJson,
                             &t.responseMetaJson, &t.streamingJson, &t.assistantText, &t.errorText, &t.noticeText})
    if (!text->IsEmpty()) return true;
  return false;
}

// The last turn's context texts, else those of the block last applied to the
// window, else a fresh capture; a failed capture leaves what was found.
void ChooseContextTexts(const QuorvelInterface& w, String& prepared, String& raw) {
  const QuorvelInterface::LastTurnExport& t = w.lastTurnExport;
  prepared = t.preparedContext.IsEmpty() ? w.currentContextText : t.preparedContext;
  raw = t.rawContext.IsEmpty() ? w.currentRawContextText : t.rawContext;
  if (!raw.IsEmpty() || !t.preparedContext.IsEmpty()) return;
  try {
    QuorvelPreparedContextBlock block;
    if (w.workspaceModeEnabled) {
      int buildMs = 0;
      const String signature = w.BuildWorkspaceContextSignature(&buildMs);
      block = w.BuildPreparedWorkspaceContext(signature, true, buildMs);
    } else {
      block = w.BuildPreparedFlatContext(w.contextPinned && !w.pinnedViewId.IsEmpty() ? w.pinnedViewId
                                                                                      : w.lastActiveViewId);
    }
    prepared = block.preparedText;
    raw = block.rawText;
  } catch (...) {
    // The bundle is still worth having without a context.
  }
}

DebugBundleSources CollectSources(const QuorvelInterface& w, const String& prepared, const String& raw) {
  const QuorvelExportRedactor redactor = QuorvelWindowRedactor(w);
  DebugBundleSources s;
  s.chatPresent = !w.transcript.empty();
  if (s.chatPresent) s.chatMarkdown = redactor.Apply(w.BuildChatMarkdown());
  s.preparedContext = redactor.Apply(prepared);
  s.rawContext = redactor.Apply(raw);
  s.turn = w.lastTurnExport;
  QuorvelInterface::LastTurnExport& t = s.turn;
  for (String* text : {&t.prompt, &t.requestMetaJson, &t.requestJson, &t.responseJson, &t.responseMetaJson,
                       &t.streamingJson, &t.assistantText, &t.errorText, &t.noticeText})
    *text = redactor.Apply(*text);
  s.uiLogLines = redactor.Apply(w.uiLogLines);
  s.workerLogLines = redactor.Apply(w.workerLogLines);
  s.settings = w.settings;
  return s;
}

// The folder for the chosen path; a plain file in its place sends the bundle
// to a new sibling named after it.
String BundleFolder(const String& chosenPath, const String& contextText) {
  const String folder = DebugBundleFolderPath(chosenPath, contextText);
  if (!File::Exists(folder)) return folder;
  const String sibling = File::UniqueFileName(File::ExtractDirectory(folder), 6, File::ExtractName(folder) + "-");
  return sibling.IsEmpty() ? folder : sibling;
}

bool Writes(const std::vector<DebugBundleFile>& files, const String& name) {
  for (const DebugBundleFile& f : files)
    if (f.name == name) return true;
  return false;
}

// A reused folder keeps no file of an earlier export that this one does not
// rewrite, so the manifest always describes the files beside it. The old
// manifest goes first: should the export fail halfway, no manifest claims
// files that were not rewritten. Files of other names stay.
void RemoveEarlierBundleFiles(const String& folder, const std::vector<DebugBundleFile>& files) {
  const String manifest = folder + "/manifest.json";
  if (File::Exists(manifest)) File::Remove(manifest);
  for (const String& path : File::Find(folder)) {
    const String name = File::ExtractNameAndExtension(path);
    if (IsDebugBundleFileName(name) && !Writes(files, name)) File::Remove(path);
  }
  for (const String& path : File::Find(folder + "/attachments", "attachment_*.jpg")) {
    const String name = "attachments/" + File::ExtractNameAndExtension(path);
    if (IsDebugBundleFileName(name) && !Writes(files, name)) File::Remove(path);
  }
}

} // namespace

void QuorvelInterface::e_ExportDebugBundle(Button& /*sender*/, bool /*checked*/) {
  if (GUI == nullptr || (transcript.empty() && !HasTurnMaterial(lastTurnExport))) return;

  SaveFileDialog dialog;
  dialog.SetCaption("Quorvel - Export Debug Bundle");
  dialog.AddFilter(FileFilter("Quorvel debug bundle", StringList(std::vector<String>{".quorvel-debug"})));
  dialog.SetInitialPath(PixInsightSettings::GlobalString("Application/ConfigDirectory"));
  dialog.EnableOverwritePrompt();
  if (!dialog.Execute()) return;
  const String chosen = dialog.FileName();
  if (chosen.IsEmpty()) return;

  String prepared, raw;
  ChooseContextTexts(*this, prepared, raw);
  const String folder = BundleFolder(chosen, prepared.IsEmpty() ? raw : prepared);

  try {
    // Everything is built before the first file is touched.
    const std::vector<DebugBundleFile> files = BuildDebugBundleFiles(CollectSources(*this, prepared, raw));
    // Owner-only like the files in it, whatever the umask.
    File::CreateDirectoryWithPermissions(folder, 0700);
    File::CreateDirectoryWithPermissions(folder + "/attachments", 0700);
    RemoveEarlierBundleFiles(folder, files);
    // Each file through a temporary file and a rename: a failure leaves the
    // earlier file of that name as it was.
    for (const DebugBundleFile& file : files) QuorvelWriteConfigFile(folder + "/" + file.name, file.bytes);
    GUI->Status_Label.SetText("Debug bundle exported to " + File::ExtractNameAndExtension(folder));
    UILog("Debug bundle exported: " + folder);
  } catch (const Error& e) {
    const String text = "Debug bundle export failed: " + e.Message();
    GUI->Status_Label.SetText(text);
    UILog(text);
  }
}

} // namespace pcl
