/*
 * Builds manifest.json for a debug bundle from the same sources as its files. It holds the version
 * and time read from the context text's marker lines, FNV-1a 64 hashes and sizes of the turn
 * texts, and presence flags. It adds the settings with the endpoint's user-info and query removed,
 * the exported attachment records, warnings for a request lacking its context or outcome, and a
 * derived summary of up to five workspace images. DebugBundleManifestText serialises it, replacing
 * any invalid UTF-8.
 */
#include "interface/QuorvelDebugBundleManifest.h"

#include <nlohmann/json.hpp>

#include "module/QuorvelEndpointText.h"
#include "interface/QuorvelPreparedContextBlock.h"
#include "module/QuorvelHash.h"

namespace pcl {

namespace {

using nlohmann::json;

// Images listed in "derived_summary"."images"; the rest of a large workspace
// is left to the context files.
constexpr int kMaxDerivedImages = 5;

std::string U8(const String& text) { return text.ToUTF8().Std(); }

// Counts UTF-16 units, as String holds them.
int32 Chars(const String& text) { return int32(text.Length()); }

// The endpoint as configured, surrounding blanks included, but without
// user-info, query or fragment: those may carry a password or a key.
String EndpointForManifest(const String& endpoint) {
  // An endpoint with two leading blanks and one trailing blank keeps exactly those around the
  // redacted middle; an endpoint made only of blanks is returned as it is.
  const std::u16string& s = endpoint.Std();
  const size_t first = s.find_first_not_of(u" \t\r\n");
  if (first == std::u16string::npos) return endpoint;
  const size_t last = s.find_last_not_of(u" \t\r\n");
  return String(s.substr(0, first)) + QuorvelRedactEndpoint(endpoint) + String(s.substr(last + 1));
}

json AttachmentObject(const ExportedAttachment& a) {
  return json{{"kind", U8(a.kind)},
              {"tier", U8(a.tier)},
              {"view_id", U8(a.viewId)},
              {"width_px", a.widthPx},
              {"height_px", a.heightPx},
              {"max_pixels", a.maxPixels},
              {"origin_turn_number", a.originTurnNumber},
              {"origin_transcript_message_id", a.originTranscriptMessageId},
              {"file", U8(a.file)}};
}

// An empty value leaves the key out, so a missing key in the manifest means an empty text.
void SetIfNotEmpty(json& object, const char* key, const String& value) {
  if (!value.IsEmpty()) object[key] = U8(value);
}

void SetHashIfNotEmpty(json& object, const char* key, const String& text) {
  if (!text.IsEmpty()) object[key] = U8(QuorvelFNV1a64Hex(text));
}

// An invalid count arrives as 0, which leaves "images" empty. Only the first five images get an
// entry, read under "workspace.image.<n>.". "single_view" reads the unprefixed keys, such as
// "derived.kind:".
json DerivedSummary(const String& prepared, bool countValid, int count) {
  json summary = json::object();
  if (countValid) summary["workspace_image_count"] = count;
  SetIfNotEmpty(summary, "workspace_active_image_id", SnapshotLineValue(prepared, "workspace.active_image_id:"));
  json images = json::array();
  for (int n = 0; n < count && n < kMaxDerivedImages; ++n) {
    const String prefix = String::Format("workspace.image.%d.", n);
    json image = json::object();
    SetIfNotEmpty(image, "id", SnapshotLineValue(prepared, prefix + "id:"));
    image["derived"] = DerivedFactsObject(prepared, prefix);
    images.push_back(std::move(image));
  }
  summary["images"] = std::move(images);
  summary["single_view"] = DerivedFactsObject(prepared, String());
  return summary;
}

} // namespace

String SnapshotLineValue(const String& text, const String& key) {
  // The same lookup that reads the marker lines of a prepared block.
  return QuorvelExtractContextValue(text, key);
}

// The lookup key is prefix plus suffix, such as "workspace.image.0.derived.role:". A value found
// is stored under the suffix without its colon, "derived.role"; an empty value leaves that key
// out.
json DerivedFactsObject(const String& text, const String& prefix) {
  json facts = json::object();
  for (const char* suffix :
       {"derived.kind:", "derived.frame_kind:", "derived.linear_state:", "derived.role:", "derived.lineage:"}) {
    const String value = SnapshotLineValue(text, prefix + suffix);
    if (value.IsEmpty()) continue;
    std::string name(suffix);
    name.pop_back();  // the colon
    facts[name] = U8(value);
  }
  return facts;
}

json BuildDebugBundleManifest(const DebugBundleSources& s, const Array<ExportedAttachment>& exported) {
  const String& P = s.preparedContext;
  const String& R = s.rawContext;
  // Version, time and format lines come from the prepared text, or from the raw text when there is
  // no prepared text; the workspace keys below read the prepared text only.
  const String& C = P.IsEmpty() ? R : P;
  const QuorvelInterface::LastTurnExport& t = s.turn;

  json m = json::object();
  m["schema_version"] = "quorvel.debug_bundle.v1.3";
  const String created = SnapshotLineValue(C, "core.timestamp:");
  m["created_utc"] = created.IsEmpty() ? std::string("unknown") : U8(created);
  const String version = SnapshotLineValue(C, "core.quorvel_version:");
  m["quorvel_version"] = version.IsEmpty() ? std::string("unknown") : U8(version);
  SetIfNotEmpty(m, "pixinsight_version", SnapshotLineValue(C, "core.pixinsight_version:"));
  SetIfNotEmpty(m, "context_format", SnapshotLineValue(C, "core.context_format:"));
  // Both context hashes are written even for empty text, unlike the turn hashes below, which
  // appear only for non-empty texts.
  m["context_prepared_hash_fnv1a64"] = U8(QuorvelFNV1a64Hex(P));
  m["context_raw_hash_fnv1a64"] = U8(QuorvelFNV1a64Hex(R));

  // A count that is not an integer is a bad snapshot value: its keys are left
  // out and no image is summarised, but the manifest is still written.
  const String countText = SnapshotLineValue(P, "workspace.image_count:");
  int count = 0;
  // An empty count is valid with 0: no top-level key is written, but derived_summary gets
  // "workspace_image_count": 0. "7" gives 7 in both places. "seven" fails TryToInt, so both keys
  // are left out.
  const bool countValid = countText.IsEmpty() || countText.TryToInt(count, 0);
  if (!countValid) count = 0;
  if (countValid && !countText.IsEmpty()) m["workspace_image_count"] = count;
  SetIfNotEmpty(m, "workspace_active_image_id", SnapshotLineValue(P, "workspace.active_image_id:"));

  m["provider"] = int32(s.settings.provider);
  m["endpoint"] = U8(EndpointForManifest(s.settings.endpoint));
  m["model"] = U8(s.settings.model);

  m["chat_present"] = s.chatPresent;
  m["context_present"] = !P.IsEmpty();
  m["context_raw_present"] = !R.IsEmpty();
  m["prompt_present"] = !t.prompt.IsEmpty();
  m["request_meta_present"] = !t.requestMetaJson.IsEmpty();
  m["request_present"] = !t.requestJson.IsEmpty();
  m["response_present"] = !t.responseJson.IsEmpty();
  m["response_meta_present"] = !t.responseMetaJson.IsEmpty();
  m["streaming_present"] = !t.streamingJson.IsEmpty();
  m["assistant_present"] = !t.assistantText.IsEmpty();
  m["error_present"] = !t.errorText.IsEmpty();
  m["notice_present"] = !t.noticeText.IsEmpty();
  m["ui_log_present"] = !s.uiLogLines.IsEmpty();
  m["worker_log_present"] = !s.workerLogLines.IsEmpty();

  // In 64 bits: a few large images overflow 32.
  int64 pixels = 0;
  // Only records with data are in exported, so images without data add no pixels here, though
  // attachment_summary still counts them.
  for (const ExportedAttachment& a : exported) pixels += int64(a.widthPx) * int64(a.heightPx);
  m["sizes"] = json{{"context_chars", Chars(P)},
                    {"context_raw_chars", Chars(R)},
                    {"prompt_chars", Chars(t.prompt)},
                    {"request_meta_chars", Chars(t.requestMetaJson)},
                    {"request_chars", Chars(t.requestJson)},
                    {"response_chars", Chars(t.responseJson)},
                    {"response_meta_chars", Chars(t.responseMetaJson)},
                    {"streaming_chars", Chars(t.streamingJson)},
                    {"assistant_chars", Chars(t.assistantText)},
                    {"notice_chars", Chars(t.noticeText)},
                    {"ui_log_lines", int32(s.uiLogLines.Length())},
                    {"worker_log_lines", int32(s.workerLogLines.Length())},
                    {"attachments_pixel_count_proxy", pixels}};

  SetHashIfNotEmpty(m, "request_meta_hash_fnv1a64", t.requestMetaJson);
  SetHashIfNotEmpty(m, "request_hash_fnv1a64", t.requestJson);
  SetHashIfNotEmpty(m, "response_hash_fnv1a64", t.responseJson);
  SetHashIfNotEmpty(m, "response_meta_hash_fnv1a64", t.responseMetaJson);
  SetHashIfNotEmpty(m, "streaming_hash_fnv1a64", t.streamingJson);

  m["redactions"] = json{{"api_key_exported", false}, {"request_image_data_urls", true}};
  m["attachment_summary"] = json{{"count", int32(t.attachments.size())},
                                 {"primary_count", int32(t.primaryCount)},
                                 {"reference_count", int32(t.referenceCount)},
                                 {"reference_duplicates_suppressed", t.duplicatesSuppressed}};
  json attachments = json::array();
  for (const ExportedAttachment& a : exported) attachments.push_back(AttachmentObject(a));
  m["attachments"] = std::move(attachments);

  json warnings = json::array();
  // The warnings read the presence flags set above, so they always agree with those flags in the
  // file.
  if (m["request_present"].get<bool>() && !m["context_present"].get<bool>())
    warnings.push_back("request_present but context missing");
  if (m["request_present"].get<bool>() && !m["response_present"].get<bool>() && !m["error_present"].get<bool>())
    warnings.push_back("request_present but neither response nor error present");
  m["warnings"] = std::move(warnings);

  m["derived_summary"] = DerivedSummary(P, countValid, count);
  return m;
}

// Two-space indentation; ensure_ascii is false, so non-ASCII text stays as UTF-8 instead of
// escapes.
IsoString DebugBundleManifestText(const nlohmann::json& manifest) {
  // The texts come from String::ToUTF8 and are valid UTF-8; should one not
  // be, a JSON exception would escape the export, which catches host errors
  // only.
  return IsoString(manifest.dump(2, ' ', false, json::error_handler_t::replace));
}

} // namespace pcl
