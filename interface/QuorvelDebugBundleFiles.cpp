/*
 * Turns the gathered debug-bundle sources into an ordered list of in-memory files. Each non-empty
 * turn text becomes a file; settings.txt, the turn's JPEGs decoded from base64 with
 * attachments.txt describing them, prefixed log files, manifest.json and README.txt are added.
 * kFixedNames and IsDebugBundleFileName decide which names a bundle owns, so an export can remove
 * its own earlier files and keep others. Helpers also derive the folder name from the chosen path
 * and the snapshot time stamp, the safe attachment names and the settings text, which carries no
 * API key.
 */
#include "interface/QuorvelDebugBundleFiles.h"

#include <nlohmann/json.hpp>

#include "module/QuorvelEndpointText.h"

namespace pcl {

namespace {

// These are the fixed names BuildDebugBundleFiles can write. A name written there but missing here
// would leave a stale copy of that file in a reused folder.
const char* const kFixedNames[] = {
  "chat.md", "context.txt", "context_prepared.txt", "context_raw.txt", "prompt.txt", "request_meta.json",
  "request.json", "response.json", "response_meta.json", "streaming.json", "assistant.txt", "error.txt",
  "notice.txt", "settings.txt", "attachments.txt", "ui_log.txt", "worker_log.txt", "manifest.json", "README.txt",
};

// The fixed lines come first and stay as they are; the paragraph after them
// says plainly what a user shares with the folder.
const char* const kReadmeLines[] = {
  "Quorvel Debug Bundle",
  "",
  "This folder contains context, settings (API key redacted), and request/response material.",
  "context_prepared.txt is the exact prepared context block sent with the user message.",
  "context_raw.txt is the unbudgeted normalized context snapshot captured before final packing trims.",
  "prompt.txt is the exact LLM-visible prompt for the last request, including injected hints.",
  "request_meta.json summarizes request extras, prepared-context hashes, attachment priority counts, retained "
  "visual-memory rollover, and whether the image-turn guidance hint was injected.",
  "request.json has embedded image payloads redacted to keep exports compact.",
  "attachments.txt records attachment tiers, provenance, and exported JPEG filenames.",
  "response.json may be a streaming placeholder; see assistant.txt and streaming.json for streamed replies.",
  "",
  "What you share with this folder:",
  "- chat.md: the whole conversation, every message and answer.",
  "- context*.txt, prompt.txt and request.json: metadata of your images, such as observer, telescope, observing "
  "site, target coordinates, file names and processing history.",
  "- attachments/: the images sent with the last request, as JPEG files.",
  "API keys of 8 or more characters are never written; shorter values, such as \"none\", are placeholders and are "
  "left as they are.",
  "Endpoints are written without user name, password or query.",
  "",
  "Share this folder when reporting issues.",
};

const char* Bool(bool value) { return value ? "true" : "false"; }

IsoString Utf8(const String& text) { return text.ToUTF8(); }

// Each line gets the prefix and a newline. No lines gives an empty text, which addText skips, so
// no log file is written.
String LogText(const Array<String>& lines, const char* prefix) {
  String text;
  for (const String& line : lines) text += String(prefix) + line + "\n";
  return text;
}

// Only ASCII letters, digits, '-', '.' and '_' pass, so a view id can put no path separator or
// other character into a file name.
bool IsSafeNameUnit(char16_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_';
}

String AttachmentKind(const String& viewId) { return viewId == String("screenshot") ? "screenshot" : "view"; }

// The JPEG files and their description; the records of the files written
// go to `exported`.
void AddAttachmentFiles(const QuorvelInterface::LastTurnExport& turn, std::vector<DebugBundleFile>& files,
                        Array<ExportedAttachment>& exported) {
  const std::vector<VisualAttachment>& images = turn.attachments;
  String description = String::Format("count: %u\n", unsigned(images.size()));
  description += String::Format("primary_count: %u\n", unsigned(turn.primaryCount));
  description += String::Format("reference_count: %u\n", unsigned(turn.referenceCount));
  description += String("reference_duplicates_suppressed: ") + Bool(turn.duplicatesSuppressed) + "\n";
  for (size_type i = 0; i < images.size(); ++i) {
    const VisualAttachment& image = images[i];
    const String kind = AttachmentKind(image.viewId);
    // The first primaryCount images are primary and the rest are reference: with primaryCount 2
    // and four images, indices 0 and 1 are primary and 2 and 3 are reference.
    const String tier = i < turn.primaryCount ? "primary" : "reference";
    description += String::Format("\n[%u]\n", unsigned(i));
    description += "tier: " + tier + "\n";
    description += "kind: " + kind + "\n";
    description += "view_id: " + image.viewId + "\n";
    description += String::Format("width_px: %u\n", unsigned(image.widthPx));
    description += String::Format("height_px: %u\n", unsigned(image.heightPx));
    description += String::Format("max_pixels: %u\n", unsigned(image.maxPixels));
    description += String::Format("origin_turn_number: %d\n", int(image.originTurnNumber));
    description += String::Format("origin_transcript_message_id: %u\n", unsigned(image.originTranscriptMessageId));
    description += String("has_data: ") + Bool(!image.jpegBase64.IsEmpty()) + "\n";
    // An image without data, or whose base64 decodes to nothing, is still described, but it gets
    // no file line, no JPEG and no exported record.
    if (image.jpegBase64.IsEmpty()) continue;
    const ByteArray jpeg = image.jpegBase64.FromBase64();
    if (jpeg.empty()) continue;
    // The index keeps names apart even when two images share a view id.
    const String file = "attachments/" + DebugBundleAttachmentFileName(i, image.viewId);
    files.push_back({file, IsoString(reinterpret_cast<const char*>(jpeg.data()), jpeg.size())});
    description += "file: " + file + "\n";
    ExportedAttachment record;
    record.kind = kind;
    record.tier = tier;
    record.viewId = image.viewId;
    record.widthPx = image.widthPx;
    record.heightPx = image.heightPx;
    record.maxPixels = image.maxPixels;
    record.originTurnNumber = image.originTurnNumber;
    record.originTranscriptMessageId = image.originTranscriptMessageId;
    record.file = file;
    exported.Add(record);
  }
  // attachments.txt is written whenever the turn had images, even when none of them had data.
  if (!images.empty()) files.push_back({"attachments.txt", Utf8(description)});
}

} // namespace

// The push order is the writing order. manifest.json is built after AddAttachmentFiles because it
// lists the exported records, and README.txt comes last.
std::vector<DebugBundleFile> BuildDebugBundleFiles(const DebugBundleSources& s) {
  const QuorvelInterface::LastTurnExport& t = s.turn;
  std::vector<DebugBundleFile> files;
  auto addText = [&files](const char* name, const String& text) {
    if (!text.IsEmpty()) files.push_back({name, Utf8(text)});
  };
  // chat.md is written whenever a chat exists, even with empty text, unlike the texts added
  // through addText.
  if (s.chatPresent) files.push_back({"chat.md", Utf8(s.chatMarkdown)});
  // context.txt and context_prepared.txt hold the same prepared text.
  addText("context.txt", s.preparedContext);
  addText("context_prepared.txt", s.preparedContext);
  addText("context_raw.txt", s.rawContext);
  addText("prompt.txt", t.prompt);
  addText("request_meta.json", t.requestMetaJson);
  addText("request.json", t.requestJson);
  addText("response.json", t.responseJson);
  addText("response_meta.json", t.responseMetaJson);
  addText("streaming.json", t.streamingJson);
  addText("assistant.txt", t.assistantText);
  addText("error.txt", t.errorText);
  addText("notice.txt", t.noticeText);
  files.push_back({"settings.txt", Utf8(DebugBundleSettingsText(s.settings))});
  Array<ExportedAttachment> exported;
  AddAttachmentFiles(t, files, exported);
  addText("ui_log.txt", LogText(s.uiLogLines, "[Quorvel/ui] "));
  addText("worker_log.txt", LogText(s.workerLogLines, "[Quorvel/chat] "));
  files.push_back({"manifest.json", DebugBundleManifestText(BuildDebugBundleManifest(s, exported))});
  String readme;
  for (const char* line : kReadmeLines) readme += String(line) + "\n";
  files.push_back({"README.txt", Utf8(readme)});
  return files;
}

bool IsDebugBundleFileName(const String& name) {
  for (const char* fixed : kFixedNames)
    if (name == String(fixed)) return true;
  // The single slash must be the one at the end of "attachments/", so
  // "attachments/attachment_0_M31.jpg" matches and "attachments/attachment_0/x.jpg" does not.
  return name.StartsWith("attachments/attachment_") && name.EndsWith(".jpg") &&
         name.Find(u'/', String("attachments/").Length()) == String::notFound;
}

String DebugBundleTimeStamp(const String& contextText) {
  String stamp = SnapshotLineValue(contextText, "core.timestamp:");
  if (stamp.IsEmpty()) return "unknown-time";
  // For example, "12:30:05.250Z" becomes "12-30-05_250".
  stamp.ReplaceAll(":", "-");
  stamp.ReplaceAll(".", "_");
  stamp.ReplaceAll("Z", "");
  stamp.ReplaceAll("/", "-");
  stamp.ReplaceAll("\\", "-");
  stamp.ReplaceAll(" ", "_");
  return stamp;
}

String DebugBundleFolderPath(const String& chosenPath, const String& contextText) {
  const String ending = ".quorvel-debug";
  // "bundle.quorvel-debug" with stamp "12-30-05_250" gives "bundle-12-30-05_250.quorvel-debug"; a
  // path without the ending simply gains it.
  const String base = chosenPath.EndsWith(ending) ? chosenPath.Left(chosenPath.Length() - ending.Length()) : chosenPath;
  return base + "-" + DebugBundleTimeStamp(contextText) + ending;
}

String DebugBundleAttachmentFileName(size_type index, const String& viewId) {
  String name;
  // Each unsafe unit becomes '_', so index 3 with id " M 31 " gives "attachment_3_M_31.jpg"; a
  // blank id falls back to "attachment_3_view.jpg".
  for (char16_t c : viewId.Trimmed()) name += IsSafeNameUnit(c) ? c : char16_t('_');
  if (name.IsEmpty()) name = AttachmentKind(viewId);
  return String::Format("attachment_%u_", unsigned(index)) + name + ".jpg";
}

String DebugBundleSettingsText(const QuorvelSettings& st) {
  String text;
  text += String::Format("provider: %d\n", int(st.provider));
  // Without user-info, query or fragment, which may hold a password or a key.
  text += "endpoint: " + QuorvelRedactEndpoint(st.endpoint) + "\n";
  text += "model: " + st.model.Trimmed() + "\n";
  // Only whether a key is set is written, never the key itself; a key made only of blanks counts
  // as absent.
  text += String("api_key_present: ") + Bool(!st.apiKey.Trimmed().IsEmpty()) + "\n";
  text += String::Format("max_tokens: %u\n", unsigned(st.maxTokens));
  text += String::Format("max_context_chars: %u\n", unsigned(st.maxContextChars));
  text += String("enable_vision: ") + Bool(st.enableVision) + "\n";
  text += String::Format("vision_max_pixels: %u\n", unsigned(st.visionMaxPixels));
  text += String("include_history_snapshot: ") + Bool(st.includeHistorySnapshot) + "\n";
  text += String::Format("history_max_items: %u\n", unsigned(st.historyMaxItems));
  text += String::Format("visual_memory_limit: %u\n", unsigned(st.visualMemoryLimit));
  text += String("enable_rich_formatting: ") + Bool(st.enableRichFormatting) + "\n";
  return text;
}

} // namespace pcl
