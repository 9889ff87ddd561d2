/*
 * Renders the transcript model as one complete HTML page for the web view. Each entry becomes a
 * message block with an avatar, a role header and a body. Finished entries show attachment cards
 * and markdown text; the in-flight entry shows a streaming block.
 * RebuildTranscriptDocumentFromModel resets the readiness and pending-script state, raises the
 * generation number, writes that number into the page before the page script, and then replaces
 * the whole page. The draft strip's attachment cards go into the same page.
 */
#include "interface/QuorvelTranscriptDocument.h"

#include <pcl/WebView.h>

#include <QuorvelResources.h>

#include "interface/QuorvelFormatting.h"
#include "interface/QuorvelGUIData.h"
#include "interface/QuorvelPagePolicy.h"

namespace pcl {

namespace {

// Holds the CSS class suffix, which is appended to "role-", and the header label.
struct RoleStyle {
  const char* classSuffix;
  String label;
};

// "korrin:error" is tested before the plain "korrin" prefix, because both start with "korrin". An
// unknown non-empty role is labelled with itself under class "other"; an empty role is labelled
// "Korrin".
RoleStyle StyleOf(const String& role) {
  if (role == String("user")) return {"user", "User"};
  if (role.StartsWith("korrin:error")) return {"error", "Korrin (Error)"};
  if (role.StartsWith("korrin")) return {"korrin", "Korrin"};
  if (role == String("system")) return {"system", "System"};
  if (!role.IsEmpty()) return {"other", role};
  return {"other", "Korrin"};
}

// The avatar is the label's first character, so "User" gives "U"; an empty label gives an empty
// avatar.
String AvatarOf(const String& label) { return label.IsEmpty() ? String() : String(label.Std().substr(0, 1)); }

// The id 7 gives "qvl-msg-7", which is the element id of the message block.
String EntryId(uint32 id) { return String::Format("qvl-msg-%u", id); }

String FinishedEntryHtml(const QuorvelInterface::TranscriptEntry& entry) {
  const RoleStyle style = StyleOf(entry.role);
  String body;
  if (!entry.attachments.empty())
    body += "<div class='msg-attachments'>" + FormatAttachmentRowHtml(entry.attachments, false, false) + "</div>";
  if (!entry.text.IsEmpty())
    body += "<div class='msg-text'>" + QuorvelFormatting::FormatSimpleMarkdown(entry.text) + "</div>";
  // Attachments come before the text. An entry with neither still gets an empty text block, so
  // every body has content.
  if (body.IsEmpty()) body = "<div class='msg-text'></div>";

  String html = "<div id='" + EntryId(entry.id) + "' class='msg role-" + style.classSuffix + "'>";
  html += "<div class='msg-avatar'>" + AvatarOf(style.label) + "</div>";
  html += "<div class='msg-content'>";
  html += "<div class='msg-header'><span class='msg-role'>" + style.label + "</span>";
  // Only counted user entries get an Edit button; it passes the entry id to a page function.
  if (entry.counted && entry.role == String("user"))
    html += "<span class='msg-actions'>" +
            String::Format("<button class='msg-action-btn edit' onclick='window.__qvlEditMessage(%u);' title='Edit' "
                           "aria-label='Edit'>&#9998;</button>",
                           entry.id) +
            "</span>";
  html += "</div>";
  html += "<div class='msg-body'>" + body + "</div>";
  html += "</div></div>";
  return html;
}

String InFlightEntryHtml(const QuorvelInterface::TranscriptEntry& entry) {
  // In-flight entries always use the korrin label and class, whatever role the entry holds.
  const String label = ChatRoleStyleFor("korrin");
  String html = "<div id='" + EntryId(entry.id) + "' class='msg role-korrin'>";
  html += "<div class='msg-avatar'>" + AvatarOf(label) + "</div><div class='msg-content'>";
  html += "<div class='msg-header'><span class='msg-role'>" + label +
          "</span><span class='msg-timestamp'>streaming...</span></div>";
  html += "<div class='msg-body'><div class='streaming-text streaming-active'>";
  if (!entry.text.IsEmpty()) html += QuorvelFormatting::FormatSimpleMarkdown(entry.text);
  html += "</div></div>";
  html += "</div></div>";
  return html;
}

String AttachmentCardHtml(const QuorvelInterface::ChatAttachment& a, bool removable, bool draft) {
  // Any source other than a screenshot is titled "Attached image" and has the class kind "view".
  const bool screenshot = a.sourceKind == QuorvelInterface::Screenshot;
  String title = a.label.Trimmed();
  if (title.IsEmpty()) title = screenshot ? "Screenshot" : "Attached image";
  const String kind = screenshot ? "screenshot" : "view";
  const String cls = draft ? "attachment-card attachment-card-draft attachment-kind-" + kind
                           : "attachment-card attachment-kind-" + kind;
  const VisualAttachment& image = a.attachment;
  // The thumbnail is used when it exists; otherwise the full JPEG is used.
  const IsoString& data = image.thumbnailJpegBase64.IsEmpty() ? image.jpegBase64 : image.thumbnailJpegBase64;

  String html = "<div class='" + cls + "'>";
  html += "<div class='attachment-card-header'>";
  html += "<div class='attachment-card-title-wrap'>";
  html += "<div class='attachment-card-title'>" + QuorvelFormatting::EscapeForHtml(title) + "</div>";
  // The size line reads, for a 640 by 480 image, "640x480".
  html += "<div class='attachment-card-meta'>" +
          QuorvelFormatting::EscapeForHtml(String::Format("%ux%u", image.widthPx, image.heightPx)) + "</div>";
  html += "</div>";
  // The remove button appears only for cards that are both removable and drafts. stopPropagation
  // keeps the click from also reaching handlers on enclosing elements.
  if (removable && draft)
    html += String::Format("<button class='attachment-remove-btn' onclick='window.__qvlDeleteDraftAttachment(%u); "
                           "event.stopPropagation();' title='Remove from draft' aria-label='Remove from "
                           "draft'>&#10005;</button>",
                           a.id);
  html += "</div>";
  html += "<img class='clickable' alt='attachment preview' onclick='window.__qvlShowImage(this.src)' "
          "src='data:image/jpeg;base64," +
          String(data) + "'/>";
  html += "</div>";
  return html;
}

} // namespace

String ChatRoleStyleFor(const String& role) { return StyleOf(role).label; }

String FormatAttachmentRowHtml(const std::vector<QuorvelInterface::ChatAttachment>& attachments, bool removable,
                               bool draft) {
  if (attachments.empty()) return String();
  String html = "<div class='attachment-row'>";
  for (const QuorvelInterface::ChatAttachment& a : attachments)
    if (!a.attachment.jpegBase64.IsEmpty()) html += AttachmentCardHtml(a, removable, draft);
  html += "</div>";
  return html;
}

void QuorvelInterface::RebuildTranscriptDocumentFromModel() {
  if (GUI == nullptr) return;
  // The script-failure counters are reset only for rebuilds that a script failure did not trigger,
  // so the failure rebuilds keep their count.
  if (!rebuildingAfterScriptFailure) {
    scriptFailureRebuilds = 0;
    scriptFailuresReported = false;
  }

  String entries;
  for (const TranscriptEntry& entry : transcript)
    entries += entry.inFlight ? InFlightEntryHtml(entry) : FinishedEntryHtml(entry);
  const String drafts = FormatAttachmentRowHtml(draftAttachments, true, true);

  // The page counts as not ready until the new page reports in. Scripts queued for the old page
  // are dropped, and the last applied UI state is marked invalid, since it described the old page.
  transcriptReady = false;
  transcriptReadyGeneration = 0;
  ++transcriptGeneration;
  transcriptLoadedGeneration = transcriptGeneration;
  pendingTranscriptScripts.clear();
  lastAppliedUIStateValid = false;

  // The page shows text written by a remote model: its policy goes first in
  // the head, before anything the page could load.
  String html = "<!DOCTYPE html><html><head>";
  html += QuorvelTranscriptContentSecurityPolicyMeta;
  html += "<meta charset='utf-8'><style>";
  html += String::UTF8ToUTF16(resources::transcript_css);
  html += "</style></head><body>";
  html += "<div id='qvl-root' class='container'>" + entries + "</div>";
  // With no draft attachments, the strip shell gets the is-empty class.
  html += drafts.IsEmpty() ? "<div id='qvl-draft-strip-shell' class='draft-strip-shell is-empty'>"
                           : "<div id='qvl-draft-strip-shell' class='draft-strip-shell'>";
  html += "<div class='draft-strip-inner'><div id='qvl-draft-strip' class='draft-strip'>" + drafts +
          "</div></div></div>";
  html += "<div id='qvl-lightbox' class='lightbox' onclick='window.__qvlHideLightbox()'><img id='qvl-lightbox-img' "
          "src='' alt=''/></div>";
  // The generation number is set in the page before transcript_js runs.
  html += String::Format("<script>window.__qvlTranscriptGeneration=%u;</script><script>", transcriptGeneration);
  html += String::UTF8ToUTF16(resources::transcript_js);
  html += "</script></body></html>";

  GUI->Transcript_WebView.SetHTML(html);
  RefreshUIState();
}

} // namespace pcl
