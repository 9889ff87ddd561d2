// The debug bundle's manifest: the snapshot lookups, the keys present for
// each kind of turn, the warnings, the derived summary and the sizes.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "DebugBundleSourcesFixture.h"
#include "interface/QuorvelDebugBundleFiles.h"

namespace {

using namespace pcl;
using nlohmann::json;
using qvltest::FixtureSources;

json Manifest(const DebugBundleSources& s, const Array<ExportedAttachment>& exported = {}) {
  return BuildDebugBundleManifest(s, exported);
}

ExportedAttachment Exported(uint32 w, uint32 h) {
  ExportedAttachment a;
  a.kind = "view";
  a.tier = "primary";
  a.viewId = "v";
  a.widthPx = w;
  a.heightPx = h;
  a.file = "attachments/attachment_0_v.jpg";
  return a;
}

TEST(DebugBundleSnapshotLineValue, FirstLineWithTheKeyTrimmed) {
  struct Case {
    const char* text;
    const char* key;
    const char* value;
  } cases[] = {
    {"a: 1\ncore.timestamp: 2025-01-02T03:04:05Z\n", "core.timestamp:", "2025-01-02T03:04:05Z"},
    {"  core.timestamp:\t x y \r\nz", "core.timestamp:", "x y"},  // lines and values trimmed
    {"core.timestamp:\ncore.timestamp: later", "core.timestamp:", ""},  // only the first line counts
    {"x.core.timestamp: 1", "core.timestamp:", ""},              // at the start of a line only
    {"derived.kind.evidence: fits\nderived.kind: Light", "derived.kind:", "Light"},
    {"core.timestamp: 1", "", ""},                                // an empty key never matches
    {"", "core.timestamp:", ""},
    {"Core.Timestamp: 1", "core.timestamp:", ""},                 // case-sensitive
  };
  for (const Case& c : cases)
    EXPECT_EQ(SnapshotLineValue(c.text, c.key).ToStdString(), c.value) << c.text << " / " << c.key;
}

TEST(DebugBundleDerivedFacts, FiveFactsByPrefixOnlyWhenPresent) {
  const String text = "derived.kind: Light\nderived.kind.evidence: IMAGETYP\n"
                      "workspace.image.1.derived.kind: Flat\nworkspace.image.1.derived.frame_kind: master\n"
                      "workspace.image.1.derived.linear_state: Linear\nworkspace.image.1.derived.lineage: a > b\n"
                      "workspace.image.1.derived.role:\n";
  EXPECT_EQ(DerivedFactsObject(text, ""), json({{"derived.kind", "Light"}}));
  EXPECT_EQ(DerivedFactsObject(text, "workspace.image.1."),
            json({{"derived.kind", "Flat"},
                  {"derived.frame_kind", "master"},
                  {"derived.linear_state", "Linear"},
                  {"derived.lineage", "a > b"}}));
  EXPECT_EQ(DerivedFactsObject(text, "workspace.image.7."), json::object());
}

TEST(DebugBundleManifest, NoContextAndNoTurn) {
  DebugBundleSources s;
  const json m = Manifest(s);
  const std::string emptyHash = "0xCBF29CE484222325";  // the FNV-1a 64 offset basis
  EXPECT_EQ(m["schema_version"], "quorvel.debug_bundle.v1.3");
  EXPECT_EQ(m["created_utc"], "unknown");
  EXPECT_EQ(m["quorvel_version"], "unknown");
  for (const char* absent : {"pixinsight_version", "context_format", "workspace_image_count",
                             "workspace_active_image_id", "request_meta_hash_fnv1a64", "request_hash_fnv1a64",
                             "response_hash_fnv1a64", "response_meta_hash_fnv1a64", "streaming_hash_fnv1a64"})
    EXPECT_FALSE(m.contains(absent)) << absent;
  EXPECT_EQ(m["context_prepared_hash_fnv1a64"], emptyHash);
  EXPECT_EQ(m["context_raw_hash_fnv1a64"], emptyHash);
  EXPECT_EQ(m["derived_summary"],
            json({{"workspace_image_count", 0}, {"images", json::array()}, {"single_view", json::object()}}));
  EXPECT_EQ(m["warnings"], json::array());
  EXPECT_EQ(m["attachments"], json::array());
  EXPECT_EQ(m["redactions"], json({{"api_key_exported", false}, {"request_image_data_urls", true}}));
  for (const char* flag : {"chat_present", "context_present", "context_raw_present", "prompt_present",
                           "request_meta_present", "request_present", "response_present", "response_meta_present",
                           "streaming_present", "assistant_present", "error_present", "notice_present",
                           "ui_log_present", "worker_log_present"})
    EXPECT_EQ(m[flag], false) << flag;
  EXPECT_EQ(m["sizes"]["attachments_pixel_count_proxy"], 0);
}

TEST(DebugBundleManifest, Warnings) {
  struct Case {
    const char* name;
    bool context, response, error;
    std::vector<std::string> warnings;
  } cases[] = {
    {"request alone", false, false, false,
     {"request_present but context missing", "request_present but neither response nor error present"}},
    {"request with context", true, false, false, {"request_present but neither response nor error present"}},
    {"request with context and response", true, true, false, {}},
    {"request with context and error", true, false, true, {}},
    {"request with response but no context", false, true, false, {"request_present but context missing"}},
  };
  for (const Case& c : cases) {
    DebugBundleSources s;
    s.turn.requestJson = "{}";
    if (c.context) s.preparedContext = "core.timestamp: 1";
    if (c.response) s.turn.responseJson = "{}";
    if (c.error) s.turn.errorText = "HTTP 500";
    EXPECT_EQ(Manifest(s)["warnings"], json(c.warnings)) << c.name;
  }
  // Without a request there is nothing to be inconsistent with.
  DebugBundleSources none;
  none.turn.responseJson = "{}";
  EXPECT_EQ(Manifest(none)["warnings"], json::array());
}

TEST(DebugBundleManifest, DerivedSummaryListsAtMostFiveImages) {
  String text = "workspace.image_count: 8\nworkspace.active_image_id: img3\n";
  for (int n = 0; n < 8; ++n) {
    text += String::Format("workspace.image.%d.id: img%d\n", n, n);
    text += String::Format("workspace.image.%d.derived.kind: Light\n", n);
    if (n != 2) text += String::Format("workspace.image.%d.derived.role: r%d\n", n, n);
  }
  DebugBundleSources s;
  s.preparedContext = text;
  const json m = Manifest(s);
  EXPECT_EQ(m["workspace_image_count"], 8);
  EXPECT_EQ(m["workspace_active_image_id"], "img3");
  const json& summary = m["derived_summary"];
  EXPECT_EQ(summary["workspace_image_count"], 8);
  EXPECT_EQ(summary["workspace_active_image_id"], "img3");
  ASSERT_EQ(summary["images"].size(), 5u);
  EXPECT_EQ(summary["images"][4]["id"], "img4");
  EXPECT_EQ(summary["images"][1]["derived"], json({{"derived.kind", "Light"}, {"derived.role", "r1"}}));
  EXPECT_EQ(summary["images"][2]["derived"], json({{"derived.kind", "Light"}}));  // no role line
  EXPECT_EQ(summary["single_view"], json::object());
}

TEST(DebugBundleManifest, ImageCountValues) {
  struct Case {
    const char* line;
    bool present;
    int count;
  } cases[] = {
    {"workspace.image_count: 3", true, 3},
    {"workspace.image_count: 0x2", true, 2},  // the host's conversion detects the base
    {"workspace.image_count: -1", true, -1},
    // A bad snapshot value leaves the key out and summarises no image.
    {"workspace.image_count: many", false, 0},
    {"workspace.image_count: 3 images", false, 0},
    {"workspace.image_count: 99999999999", false, 0},
  };
  for (const Case& c : cases) {
    DebugBundleSources s;
    s.preparedContext = String(c.line) + "\nworkspace.image.0.id: a\nworkspace.image.1.id: b\n";
    const json m = Manifest(s);
    EXPECT_EQ(m.contains("workspace_image_count"), c.present) << c.line;
    EXPECT_EQ(m["derived_summary"].contains("workspace_image_count"), c.present) << c.line;
    if (c.present) {
      EXPECT_EQ(m["workspace_image_count"], c.count) << c.line;
    }
    EXPECT_EQ(m["derived_summary"]["images"].size(), size_t(std::max(0, std::min(c.count, 5)))) << c.line;
    EXPECT_EQ(m["schema_version"], "quorvel.debug_bundle.v1.3") << c.line;
  }
}

TEST(DebugBundleManifest, SettingsAsConfiguredWithoutCredentials) {
  struct Case {
    QuorvelSettings::Provider provider;
    const char* endpoint;
    int number;
    const char* written;
  } cases[] = {
    {QuorvelSettings::openai_compat, "  http://127.0.0.1:8080/v1 ", 2, "  http://127.0.0.1:8080/v1 "},
    {QuorvelSettings::gemini, "https://user:pa55@example.com/v1beta?key=AIzaSECRET#frag\t", 3,
     "https://example.com/v1beta\t"},
    {QuorvelSettings::openai, "", 0, ""},
    {QuorvelSettings::openrouter, "   ", 1, "   "},
  };
  for (const Case& c : cases) {
    DebugBundleSources s;
    s.settings.provider = c.provider;
    s.settings.endpoint = c.endpoint;
    s.settings.model = " gpt-x ";
    s.settings.apiKey = "sk-never-written";
    const json m = Manifest(s);
    EXPECT_EQ(m["provider"], c.number) << c.endpoint;
    EXPECT_TRUE(m["provider"].is_number_integer());
    EXPECT_EQ(m["endpoint"], c.written) << c.endpoint;
    EXPECT_EQ(m["model"], " gpt-x ");
    EXPECT_EQ(DebugBundleManifestText(m).Std().find("sk-never-written"), std::string::npos);
  }
}

TEST(DebugBundleManifest, PixelCountProxyIn64Bits) {
  DebugBundleSources s;
  EXPECT_EQ(Manifest(s, {Exported(1024, 768), Exported(512, 512)})["sizes"]["attachments_pixel_count_proxy"],
            1048576);
  // Three images of 65535 x 65535 pixels: well past 32 bits.
  const json big = Manifest(s, {Exported(65535, 65535), Exported(65535, 65535), Exported(65535, 65535)});
  EXPECT_EQ(big["sizes"]["attachments_pixel_count_proxy"].get<int64_t>(), 3 * int64_t(65535) * 65535);
}

TEST(DebugBundleManifest, SummaryCountsEveryImageAndListsTheExportedOnes) {
  const DebugBundleSources s = FixtureSources();
  ExportedAttachment a = Exported(1024, 768);
  a.viewId = "M31_Light_0012";
  a.maxPixels = 1024;
  a.originTurnNumber = -3;
  a.originTranscriptMessageId = 4000000000u;
  const json m = Manifest(s, {a});
  EXPECT_EQ(m["attachment_summary"],
            json({{"count", 3},
                  {"primary_count", 1},
                  {"reference_count", 2},
                  {"reference_duplicates_suppressed", true}}));
  ASSERT_EQ(m["attachments"].size(), 1u);
  EXPECT_EQ(m["attachments"][0], json({{"kind", "view"},
                                       {"tier", "primary"},
                                       {"view_id", "M31_Light_0012"},
                                       {"width_px", 1024},
                                       {"height_px", 768},
                                       {"max_pixels", 1024},
                                       {"origin_turn_number", -3},
                                       {"origin_transcript_message_id", 4000000000u},
                                       {"file", "attachments/attachment_0_v.jpg"}}));
}

TEST(DebugBundleManifest, TheContextFallsBackToTheRawTextForTheCaptureFields) {
  DebugBundleSources s;
  s.rawContext = "core.timestamp: 2024-05-06T07:08:09Z\ncore.context_format: flat_kv_v2\n"
                 "workspace.image_count: 4\nworkspace.active_image_id: raw\n";
  const json m = Manifest(s);
  EXPECT_EQ(m["created_utc"], "2024-05-06T07:08:09Z");
  EXPECT_EQ(m["context_format"], "flat_kv_v2");
  // The workspace keys are read from the prepared text only.
  EXPECT_FALSE(m.contains("workspace_image_count"));
  EXPECT_FALSE(m.contains("workspace_active_image_id"));
  EXPECT_EQ(m["context_present"], false);
  EXPECT_EQ(m["context_raw_present"], true);
}

TEST(DebugBundleManifest, WrittenSortedIndentedUtf8WithoutFinalLineFeed) {
  DebugBundleSources s;
  s.settings.model = String::UTF8ToUTF16("mod\xC3\xA8le");
  const std::string text = DebugBundleManifestText(Manifest(s)).Std();
  EXPECT_EQ(text.substr(0, 4), "{\n  ");
  EXPECT_EQ(text.back(), '}');
  EXPECT_NE(text.find("\"model\": \"mod\xC3\xA8le\""), std::string::npos);
  EXPECT_LT(text.find("\"assistant_present\""), text.find("\"attachment_summary\""));
  EXPECT_LT(text.find("\"attachments\""), text.find("\"chat_present\""));
  EXPECT_LT(text.find("\"worker_log_present\""), text.rfind("}"));
}

// The whole manifest of the fixture turn, as the bundle writes it.
TEST(DebugBundleManifest, FixtureTurnMatchesTheGolden) {
  for (const DebugBundleFile& f : BuildDebugBundleFiles(FixtureSources()))
    if (f.name == String("manifest.json")) return qvltest::ExpectGolden("manifest-workspace.json", f.bytes.Std());
  ADD_FAILURE() << "no manifest.json";
}

} // namespace
