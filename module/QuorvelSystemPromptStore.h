// The system prompt on disk ("system-prompt.txt" in the configuration
// folder), its managed metadata in the host settings, and the pending offer
// to upgrade a custom prompt to the current default. GUI thread only.
#pragma once
#include <pcl/String.h>

namespace pcl {

// "<configuration folder>/system-prompt.txt".
String QuorvelSystemPromptFilePath();

// Loads the prompt in effect, creating the file or replacing an untouched
// earlier default as ResolveSystemPromptLoadForTests decides, updates the
// metadata, writes one console note and sets or empties the pending offer.
// Stores through autoUpdated (when not null) whether an earlier default was
// replaced. Write and metadata failures are console warnings; the metadata
// is stored only once the file holds the text it describes. Throws Error
// when an existing file cannot be read.
String LoadSystemPromptWithMigrationImpl(bool* autoUpdated);
String LoadSystemPromptWithMigration();
String LoadSystemPromptWithMigrationForTests(bool& autoUpdated);

// Writes the text (owner-only, atomically) and marks it managed when it is the
// current default, custom otherwise; the empty text removes the file and all
// metadata. Empties the pending offer. Throws Error; on a failed write
// nothing else changes.
void SaveSystemPrompt(const String& text);
// SaveSystemPrompt of the built-in default; failures become console warnings.
void ResetSystemPrompt();
// "update pending", "managed default", "custom", or "unavailable" on failure.
String GetSystemPromptStateLabel();

// Moves the pending offer into id (untrimmed); true when it was non-empty.
bool TakePendingSystemPromptUpgradeOffer(String& id);
bool HasPendingSystemPromptUpgradeOffer();
// Records the refusal of the (trimmed, non-blank) id and empties the offer;
// a blank id changes nothing. Throws Error when the key cannot be written.
void DeclineSystemPromptUpgradeOffer(const String& id);

void StoreManagedSystemPromptMetadataForTests(const String& id, const String& hash);
bool LoadManagedSystemPromptMetadataForTests(String& id, String& hash);

// Used by the settings reset.
// The process-wide pending offer (empty: none).
String& PendingSystemPromptUpgradeOfferStorage();
// Removes "Quorvel/systemPromptDefaultId" and "Quorvel/systemPromptLastAppliedHash".
void ClearManagedSystemPromptMetadata();

} // namespace pcl
