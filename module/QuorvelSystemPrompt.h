// The built-in default system prompt, the prompt hash, and the load decision
// that tells an untouched default (replace it) from the user's own text (keep
// it). Pure: reads no file and no setting. Any thread.
#pragma once
#include <pcl/String.h>

#include <array>
#include <string_view>

namespace pcl {

// Id of the current default; stored with the managed metadata and offered to
// the user.
inline constexpr const char* kDefaultSystemPromptId = "system-prompt-v8.6";

// The current default prompt as UTF-8.
extern const std::string_view kDefaultSystemPromptText;

// Hashes of default prompts that releases wrote before the managed metadata
// existed; a file with one of them is an untouched old default. Quorvel
// shipped no such release, so the list is empty.
inline constexpr std::array<std::string_view, 0> kLegacyDefaultSystemPromptHashes{};

// kDefaultSystemPromptText as a host string.
String DefaultSystemPromptText();
// kLegacyDefaultSystemPromptHashes as host strings.
Array<String> LegacyDefaultSystemPromptHashes();

// FNV-1a 64 over the UTF-8 bytes of the text up to its first NUL, written
// "0x" + 16 upper-case hex digits (QuorvelFNV1a64Hex).
String HashPromptText(const String& text);

struct SystemPromptLoadDecisionForTests {
  String prompt;               // the system prompt to use
  bool writeFile = false;      // write prompt to the file
  bool storeMetadata = false;  // store metaId/metaHash, forget a declined offer
  bool clearMetadata = false;  // remove the managed metadata
  String metaId;
  String metaHash;
  bool autoUpdated = false;    // an untouched earlier default was replaced
  bool preservedCustom = false;
  bool preservedDefaultAvailable = false;
  bool offerUpgrade = false;
  String offeredId;
};

// Decides what a load does with the prompt file from what is on disk
// (fileExists, fileText) and in the host settings (stored id and hash, the
// declined id). Ids and the stored hash are compared trimmed, texts by hash.
SystemPromptLoadDecisionForTests ResolveSystemPromptLoadForTests(bool fileExists, const String& fileText,
                                                                 const String& storedDefaultId,
                                                                 const String& storedHash,
                                                                 const String& declinedDefaultId,
                                                                 const String& currentDefaultId,
                                                                 const String& currentDefaultText,
                                                                 const Array<String>& legacyDefaultHashes);

} // namespace pcl
