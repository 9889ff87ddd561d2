/*
 * Keeps the prompt file and its managed metadata in the host settings in step. A load reads the
 * file and three settings keys and lets ResolveSystemPromptLoadForTests decide. It writes the file
 * first and stores metadata only after that write succeeds, then writes one console note and
 * overwrites the pending offer. Save, reset and decline change the same keys directly, and each of
 * them empties the offer. The state label reads the offer, the file and the stored hash without
 * changing any of them. The offer is a function-local static shared by every caller.
 */
#include "module/QuorvelSystemPromptStore.h"

#include <pcl/Console.h>
#include <pcl/Exception.h>
#include <pcl/File.h>
#include <pcl/Settings.h>

#include "module/QuorvelConfigDirectory.h"
#include "module/QuorvelSystemPrompt.h"

namespace pcl {

namespace {

// Every key lives under one prefix: "systemPromptDefaultId" is stored as
// "Quorvel/systemPromptDefaultId".
IsoString MakeKey(const IsoString& name) { return "Quorvel/" + name; }

void StoreManagedSystemPromptMetadata(const String& id, const String& hash) {
  Settings::Write(MakeKey("systemPromptDefaultId"), id);
  Settings::Write(MakeKey("systemPromptLastAppliedHash"), hash);
}

// Both reads run before the test, so each out-parameter is filled whenever its own key exists. The
// result is true when either key is present.
bool LoadManagedSystemPromptMetadata(String& id, String& hash) {
  const bool hasId = Settings::Read(MakeKey("systemPromptDefaultId"), id);
  const bool hasHash = Settings::Read(MakeKey("systemPromptLastAppliedHash"), hash);
  return hasId || hasHash;
}

} // namespace

String QuorvelSystemPromptFilePath() { return QuorvelConfigDirectory() + "/system-prompt.txt"; }

// Created on first use and kept for the life of the process; an empty string means no offer.
String& PendingSystemPromptUpgradeOfferStorage() {
  static String s_defaultId;
  return s_defaultId;
}

void ClearManagedSystemPromptMetadata() {
  Settings::Remove(MakeKey("systemPromptDefaultId"));
  Settings::Remove(MakeKey("systemPromptLastAppliedHash"));
}

String LoadSystemPromptWithMigrationImpl(bool* autoUpdated) {
  const String path = QuorvelSystemPromptFilePath();
  const bool exists = File::Exists(path);
  // A missing file is passed on as empty text together with exists=false, so the resolver can tell
  // a missing file from an empty one.
  const String text = exists ? QuorvelReadConfigTextFile(path) : String();

  String storedId, storedHash, declinedId;
  // The result is ignored; absent keys simply leave the strings empty.
  LoadManagedSystemPromptMetadata(storedId, storedHash);
  Settings::Read(MakeKey("systemPromptDeclinedDefaultId"), declinedId);

  const SystemPromptLoadDecisionForTests d =
    ResolveSystemPromptLoadForTests(exists, text, storedId, storedHash, declinedId, kDefaultSystemPromptId,
                                    DefaultSystemPromptText(), LegacyDefaultSystemPromptHashes());

  // With no write requested, the file already holds the prompt. With a write requested, this stays
  // false until the write returns, so a failed write keeps the metadata below from being stored.
  bool fileHoldsPrompt = !d.writeFile;
  if (d.writeFile) {
    try {
      QuorvelWriteConfigTextFile(path, d.prompt);
      fileHoldsPrompt = true;
      // The note is written only when the file did not exist before this load.
      if (!exists) Console().NoteLn("Quorvel: Created default system prompt at: " + path);
    } catch (...) {
      Console().WarningLn("Quorvel: Could not write managed system prompt to disk.");
    }
  }

  try {
    // Clearing runs before storing, so a decision that asks for both ends with the new metadata in
    // place.
    if (d.clearMetadata) ClearManagedSystemPromptMetadata();
    // Metadata naming a text the file does not hold would make the next load
    // take the old file for the user's own edit and stop managing it.
    if (d.storeMetadata && fileHoldsPrompt) {
      StoreManagedSystemPromptMetadata(d.metaId, d.metaHash);
      Settings::Remove(MakeKey("systemPromptDeclinedDefaultId"));
    }
  } catch (const Exception& e) {
    Console().WarningLn("Quorvel: Failed to update system prompt metadata: " + e.Message());
  } catch (...) {
    Console().WarningLn("Quorvel: Failed to update system prompt metadata.");
  }

  // At most one note is written, chosen in this order of precedence.
  if (d.autoUpdated)
    Console().NoteLn(String("Quorvel: Auto-updated the managed default system prompt to ") + kDefaultSystemPromptId +
                     ".");
  else if (d.offerUpgrade)
    Console().NoteLn(
      "Quorvel: Preserved the existing system prompt and will ask whether to upgrade to the latest default.");
  else if (d.preservedDefaultAvailable)
    Console().NoteLn("Quorvel: Preserved the existing system prompt; the latest default remains available via reset.");
  else if (d.preservedCustom)
    Console().NoteLn("Quorvel: Preserved custom system prompt; reset to adopt the latest default.");

  // The offered id is kept trimmed. A load without an offer empties any offer left from an earlier
  // load.
  PendingSystemPromptUpgradeOfferStorage() = d.offerUpgrade ? d.offeredId.Trimmed() : String();
  if (autoUpdated != nullptr) *autoUpdated = d.autoUpdated;
  return d.prompt;
}

String LoadSystemPromptWithMigration() { return LoadSystemPromptWithMigrationImpl(nullptr); }

String LoadSystemPromptWithMigrationForTests(bool& autoUpdated) {
  return LoadSystemPromptWithMigrationImpl(&autoUpdated);
}

void SaveSystemPrompt(const String& text) {
  const String path = QuorvelSystemPromptFilePath();
  // Empty text removes the file, both metadata keys, the declined id and the offer, so the next
  // load sees a missing file and no metadata.
  if (text.IsEmpty()) {
    if (File::Exists(path)) File::Remove(path);
    ClearManagedSystemPromptMetadata();
    Settings::Remove(MakeKey("systemPromptDeclinedDefaultId"));
    PendingSystemPromptUpgradeOfferStorage().Clear();
    return;
  }
  // The write comes first; if it throws, nothing below runs and the settings stay as they were.
  QuorvelWriteConfigTextFile(path, text);
  const String defaultHash = HashPromptText(DefaultSystemPromptText());
  // Texts are compared by hash. The current default is recorded as managed under the current id;
  // any other text clears the metadata, so later loads treat it as custom.
  if (HashPromptText(text) == defaultHash) {
    StoreManagedSystemPromptMetadata(kDefaultSystemPromptId, defaultHash);
    Settings::Remove(MakeKey("systemPromptDeclinedDefaultId"));
  } else {
    ClearManagedSystemPromptMetadata();
  }
  PendingSystemPromptUpgradeOfferStorage().Clear();
}

void ResetSystemPrompt() {
  try {
    SaveSystemPrompt(DefaultSystemPromptText());
  } catch (const Exception& e) {
    Console().WarningLn("Quorvel: Failed to reset system prompt: " + e.Message());
  } catch (...) {
    Console().WarningLn("Quorvel: Failed to reset system prompt (unknown error).");
  }
}

String GetSystemPromptStateLabel() {
  try {
    const String pending = PendingSystemPromptUpgradeOfferStorage().Trimmed();
    // Both sides are trimmed. An offer counts as pending only when it names the current default
    // id.
    if (!pending.IsEmpty() && pending == String(kDefaultSystemPromptId).Trimmed()) return "update pending";
    const String path = QuorvelSystemPromptFilePath();
    // A missing file is reported as the managed default.
    if (!File::Exists(path)) return "managed default";
    const String fileHash = HashPromptText(QuorvelReadConfigTextFile(path));
    if (fileHash == HashPromptText(DefaultSystemPromptText())) return "managed default";
    String storedId, storedHash;
    LoadManagedSystemPromptMetadata(storedId, storedHash);
    // A file matching the last applied hash, such as an earlier default written by a load, still
    // counts as managed.
    if (!storedHash.IsEmpty() && storedHash.Trimmed() == fileHash) return "managed default";
    return "custom";
  } catch (...) {
    return "unavailable";
  }
}

bool TakePendingSystemPromptUpgradeOffer(String& id) {
  String& pending = PendingSystemPromptUpgradeOfferStorage();
  // The stored value is handed over as is and then emptied, so a second call returns false.
  id = pending;
  pending.Clear();
  return !id.IsEmpty();
}

// Whitespace-only storage counts as no offer here.
bool HasPendingSystemPromptUpgradeOffer() { return !PendingSystemPromptUpgradeOfferStorage().Trimmed().IsEmpty(); }

void DeclineSystemPromptUpgradeOffer(const String& id) {
  const String trimmed = id.Trimmed();
  if (trimmed.IsEmpty()) return;
  // The key is written before the offer is emptied; if the write throws, the offer stays pending.
  Settings::Write(MakeKey("systemPromptDeclinedDefaultId"), trimmed);
  PendingSystemPromptUpgradeOfferStorage().Clear();
}

void StoreManagedSystemPromptMetadataForTests(const String& id, const String& hash) {
  StoreManagedSystemPromptMetadata(id, hash);
}

bool LoadManagedSystemPromptMetadataForTests(String& id, String& hash) { return LoadManagedSystemPromptMetadata(id, hash); }

} // namespace pcl
