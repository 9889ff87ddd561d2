// The request metadata document: keys, conditional keys, provenance tiers
// and the serialisation (indent 2, keys in byte order).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/WindowHarness.h"
#include "interface/QuorvelRequestMetadata.h"
#include "interface/QuorvelTurnPreparation.h"
#include "module/QuorvelHash.h"

namespace {

using namespace pcl;
using nlohmann::json;
using qvltest::WindowTest;

// Fixes view M31, an 8x8 size and a data payload, and varies only the hash and the origin turn and
// message id, so provenance entries can be told apart.
VisualAttachment Image(uint64 hash, int32 turn, uint32 row) {
  VisualAttachment image;
  image.viewId = "M31";
  image.jpegBase64 = "/9j/AAAA";
  image.widthPx = image.heightPx = 8;
  image.contentHash = hash;
  image.originTurnNumber = turn;
  image.originTranscriptMessageId = row;
  return image;
}

// Keeps the serialised text next to the parsed document, so tests can check indentation and key
// order, which parsing discards.
struct RequestMetadata : WindowTest {
  json Build(const QuorvelPreparedContextBlock& block, size_type drafts, const std::vector<VisualAttachment>& before,
             const QuorvelInterface::OutgoingChatPreparationResult* result, bool guidance) {
    // Arguments: the context block, the draft count, the retained images before the turn, an
    // optional preparation result, and whether the guidance hint was injected.
    text = BuildRequestMetadataJson(W(), block, drafts, before, result, guidance).ToStdString();
    return json::parse(text);
  }
  std::string text;
};

// With no result, the stage stays "preparing_attachments". The before and after counts both equal
// the retained list, nothing is rolled off, and each retained image is listed with tier
// "retained". attachments_count follows the draft count of 1.
TEST_F(RequestMetadata, WithoutAResultListsTheRetainedImages) {
  QuorvelPreparedContextBlock block;  // kind 0, image count -1, signature -1, all times 0
  block.preparedHash = "0xABC";
  const std::vector<VisualAttachment> before = {Image(0x1F, 2, 5), Image(0xFFFFFFFFFFFFFFFFull, 3, 0xFFFFFFFFu)};
  const json doc = Build(block, 1, before, nullptr, false);

  EXPECT_EQ(doc["stage"], "preparing_attachments");
  EXPECT_EQ(doc["context_mode"], "unknown");
  EXPECT_EQ(doc["context_prepared_hash_fnv1a64"], "0xABC");
  // With empty raw text, the raw hash is the FNV-1a hash of an empty string and
  // context_raw_available is false.
  EXPECT_EQ(doc["context_raw_hash_fnv1a64"], QuorvelFNV1a64Hex(String()).ToStdString());
  EXPECT_EQ(doc["context_raw_available"], false);
  EXPECT_EQ(doc["context_capture_signature"], "");
  EXPECT_EQ(doc["retained_visual_memory_count_before"], 2);
  EXPECT_EQ(doc["retained_visual_memory_count_after"], 2);
  EXPECT_EQ(doc["retained_visual_memory_rolled_off"], 0);
  EXPECT_EQ(doc["attachments_count"], 1);
  EXPECT_EQ(doc["draft_attachments_count"], 1);
  EXPECT_EQ(doc["visual_memory_count"], 2);
  EXPECT_EQ(doc["primary_attachments_count"], 0);
  EXPECT_EQ(doc["reference_attachments_count"], 0);
  EXPECT_EQ(doc["reference_duplicates_suppressed"], false);
  EXPECT_EQ(doc["hints_injected"], false);
  EXPECT_EQ(doc["image_turn_guidance_hint_injected"], false);

  // Hashes are written as "0x" plus 16 zero-padded upper-case hex digits, so 0x1F becomes
  // 0x000000000000001F. A message id of 0xFFFFFFFF is written as -1.
  const json expected = json::parse(R"([
    {"tier":"retained","hash":"0x000000000000001F","origin_turn_number":2,"origin_transcript_message_id":5},
    {"tier":"retained","hash":"0xFFFFFFFFFFFFFFFF","origin_turn_number":3,"origin_transcript_message_id":-1}])");
  EXPECT_EQ(doc["attachment_provenance"], expected);

