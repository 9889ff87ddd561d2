/*
 * Checks three things in the system-prompt module. First, that HashPromptText gives the same hex
 * hash as the shared FNV-1a 64-bit helper. Second, that ResolveSystemPromptLoadForTests makes the
 * right choice for each mix of file contents, stored metadata and declined upgrade id. Third, that
 * the built-in default prompt keeps its id, encoding, title and section order. The decision tests
 * run table rows through Check, which compares every field of the result, including the metadata
 * derived from the current id and default text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "module/QuorvelHash.h"
#include "module/QuorvelSystemPrompt.h"

using namespace pcl;

namespace {

// Turns a String into std::string so that gtest prints readable text when a comparison fails.
std::string U8(const String& s) { return s.ToUTF8().Std(); }

TEST(QuorvelSystemPromptHash, IsTheSharedFnvHashUpToTheFirstNul) {
  EXPECT_EQ(HashPromptText(String()), String("0xCBF29CE484222325"));
  for (const char* text : {"a", "foobar", "# Prompt\nline\n"})
    EXPECT_EQ(HashPromptText(String(text)), QuorvelFNV1a64Hex(String(text))) << text;
  // Non-ASCII text is hashed as its UTF-8 bytes: a UTF-16 string decoded from these three bytes
  // hashes the same as the raw byte view.
  EXPECT_EQ(HashPromptText(String::UTF8ToUTF16("\xE6\x98\x9F")), QuorvelFNV1a64Hex(std::string_view("\xE6\x98\x9F")));
  // An embedded NUL ends the hashed text, so the seven-unit string with a NUL after "abc" hashes
  // like "abc" alone.
  EXPECT_EQ(HashPromptText(String(u"abc\0def", 7)), HashPromptText(String("abc")));
  // Trailing line feeds are not trimmed before hashing, so one extra line feed changes the hash.
  EXPECT_NE(HashPromptText(String("abc\n")), HashPromptText(String("abc")));
}

// One row of the load decision: what was found, and every field of the result.
struct Row {
  const char* name;
  bool fileExists;
  // Inputs: the file's text, the id and hash stored as metadata, and the id whose upgrade offer
  // the user declined.
  String fileText, storedId, storedHash, declinedId;
  // Expected:
  String prompt;
  // Expected flags of the decision, each compared by Check against the field of the same name.
  bool writeFile, storeMetadata, clearMetadata, autoUpdated, preservedCustom, preservedDefaultAvailable, offerUpgrade;
};

// The id Check passes as current, after wrapping it in two spaces and a line feed to show that the
// resolver trims it.
const String kCurrentId = "system-prompt-v9";
const String kDefault = "# Default prompt\nBe precise.\n";
const String kLegacy = "# Old default\n";
const String kOlderManaged = "# Previous managed default\n";
const String kMine = "# My own prompt\n";

// Runs the resolver on one row and compares every field. The metadata id and hash are expected
// only when storeMetadata is set, and the offered id only when offerUpgrade is set; each is
// expected to be empty otherwise.
void Check(const Row& r, const Array<String>& legacy) {
  const SystemPromptLoadDecisionForTests d = ResolveSystemPromptLoadForTests(
    r.fileExists, r.fileText, r.storedId, r.storedHash, r.declinedId, "  " + kCurrentId + "\n", kDefault, legacy);
  // Tags every failure below with the row's name, since all rows share one loop.
  SCOPED_TRACE(r.name);
  // Prompts are compared as UTF-8 so a mismatch prints both texts.
  EXPECT_EQ(U8(d.prompt), U8(r.prompt));
  EXPECT_EQ(d.writeFile, r.writeFile);
  EXPECT_EQ(d.storeMetadata, r.storeMetadata);
  EXPECT_EQ(d.clearMetadata, r.clearMetadata);
  EXPECT_EQ(d.autoUpdated, r.autoUpdated);
  EXPECT_EQ(d.preservedCustom, r.preservedCustom);
  EXPECT_EQ(d.preservedDefaultAvailable, r.preservedDefaultAvailable);
  EXPECT_EQ(d.offerUpgrade, r.offerUpgrade);
  // The id is stored and offered trimmed, with the hash of the default.
  EXPECT_EQ(U8(d.metaId), r.storeMetadata ? U8(kCurrentId) : "");
  EXPECT_EQ(U8(d.metaHash), r.storeMetadata ? U8(HashPromptText(kDefault)) : "");
  EXPECT_EQ(U8(d.offeredId), r.offerUpgrade ? U8(kCurrentId) : "");
}

TEST(QuorvelSystemPromptDecision, EachRowOfTheTable) {
  const String h = HashPromptText(kDefault);
  // One unrelated hash, and the legacy default's hash padded with blanks and a line feed. Row 3
  // only matches if the resolver trims legacy entries.
  const Array<String> legacy = {"0x0000000000000001", " " + HashPromptText(kLegacy) + " \n"};
  // Row 4 offers the upgrade because the declined id (v8) is not current, while row 5 withholds it
  // because the declined id equals the current one once trimmed. In row 9 the stored hash is the
  // default's but the file differs, so the user's text is kept and the metadata cleared.
  const Row rows[] = {
    // name, exists, file, storedId, storedHash, declined -> prompt, write, store, clear, auto, custom, defaultAvail, offer
    {"1 no file, whatever the metadata says", false, "", "v1", HashPromptText(kMine), kCurrentId,
     kDefault, true, true, false, false, false, false, false},
    {"2 file is the default, no metadata", true, kDefault, "", "", "",
     kDefault, false, true, false, false, false, false, false},
    {"3 legacy default, no metadata", true, kLegacy, "", "", "",
     kDefault, true, true, false, true, false, false, false},
    {"4 user's text, no metadata", true, kMine, "", "", "system-prompt-v8",
     kMine, false, false, false, false, true, true, true},
    {"5 user's text, offer declined (blanks around the id)", true, kMine, "", "", " " + kCurrentId + "\t",
     kMine, false, false, false, false, true, true, false},
    {"6 managed default under an outdated id", true, kDefault, "system-prompt-v8", h, "",
     kDefault, false, true, false, false, false, false, false},
    {"7 managed default, up to date", true, kDefault, " " + kCurrentId + " ", h + "\n", "",
     kDefault, false, false, false, false, false, false, false},
    {"8 untouched earlier managed default", true, kOlderManaged, "v7", HashPromptText(kOlderManaged), "",
     kDefault, true, true, false, true, false, false, false},
    {"9 managed file edited by the user", true, kMine, kCurrentId, h, "",
     kMine, false, false, true, false, true, false, false},
    {"10 file is the default, metadata of another text", true, kDefault, "v7", HashPromptText(kOlderManaged), "",
     kDefault, false, false, true, false, false, false, false},
  };
  for (const Row& r : rows) Check(r, legacy);
}

// An empty file still counts as a file: it is user text without metadata, and an edit with it. The
// stored hash is compared case-sensitively, the file text byte for byte, and the declined id with
// case.
TEST(QuorvelSystemPromptDecision, EdgeCases) {
  const String h = HashPromptText(kDefault);
  // The legacy hash here is unpadded, unlike in the table test.
  const Array<String> legacy = {HashPromptText(kLegacy)};
  const Row rows[] = {
    {"empty file without metadata is the user's text", true, "", "", "", "",
     "", false, false, false, false, true, true, true},
    {"empty file with metadata counts as edited", true, "", kCurrentId, h, "",
     "", false, false, true, false, true, false, false},
    {"lower-case stored hash of the default", true, kDefault, kCurrentId, h.Lowercase(), "",
     kDefault, false, false, true, false, false, false, false},
    {"legacy default with metadata present is the user's", true, kLegacy, kCurrentId, h, "",
     kLegacy, false, false, true, false, true, false, false},
    {"default plus a trailing line feed is another text", true, kDefault + "\n", "", "", "",
     kDefault + "\n", false, false, false, false, true, true, true},
    {"default behind a byte-order mark is another text", true, String(u"\uFEFF") + kDefault, "", "", "",
     String(u"\uFEFF") + kDefault, false, false, false, false, true, true, true},
    {"declined id differing in case still offers", true, kMine, "", "", "SYSTEM-PROMPT-V9",
     kMine, false, false, false, false, true, true, true},
  };
  for (const Row& r : rows) Check(r, legacy);

  // Without a legacy list an old default is just the user's text.
  Check({"empty legacy list", true, kLegacy, "", "", "", kLegacy, false, false, false, false, true, true, true}, {});
}

// Pins the built-in prompt: its exact id, ASCII-only bytes, an empty first line before the title,
// a mention of the context format, and the wrapper returning the same text.
TEST(QuorvelDefaultSystemPrompt, HasItsIdTitleAndSectionsInOrder) {
  EXPECT_STREQ(kDefaultSystemPromptId, "system-prompt-v8.6");
  const std::string text(kDefaultSystemPromptText);
  // ASSERT stops at the first non-ASCII byte, so one stray character yields one failure rather
  // than many.
  for (unsigned char c : text) ASSERT_LT(c, 0x80u) << "the default prompt is 7-bit ASCII";
  // rfind from position 0 can only match at the start, so this is a prefix test.
  EXPECT_EQ(text.rfind("\n# Quorvel System Prompt\n", 0), 0u) << "first line empty, then the title";
  EXPECT_NE(text.find("flat_kv_v2"), std::string::npos);
  EXPECT_EQ(U8(DefaultSystemPromptText()), text);

  const std::vector<std::string> sections = {
    "## [POLICY_LAYERS]", "## [RICH_UI]", "## [MULTI_TURN]", "## [CONVERSATION_FIRST]", "## [MULTI_IMAGE_CONTEXT]",
    "## [EVIDENCE_RANK]", "## [CONFLICT_RESOLUTION]", "## [STATE_DETECTION]", "## [CONTEXT_SCHEMA]",
    "## [PROHIBITED_OPERATIONS]", "## [CAPABILITY_ROUTING]", "## [WORKFLOWS]", "[WORKFLOW_OSC_LINEAR]",
    "[WORKFLOW_RGB_LINEAR]", "[WORKFLOW_LRGB]", "[WORKFLOW_SHO_LINEAR]", "[WORKFLOW_NBZ_LINEAR]", "[MULTI_IMAGE]",
    "## [DIAGNOSTICS]", "[PIXELMATH_ERRORS]", "[MASK_TYPES]", "[HALO_DIAGNOSTICS]", "[OVERPROCESSING_SIGNALS]",
    "[SESSION_PLANNING]", "[STRETCH_TOOLS]", "[GHS_TRANSITION_PLAYBOOK]", "[SPCC_CONFIG]", "[DEBAYER]",
    "[VERSION_GATING]", "[SCNR_RULES]", "[INTEGRATION_DETECTION]", "[SNR_RULES]", "[BRIGHT_CORES]",
    "[SPFC_WORKFLOW]", "## [RESPONSE_TEMPLATE]", "## [LINEAR_VS_NONLINEAR_TABLE]", "## [SAFETY_CONSTRAINTS]",
    "## [EXAMPLE_RESPONSES]", "## [POST_STRETCH_WORKFLOW] (MANDATORY CHECK)", "## [STAR_RECOMBINATION]",
    "## [ARTISTIC_PROTOCOL]"};
  std::string::size_type at = 0;
  // Each search starts just past the previous match, so a section placed before its predecessor is
  // reported as missing or out of order.
  for (const std::string& s : sections) {
    // Tags are also mentioned in prose; the section itself opens a line.
    const std::string::size_type found = text.find("\n" + s, at);
    ASSERT_NE(found, std::string::npos) << s << " missing or out of order";
    // Plus one skips the newline just matched, so the next search begins inside the found tag.
    at = found + 1;
  }
  // These tags and headings need only appear somewhere in the text, in any order.
  for (const char* tag : {"[HARD_INVARIANT]", "[DEFAULT_WORKFLOW]", "[RECOVERY_PATH]", "[ADVANCED_EXCEPTION]",
                          "[ARTISTIC_OPTION]", "Rich UI & Styling Guidelines", "Installed Tools", "[[ProcessID]]",
                          "[[ProcessID:Label]]"})
    EXPECT_NE(text.find(tag), std::string::npos) << tag;
}

} // namespace
