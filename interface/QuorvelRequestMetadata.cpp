/*
 * Builds the request metadata JSON for one turn from the prepared context block, the window's
 * prompt and tool-catalogue state, and the turn's image figures. Helpers add the context fields,
 * leaving out empty lists, non-positive timings and unknown counts, and then the window fields.
 * The main function adds the attachment counts and one provenance entry per image. These come from
 * the preparation result when one is given, and otherwise from the images retained before the
 * turn.
 */
#include "interface/QuorvelRequestMetadata.h"

#include <nlohmann/json.hpp>

#include "interface/QuorvelTurnPreparation.h"
#include "module/QuorvelHash.h"

namespace pcl {

namespace {

using nlohmann::json;

// Converts to UTF-8 bytes, because the JSON writer stores std::string values.
std::string Utf8(const String& text) { return text.ToUTF8().Std(); }

json StringList(const Array<String>& items) {
  json list = json::array();
  for (const String& item : items) list.push_back(Utf8(item));
  return list;
}

void PutListIfAny(json& doc, const char* key, const Array<String>& items) {
  // An empty list leaves the key out altogether instead of writing [].
  if (!items.empty()) doc[key] = StringList(items);
}

void PutMillisecondsIfPositive(json& doc, const char* key, int32 ms) {
  // Zero and negative timings are left out, unlike the signature time below, which keeps zero.
  if (ms > 0) doc[key] = int64(ms);
}

// One attachment's entry; the message id is narrowed to int32 before widening, so the JSON holds
// its signed 32-bit reading.
json Provenance(const char* tier, const VisualAttachment& image) {
  return json{{"tier", tier},
              {"hash", Utf8(QuorvelHex64(image.contentHash))},
              {"origin_turn_number", int64(image.originTurnNumber)},
              {"origin_transcript_message_id", int64(int32(image.originTranscriptMessageId))}};
}

void PutContextBlock(json& doc, const QuorvelPreparedContextBlock& block) {
  // Any kind other than 1 or 2 is reported as "unknown".
  doc["context_mode"] = block.kind == 1 ? "single_image" : block.kind == 2 ? "workspace" : "unknown";
  doc["context_prepared_hash_fnv1a64"] = Utf8(block.preparedHash);
  // The raw hash is computed here from rawText, while the prepared hash was stored when the block
  // was built.
  doc["context_raw_hash_fnv1a64"] = Utf8(QuorvelFNV1a64Hex(block.rawText));
  doc["context_truncated"] = block.truncated;
  // The capture signature is always written, even when empty.
  doc["context_capture_signature"] = Utf8(block.captureSignature);
  if (!block.capturedAt.IsEmpty()) doc["context_captured_at_utc"] = Utf8(block.capturedAt);
  // -1 means the count is unknown, so the key is omitted.
  if (block.imageCount >= 0) doc["context_image_count"] = int64(block.imageCount);
  if (!block.imageIds.IsEmpty()) doc["context_image_ids"] = Utf8(block.imageIds);
  if (!block.activeImageId.IsEmpty()) doc["context_active_image_id"] = Utf8(block.activeImageId);
  doc["context_floor_fit_complete"] = block.floorFitComplete;
  doc["context_detail_reduced"] = block.detailReduced;
  doc["context_optional_sections_dropped"] = block.optionalSectionsDropped;
  doc["context_raw_available"] = !block.rawText.IsEmpty();
  // A signature built in under a millisecond is still a signature that was built.
  if (block.signatureBuildMs >= 0) doc["context_signature_build_ms"] = int64(block.signatureBuildMs);
  PutMillisecondsIfPositive(doc, "context_collection_ms", block.collectionMs);
  PutMillisecondsIfPositive(doc, "context_history_collection_ms", block.historyCollectionMs);
  PutMillisecondsIfPositive(doc, "context_pack_ms", block.packMs);
  PutMillisecondsIfPositive(doc, "context_raw_build_ms", block.rawBuildMs);
  PutListIfAny(doc, "context_image_order", block.imageOrder);
  PutListIfAny(doc, "context_images_with_floor", block.imagesWithFloor);
  PutListIfAny(doc, "context_images_without_floor", block.imagesWithoutFloor);
  PutListIfAny(doc, "context_image_detail_levels", block.imageDetailLevels);
  PutListIfAny(doc, "context_included_sections", block.includedSections);
  PutListIfAny(doc, "context_dropped_sections", block.droppedSections);
}

void PutWindowState(json& doc, const QuorvelInterface& window) {
  // A prompt of only whitespace counts as absent.
  doc["system_prompt_present"] = !window.settings.systemPrompt.Trimmed().IsEmpty();
  doc["tool_reference_build_attempted"] = window.toolReferenceAttempted;
  doc["tool_reference_present"] = !window.toolReference.IsEmpty();
  doc["tool_reference_truncated"] = window.toolReferenceTruncated;
  doc["tool_reference_category_count"] = int64(window.toolReferenceCategoryCount);
  doc["tool_reference_tool_count"] = int64(window.toolReferenceToolCount);
  doc["tool_reference_byte_count"] = int64(window.toolReferenceByteCount);
  if (!window.toolReferenceScriptStatus.IsEmpty())
    doc["tool_reference_script_status"] = Utf8(window.toolReferenceScriptStatus);
  doc["formatting_instructions_present"] = !window.formattingInstructions.IsEmpty();
  doc["visual_memory_limit"] = int64(window.settings.visualMemoryLimit);
  doc["streaming_enabled"] = window.settings.enableStreamingResponses;
}

} // namespace

String BuildRequestMetadataJson(const QuorvelInterface& window, const QuorvelPreparedContextBlock& block,
                                size_type draftCount, const std::vector<VisualAttachment>& retainedBefore,
                                const QuorvelInterface::OutgoingChatPreparationResult* result, bool imageGuidance) {
  json doc = json::object();
  doc["stage"] = result != nullptr ? "prepared" : "preparing_attachments";
  PutContextBlock(doc, block);
  PutWindowState(doc, window);

  const int64 before = int64(retainedBefore.size());
  doc["draft_attachments_count"] = int64(draftCount);
  doc["retained_visual_memory_count_before"] = before;
  doc["image_turn_guidance_hint_injected"] = imageGuidance;

  json provenance = json::array();
  if (result != nullptr) {
    doc["retained_visual_memory_count_after"] = int64(result->retainedAfter.size());
    doc["retained_visual_memory_rolled_off"] = int64(result->rolledOffCount);
    doc["attachments_count"] = int64(result->currentAttachments.size());
    // visual_memory_count and reference_attachments_count are both taken from referenceCount.
    doc["visual_memory_count"] = int64(result->referenceCount);
    doc["primary_attachments_count"] = int64(result->primaryCount);
    doc["reference_attachments_count"] = int64(result->referenceCount);
    doc["reference_duplicates_suppressed"] = result->referenceDuplicatesSuppressed;
    doc["hints_injected"] = !result->hints.IsEmpty();
    // Current images are listed before reference ones, each group in the result's order.
    for (const VisualAttachment& image : result->currentAttachments) provenance.push_back(Provenance("current", image));
    for (const VisualAttachment& image : result->referenceAttachments)
      provenance.push_back(Provenance("reference", image));
  } else {
    // Before preparation nothing has rolled off, so the after-count repeats the before-count and
    // attachments_count takes the draft count.
    doc["retained_visual_memory_count_after"] = before;
    doc["retained_visual_memory_rolled_off"] = 0;
    doc["attachments_count"] = int64(draftCount);
    doc["visual_memory_count"] = before;
    doc["primary_attachments_count"] = 0;
    doc["reference_attachments_count"] = 0;
    doc["reference_duplicates_suppressed"] = false;
    doc["hints_injected"] = false;
    // At this stage the provenance lists the retained images, with tier "retained".
    for (const VisualAttachment& image : retainedBefore) provenance.push_back(Provenance("retained", image));
  }
  doc["attachment_provenance"] = std::move(provenance);

  // json's object keeps its keys in byte order, which is the order required.
  return String::UTF8ToUTF16(doc.dump(2));
}

} // namespace pcl