  // With a default block and no tool reference, none of these optional keys is written.
  for (const char* absent : {"context_captured_at_utc", "context_image_count", "context_image_ids",
                             "context_active_image_id", "context_signature_build_ms", "context_collection_ms",
                             "context_history_collection_ms", "context_pack_ms", "context_raw_build_ms",
                             "context_image_order", "context_dropped_sections", "tool_reference_script_status"})
    EXPECT_FALSE(doc.contains(absent)) << absent;

  // Indented by two, keys in byte order: the provenance first, the limit last.
  EXPECT_EQ(text.rfind("{\n  \"attachment_provenance\": [", 0), 0u) << text;
  // The limit comes from the window settings, which this test leaves untouched.
  EXPECT_NE(text.find("\n  \"visual_memory_limit\": 6\n}"), std::string::npos) << text;
}

// Across these rows, image count and signature time are written when 0 or more (-1 means not
// measured), while collection and pack times are written only when above zero.
TEST_F(RequestMetadata, ConditionalContextKeys) {
  struct Row {
    const char* name;
    int32 imageCount, signatureMs, collectionMs, packMs;
    bool hasImageCount, hasSignature, hasCollection, hasPack;
  };
  const Row rows[] = {
      {"not counted, not built", -1, -1, 0, 0, false, false, false, false},
      {"zero images, signature built in no time", 0, 0, 0, 0, true, true, false, false},
      {"everything measured", 3, 4, 5, 6, true, true, true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    QuorvelPreparedContextBlock block;
    // Kind 2 maps to context_mode "workspace". Kind 1, in the next test, maps to "single_image".
    block.kind = 2;
    block.imageCount = row.imageCount;
    block.signatureBuildMs = row.signatureMs;
    block.collectionMs = row.collectionMs;
    block.packMs = row.packMs;
    const json doc = Build(block, 0, {}, nullptr, false);
    EXPECT_EQ(doc["context_mode"], "workspace");
    EXPECT_EQ(doc.contains("context_image_count"), row.hasImageCount);
    EXPECT_EQ(doc.contains("context_signature_build_ms"), row.hasSignature);
    EXPECT_EQ(doc.contains("context_collection_ms"), row.hasCollection);
    EXPECT_EQ(doc.contains("context_pack_ms"), row.hasPack);
    // The -2 default separates an absent key from a written value, which must then equal the
    // block's field.
    EXPECT_EQ(doc.value("context_image_count", -2), row.hasImageCount ? row.imageCount : -2);
    EXPECT_EQ(doc.value("context_signature_build_ms", -2), row.hasSignature ? row.signatureMs : -2);
  }
}

// Passing a result switches the stage to "prepared" and takes the after count, roll-off count,
// duplicate flag and provenance from the result. The provenance lists current images and then
// references, not the retained list.
TEST_F(RequestMetadata, FilledBlockWindowStateAndResult) {
  QuorvelPreparedContextBlock block;
  block.kind = 1;
  block.rawText = "core.timestamp: x\n";
  block.capturedAt = "2025-01-02T03:04:05.006Z";
  block.activeImageId = "M31";
  block.imageIds = "M31,M42";
  block.captureSignature = "M31";
  block.imageOrder = {"M31", "M42"};
  block.droppedSections = {"history"};
  block.detailReduced = true;
  block.truncated = true;
  block.floorFitComplete = false;
  // A system prompt made only of blanks is reported as absent.
  W().settings.systemPrompt = "  \n";
  W().settings.enableStreamingResponses = false;
  W().settings.visualMemoryLimit = 4;
  W().toolReferenceAttempted = true;
  W().toolReference = "## Installed Tools";
  W().toolReferenceToolCount = 12;
  W().toolReferenceScriptStatus = "skipped";
  W().formattingInstructions = "Use Markdown.";

  QuorvelInterface::OutgoingChatPreparationResult result;
  result.currentAttachments = {Image(0xA, 4, 9)};
  result.referenceAttachments = {Image(0xB, 1, 2)};
  result.retainedAfter = {Image(0xB, 1, 2), Image(0xA, 4, 9)};
  result.primaryCount = 1;
  result.referenceCount = 1;
  result.rolledOffCount = 3;
  result.referenceDuplicatesSuppressed = true;
  // Non-empty hints set hints_injected, while the guidance flag comes from the last argument of
  // Build.
  result.hints = "[TURN 10]\n\n";
  const json doc = Build(block, 1, {Image(0xB, 1, 2)}, &result, true);

  EXPECT_EQ(doc["stage"], "prepared");
  EXPECT_EQ(doc["context_mode"], "single_image");
  EXPECT_EQ(doc["context_raw_hash_fnv1a64"], QuorvelFNV1a64Hex(block.rawText).ToStdString());
  EXPECT_EQ(doc["context_raw_available"], true);
  EXPECT_EQ(doc["context_captured_at_utc"], "2025-01-02T03:04:05.006Z");
  EXPECT_EQ(doc["context_active_image_id"], "M31");
  EXPECT_EQ(doc["context_image_ids"], "M31,M42");
  EXPECT_EQ(doc["context_image_order"], json::parse(R"(["M31","M42"])"));
  EXPECT_EQ(doc["context_dropped_sections"], json::parse(R"(["history"])"));
  EXPECT_FALSE(doc.contains("context_included_sections"));
  EXPECT_EQ(doc["context_detail_reduced"], true);
  EXPECT_EQ(doc["context_truncated"], true);
  EXPECT_EQ(doc["context_floor_fit_complete"], false);
  EXPECT_EQ(doc["system_prompt_present"], false);  // blanks only
  EXPECT_EQ(doc["streaming_enabled"], false);
  EXPECT_EQ(doc["visual_memory_limit"], 4);
  EXPECT_EQ(doc["tool_reference_build_attempted"], true);
  EXPECT_EQ(doc["tool_reference_present"], true);
  EXPECT_EQ(doc["tool_reference_tool_count"], 12);
  EXPECT_EQ(doc["tool_reference_script_status"], "skipped");
  EXPECT_EQ(doc["formatting_instructions_present"], true);
  EXPECT_EQ(doc["retained_visual_memory_count_before"], 1);
  EXPECT_EQ(doc["retained_visual_memory_count_after"], 2);
  EXPECT_EQ(doc["retained_visual_memory_rolled_off"], 3);
  EXPECT_EQ(doc["attachments_count"], 1);
  EXPECT_EQ(doc["visual_memory_count"], 1);
  EXPECT_EQ(doc["primary_attachments_count"], 1);
  EXPECT_EQ(doc["reference_attachments_count"], 1);
  EXPECT_EQ(doc["reference_duplicates_suppressed"], true);
  EXPECT_EQ(doc["hints_injected"], true);
  EXPECT_EQ(doc["image_turn_guidance_hint_injected"], true);
  ASSERT_EQ(doc["attachment_provenance"].size(), 2u);
  EXPECT_EQ(doc["attachment_provenance"][0]["tier"], "current");
  EXPECT_EQ(doc["attachment_provenance"][0]["origin_turn_number"], 4);
  EXPECT_EQ(doc["attachment_provenance"][1]["tier"], "reference");
  EXPECT_EQ(doc["attachment_provenance"][1]["hash"], "0x000000000000000B");
}

TEST_F(RequestMetadata, NonAsciiTextIsWrittenAsUtf8) {
  QuorvelPreparedContextBlock block;
  block.activeImageId = String(u"M\u00e9\U0001F52D");
  // The result is read as UTF-8 bytes so the byte sequence can be matched directly.
  const std::string text = BuildRequestMetadataJson(W(), block, 0, {}, nullptr, false).ToUTF8().Std();
  EXPECT_NE(text.find("\"context_active_image_id\": \"M\xC3\xA9\xF0\x9F\x94\xAD\""), std::string::npos) << text;
}

} // namespace
