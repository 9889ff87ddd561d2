// The conversation as one Markdown file: built from the conversation model
// (not from the page), written by the Export Chat button and, as "chat.md",
// into the debug bundle. GUI thread.
#include <pcl/Exception.h>
#include <pcl/File.h>
#include <pcl/FileDialog.h>
#include <pcl/Label.h>
#include <pcl/PixInsightSettings.h>

#include "interface/QuorvelExportRedaction.h"
#include "interface/QuorvelGUIData.h"
#include "interface/QuorvelInterface.h"
#include "interface/QuorvelUILog.h"
#include "module/QuorvelReplaceFile.h"

namespace pcl {

namespace {

// Maps transcript roles to section headings. Any other role, including an empty one, becomes
// "System".
String HeadingTitle(const String& role) {
  if (role == String("user")) return "User";
  if (role == String("korrin")) return "Korrin";
  if (role == String("korrin:error")) return "Korrin Error";
  return "System";
}

// Flattens an attachment into an export row. The label is trimmed and, when blank, replaced by a
// default that depends on the source. Every source other than a screenshot is reported as "view".
QuorvelInterface::AttachmentForTests ExportRow(const QuorvelInterface::ChatAttachment& a) {
  const bool screenshot = a.sourceKind == QuorvelInterface::Screenshot;
  QuorvelInterface::AttachmentForTests row;
  row.id = a.id;
  row.label = a.label.Trimmed();
  if (row.label.IsEmpty()) row.label = screenshot ? "Screenshot" : "Attached image";
  row.kind = screenshot ? "screenshot" : "view";
  row.contentHash = a.attachment.contentHash;
  return row;
}

} // namespace

String QuorvelInterface::BuildChatMarkdownForTests(const std::vector<TranscriptEntryForTests>& rows) {
  String md = "# Quorvel Chat Transcript\n\n";
  for (size_type i = 0; i < rows.size(); ++i) {
    const TranscriptEntryForTests& row = rows[i];
    md += "## " + HeadingTitle(row.role) + "\n\n";
    for (const AttachmentForTests& a : row.attachments) {
      md += "- Attachment (" + a.kind + "): " + a.label;
      // A zero hash is treated as absent and nothing is printed. Otherwise the hash is printed in
      // uppercase hex, so 255 gives " [hash=FF]".
      if (a.contentHash != 0) md += String::Format(" [hash=%llX]", static_cast<unsigned long long>(a.contentHash));
      md += "\n";
    }
    // A blank line separates the attachment list from the message text only when both are present.
    if (!row.attachments.empty() && !row.text.IsEmpty()) md += "\n";
    md += row.text;
    md += "\n\n";
    // Rules go between entries, not after the last one. An empty transcript yields just the title
    // and a blank line.
    if (i + 1 < rows.size()) md += "---\n\n";
  }
  return md;
}

// Converts the live transcript into the same row type the tests use, so the exported file and the
// tested output come from one builder.
String QuorvelInterface::BuildChatMarkdown() const {
  std::vector<TranscriptEntryForTests> rows;
  rows.reserve(transcript.size());
  for (const TranscriptEntry& entry : transcript) {
    TranscriptEntryForTests row;
    row.id = entry.id;
    row.role = entry.role;
    row.text = entry.text;
    row.counted = entry.counted;
    for (const ChatAttachment& a : entry.attachments) row.attachments.push_back(ExportRow(a));
    rows.push_back(std::move(row));
  }
  return BuildChatMarkdownForTests(rows);
}

void QuorvelInterface::e_ExportChat(Button& /*sender*/, bool /*checked*/) {
  // With no window or an empty transcript, the button does nothing and shows no message.
  if (GUI == nullptr || transcript.empty()) return;

  SaveFileDialog dialog;
  dialog.SetCaption("Quorvel - Export Chat");
  dialog.AddFilter(FileFilter("Markdown files", StringList(std::vector<String>{".md"})));
  dialog.AddFilter(FileFilter("Text files", StringList(std::vector<String>{".txt"})));
  dialog.SetInitialPath(PixInsightSettings::GlobalString("Application/ConfigDirectory"));
  dialog.EnableOverwritePrompt();
  if (!dialog.Execute()) return;
  const String path = dialog.FileName();
  // A cancelled dialog or an empty file name ends here without any status text.
  if (path.IsEmpty()) return;

  try {
    // The user's document, with the permissions of one: through a temporary
    // file and a rename, so a failed write leaves an earlier file of that
    // name as it was.
    QuorvelReplaceFile(path, QuorvelWindowRedactor(*this).Apply(BuildChatMarkdown()).ToUTF8(),
                       QuorvelUserDocumentMode());
    // The status line shows only the file name and extension, not the full path.
    GUI->Status_Label.SetText("Chat exported to " + File::ExtractNameAndExtension(path));
  } catch (const Error& e) {
    const String text = "Chat export failed: " + e.Message();
    GUI->Status_Label.SetText(text);
    UILog(text);
  }
}

} // namespace pcl
