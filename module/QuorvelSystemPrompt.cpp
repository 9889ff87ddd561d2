/*
 * Supplies the default system prompt from embedded resources and the hashes of earlier default
 * texts, and hashes prompt text for comparison. It also decides what to do with the prompt file
 * when it is loaded. ResolveSystemPromptLoadForTests does no I/O. From whether the file exists,
 * its text and the stored metadata, it returns the prompt to use. It also returns flags that say
 * whether to rewrite the file, store or clear the managed metadata, or offer an upgrade.
 */
#include "module/QuorvelSystemPrompt.h"

#include <QuorvelResources.h>

#include "module/QuorvelHash.h"

namespace pcl {

const std::string_view kDefaultSystemPromptText = pcl::resources::default_system_prompt_md;

String DefaultSystemPromptText() { return String::UTF8ToUTF16(kDefaultSystemPromptText); }

Array<String> LegacyDefaultSystemPromptHashes() {
  Array<String> hashes;
  for (std::string_view hash : kLegacyDefaultSystemPromptHashes) hashes.Add(String(hash.data(), hash.size()));
  return hashes;
}

String HashPromptText(const String& text) {
  // Only the text before the first NUL is hashed, so the hash matches what a file that ends at a
  // NUL yields.
  const size_type nul = text.Find(char16_t(0));
  return QuorvelFNV1a64Hex(nul == String::notFound ? text : text.Left(nul));
}

SystemPromptLoadDecisionForTests ResolveSystemPromptLoadForTests(bool fileExists, const String& fileText,
                                                                 const String& storedDefaultId,
                                                                 const String& storedHash,
                                                                 const String& declinedDefaultId,
                                                                 const String& currentDefaultId,
                                                                 const String& currentDefaultText,
                                                                 const Array<String>& legacyDefaultHashes) {
  SystemPromptLoadDecisionForTests d;
  const String currentId = currentDefaultId.Trimmed();
  const String storedId = storedDefaultId.Trimmed();
  // The inputs are trimmed, so blanks around stored values cannot break the matches below.
  const String stored = storedHash.Trimmed();
  const String declinedId = declinedDefaultId.Trimmed();
  const String defaultHash = HashPromptText(currentDefaultText);

  auto manageDefault = [&] {
    d.storeMetadata = true;
    d.metaId = currentId;
    d.metaHash = defaultHash;
  };
  auto replaceByDefault = [&](bool autoUpdated) {
    d.prompt = currentDefaultText;
    d.writeFile = true;
    d.autoUpdated = autoUpdated;
    manageDefault();
  };

  // With no file, the default is written and managed but not reported as an automatic update.
  if (!fileExists) {
    replaceByDefault(false);
    return d;
  }

  const String fileHash = HashPromptText(fileText);
  d.prompt = fileText;

  // With no stored hash, the file is not managed yet. Exactly the current default is adopted
  // without a rewrite, and a legacy default is replaced. Anything else is kept as the user's own
  // prompt.
  if (stored.IsEmpty()) {
    if (fileHash == defaultHash) {
      manageDefault();
      return d;
    }
    for (const String& legacy : legacyDefaultHashes)
      if (fileHash == legacy.Trimmed()) {
        replaceByDefault(true);
        return d;
      }
    d.preservedCustom = true;
    d.preservedDefaultAvailable = true;
    // An upgrade is offered only if the user has not already declined this default id.
    if (declinedId != currentId) {
      d.offerUpgrade = true;
      d.offeredId = currentId;
    }
    return d;
  }

  // The file is unchanged since it was managed. If it is the current default, only a changed id
  // refreshes the metadata; otherwise it is an older managed default and is replaced.
  if (fileHash == stored) {
    if (fileHash == defaultHash) {
      if (storedId != currentId) manageDefault();
      return d;
    }
    replaceByDefault(true);
    return d;
  }

  // The file was edited after it was managed. Management stops and the text is kept, and it counts
  // as custom only if it differs from the current default.
  d.clearMetadata = true;
  d.preservedCustom = fileHash != defaultHash;
  return d;
}

} // namespace pcl
