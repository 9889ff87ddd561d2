/*
 * Tests for the system prompt store, which keeps the prompt text in a file and tracks whether that
 * file is the managed default through three settings keys: an id, a hash of the applied text, and
 * a declined offer id. It also keeps an in-memory pending upgrade offer. Loading with migration
 * decides between creating, adopting, auto-updating or keeping the file, and may raise or clear an
 * offer. Save, reset, decline and the state label all read or rewrite the same keys and offer.
 * Each test runs inside the ConfigSandbox fixture and injects faults through the host helpers.
 * Each test then compares the file contents, the full settings snapshot and the captured console
 * lines with exact expectations.
 */
#include <gtest/gtest.h>

#include <pcl/Exception.h>
#include <pcl/Settings.h>

#include <map>
#include <optional>

#include "ConfigSandbox.h"
#include "module/QuorvelSystemPrompt.h"
#include "module/QuorvelSystemPromptStore.h"

using namespace pcl;
using namespace qvltest;

namespace {

using Keys = std::map<std::string, std::string>;

// The three settings keys the store uses. Snapshots are compared against maps keyed by these exact
// strings.
const std::string kIdKey = "Quorvel/systemPromptDefaultId";
const std::string kHashKey = "Quorvel/systemPromptLastAppliedHash";
const std::string kDeclinedKey = "Quorvel/systemPromptDeclinedDefaultId";
const std::string kFile = "system-prompt.txt";

// Expected prompt text, and its hash computed the same way the store records it.
std::string DefaultText() { return std::string(kDefaultSystemPromptText); }
std::string DefaultHash() { return U8(HashPromptText(DefaultSystemPromptText())); }
// Hash of any text, for seeding metadata that describes an earlier or edited file.
std::string HashOf(const std::string& text) { return U8(HashPromptText(S(text))); }

// Fixture named after the store. It adds helpers for seeding state and building the expected
// creation note.
class QuorvelSystemPromptStore : public ConfigSandbox {
protected:
  // Writes the file only if a text is given, so a missing optional leaves no file. Every key in
  // the map is then written to settings.
  void Seed(std::optional<std::string> file, const Keys& keys) {
    if (file) WriteRaw(kFile, *file);
    for (const auto& [k, v] : keys) Settings::Write(IsoString(k), S(v));
  }
  // Built per call because the note includes the sandbox path, which is only known after setup.
  std::string Created() const { return "Quorvel: Created default system prompt at: " + PathOf(kFile); }
};

// Exact console notes the load and save paths emit, compared verbatim.
const char* kAutoUpdateNote = "Quorvel: Auto-updated the managed default system prompt to system-prompt-v8.6.";
const char* kOfferNote =
  "Quorvel: Preserved the existing system prompt and will ask whether to upgrade to the latest default.";
const char* kResetAvailableNote =
  "Quorvel: Preserved the existing system prompt; the latest default remains available via reset.";
const char* kCustomNote = "Quorvel: Preserved custom system prompt; reset to adopt the latest default.";

// Decision table for loading. Each case seeds a file and keys, then checks the returned prompt,
// the file afterwards, every remaining key, the console lines, the pending offer and the
// auto-update flag. Every case fills fileAfter, because the loop dereferences it.
TEST_F(QuorvelSystemPromptStore, LoadCarriesOutEachDecision) {
  const std::string mine = "# My prompt\n";
  const std::string older = "# An earlier managed default\n";
  struct Case {
    const char* name;
    std::optional<std::string> file;
    Keys keys;
    // Expected:
    std::string prompt;
    std::optional<std::string> fileAfter;
    Keys keysAfter;
    // Lines use "created" as a placeholder, swapped for Created() below.
    std::vector<ConsoleEntry> lines; // {} for none; "created" is filled in below
    std::string pending;
    bool autoUpdated;
  };
  // Keys a current managed default leaves behind: the id and the default's hash, with no declined
  // key.
  const Keys managed = {{kIdKey, "system-prompt-v8.6"}, {kHashKey, DefaultHash()}};
  const std::vector<Case> cases = {
    {"absent: created", std::nullopt, {{kDeclinedKey, "system-prompt-v8.6"}},
     DefaultText(), DefaultText(), managed, {Note("created")}, "", false},
    {"unmanaged default: adopted", DefaultText(), {{kDeclinedKey, "old"}},
     DefaultText(), DefaultText(), managed, {}, "", false},
    {"custom without metadata: offer", mine, {},
     mine, mine, {}, {Note(kOfferNote)}, "system-prompt-v8.6", false},
    {"custom, offer declined", mine, {{kDeclinedKey, "system-prompt-v8.6"}},
     mine, mine, {{kDeclinedKey, "system-prompt-v8.6"}}, {Note(kResetAvailableNote)}, "", false},
    {"managed default, outdated id", DefaultText(), {{kIdKey, "system-prompt-v8.5"}, {kHashKey, DefaultHash()}, {kDeclinedKey, "x"}},
     DefaultText(), DefaultText(), managed, {}, "", false},
    {"managed default, up to date", DefaultText(), managed,
     DefaultText(), DefaultText(), managed, {}, "", false},
    {"earlier managed default: replaced", older, {{kIdKey, "system-prompt-v8.5"}, {kHashKey, HashOf(older)}},
     DefaultText(), DefaultText(), managed, {Note(kAutoUpdateNote)}, "", true},
    {"edited managed file", mine, managed,
     mine, mine, {}, {Note(kCustomNote)}, "", false},
    {"default under foreign metadata", DefaultText(), {{kIdKey, "v"}, {kHashKey, HashOf(older)}},
     DefaultText(), DefaultText(), {}, {}, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // TearDown then SetUp gives each case a fresh sandbox, so files and keys from the previous
    // case cannot leak into it.
    TearDown();
    SetUp();
    // A stale offer is seeded so the pending check below proves that every load replaces or clears
    // it.
    PendingSystemPromptUpgradeOfferStorage() = "stale offer";
    Seed(c.file, c.keys);
    // Starts at the opposite of the expectation, which proves the load assigns the flag in every
    // case.
    bool autoUpdated = !c.autoUpdated;
    const String prompt = LoadSystemPromptWithMigrationForTests(autoUpdated);
    EXPECT_EQ(U8(prompt), c.prompt);
    EXPECT_EQ(autoUpdated, c.autoUpdated);
    EXPECT_EQ(ReadRaw(kFile), *c.fileAfter);
    // The file mode is checked only where the case expects the contents to change, that is, where
    // the load wrote the file.
    if (c.file != c.fileAfter) {
      EXPECT_EQ(Mode(PathOf(kFile)), 0600u);
    }
    // The whole snapshot is compared, so any leftover key, such as a stale declined id, fails the
    // case.
    EXPECT_EQ(host::SettingsSnapshot(), c.keysAfter);
    std::vector<ConsoleEntry> lines = c.lines;
    for (auto& line : lines)
      if (line.second == "created") line.second = Created();
    EXPECT_EQ(Lines(), lines);
    EXPECT_EQ(U8(PendingSystemPromptUpgradeOfferStorage()), c.pending);
    EXPECT_EQ(HasPendingSystemPromptUpgradeOffer(), !c.pending.empty());
  }
}

// After the first load creates the managed default, a second load writes nothing, emits nothing
// and changes no key. It also drops an offer even when that offer names the current default.
TEST_F(QuorvelSystemPromptStore, SecondLoadAfterReachingManagedDefaultDoesNothing) {
  LoadSystemPromptWithMigration();
  const Keys keys = host::SettingsSnapshot();
  host::ClearConsole();
  PendingSystemPromptUpgradeOfferStorage() = "system-prompt-v8.6";
  EXPECT_EQ(U8(LoadSystemPromptWithMigration()), DefaultText());
  EXPECT_TRUE(Lines().empty());
  EXPECT_EQ(host::SettingsSnapshot(), keys);
  EXPECT_FALSE(HasPendingSystemPromptUpgradeOffer());
}

// Creating the new file fails, yet the load still returns the new default and reports an
// auto-update. The old file and the old metadata stay in place, a warning comes before the update
// note, and only the prompt file remains in the folder.
TEST_F(QuorvelSystemPromptStore, FailedWriteStoresNoMetadataSoTheNextLoadRetries) {
  const std::string older = "# An earlier managed default\n";
  Seed(older, {{kIdKey, "system-prompt-v8.5"}, {kHashKey, HashOf(older)}});
  host::InjectFault("File::CreateNewFile");
  bool autoUpdated = false;
  EXPECT_EQ(U8(LoadSystemPromptWithMigrationForTests(autoUpdated)), DefaultText());
  EXPECT_TRUE(autoUpdated);
  EXPECT_EQ(ReadRaw(kFile), older);
  EXPECT_EQ(host::SettingsSnapshot(), (Keys{{kIdKey, "system-prompt-v8.5"}, {kHashKey, HashOf(older)}}));
  EXPECT_EQ(Lines(), (std::vector<ConsoleEntry>{Warning("Quorvel: Could not write managed system prompt to disk."),
                                                Note(kAutoUpdateNote)}));
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{kFile});

  // Had the metadata named the new default, this load would take the old
  // file for the user's edit and stop managing it.
  host::ClearConsole();
  // The fault does not recur here, so the retry writes the file and emits only the update note.
  EXPECT_EQ(U8(LoadSystemPromptWithMigrationForTests(autoUpdated)), DefaultText());
  EXPECT_TRUE(autoUpdated);
  EXPECT_EQ(ReadRaw(kFile), DefaultText());
  EXPECT_EQ(Lines(), std::vector<ConsoleEntry>{Note(kAutoUpdateNote)});
}

// When the final move fails, the default is still returned. No file exists afterwards, no key is
// stored, the folder is left empty and one warning is logged.
TEST_F(QuorvelSystemPromptStore, FailedCreationStillReturnsTheDefault) {
  host::InjectFault("File::Move");
  EXPECT_EQ(U8(LoadSystemPromptWithMigration()), DefaultText());
  EXPECT_FALSE(Exists(kFile));
  EXPECT_TRUE(host::SettingsSnapshot().empty());
  EXPECT_EQ(Lines(), std::vector<ConsoleEntry>{Warning("Quorvel: Could not write managed system prompt to disk.")});
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{});
}

// First part: writing the hash key is refused, so the created note is followed by a warning that
// carries the store's message.
TEST_F(QuorvelSystemPromptStore, MetadataFailuresAreWarningsAndTheLoadGoesOn) {
  host::FailSettingsWrite(IsoString(kHashKey), "store refused");
  EXPECT_EQ(U8(LoadSystemPromptWithMigration()), DefaultText());
  EXPECT_EQ(Lines(), (std::vector<ConsoleEntry>{Note(Created()),
                                                Warning("Quorvel: Failed to update system prompt metadata: store refused")}));

  // Second part: a custom file with a stored hash makes the load try to remove metadata. A std
  // exception there gives the generic warning without a message, before the custom note.
  host::ClearConsole();
  WriteRaw(kFile, "# mine\n");
  Settings::Write(IsoString(kHashKey), String("0x0000000000000000"));
  host::InjectStdFault("Settings::Remove");
  EXPECT_EQ(U8(LoadSystemPromptWithMigration()), "# mine\n");
  EXPECT_EQ(Lines(), (std::vector<ConsoleEntry>{Warning("Quorvel: Failed to update system prompt metadata."),
                                                Note(kCustomNote)}));
}

// A read error is not caught: the pcl Error reaches the caller.
TEST_F(QuorvelSystemPromptStore, UnreadableFileReachesTheCaller) {
  WriteRaw(kFile, "# mine\n");
  host::InjectFault("File::ReadFile", "permission denied");
  EXPECT_THROW(LoadSystemPromptWithMigration(), Error);
}

// Bytes after an embedded NUL are dropped, so the file counts as the default and the default's
// hash is recorded.
TEST_F(QuorvelSystemPromptStore, TextAfterANulIsNotPartOfThePrompt) {
  WriteRaw(kFile, DefaultText() + std::string("\0garbage", 8));
  EXPECT_EQ(U8(LoadSystemPromptWithMigration()), DefaultText());
  EXPECT_EQ(host::SettingsSnapshot().at(kHashKey), DefaultHash());
}

// Each case saves over an old file that has all three keys and a pending offer. Empty text deletes
// the file and every key. Any other non-default text, even blanks or the default plus a line feed,
// keeps only the declined key. The exact default text gets the managed id and hash. Every case
// clears the offer and logs nothing.
TEST_F(QuorvelSystemPromptStore, SaveMarksDefaultManagedAndOtherTextsCustom) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::string> fileAfter;
    Keys keysAfter;
  };
  const std::vector<Case> cases = {
    {"empty removes everything", "", std::nullopt, {}},
    {"blanks are a custom text", "   ", "   ", {{kDeclinedKey, "declined"}}},
    {"default becomes managed", DefaultText(), DefaultText(), {{kIdKey, "system-prompt-v8.6"}, {kHashKey, DefaultHash()}}},
    {"default plus line feed is custom", DefaultText() + "\n", DefaultText() + "\n", {{kDeclinedKey, "declined"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    Seed(std::string("# old\n"), {{kIdKey, "v"}, {kHashKey, "0x1"}, {kDeclinedKey, "declined"}});
    PendingSystemPromptUpgradeOfferStorage() = "system-prompt-v8.6";
    SaveSystemPrompt(S(c.text));
    EXPECT_EQ(Exists(kFile), c.fileAfter.has_value());
    if (c.fileAfter) {
      EXPECT_EQ(ReadRaw(kFile), *c.fileAfter);
      EXPECT_EQ(Mode(PathOf(kFile)), 0600u);
    }
    EXPECT_EQ(host::SettingsSnapshot(), c.keysAfter);
    EXPECT_FALSE(HasPendingSystemPromptUpgradeOffer());
    EXPECT_TRUE(Lines().empty());
  }
}

// Saving empty text also removes a declined id, so the following load treats the prompt as absent
// and creates the default file.
TEST_F(QuorvelSystemPromptStore, SaveOfEmptyTextWithoutFileLetsTheNextLoadCreateIt) {
  Settings::Write(IsoString(kDeclinedKey), String("system-prompt-v8.6"));
  SaveSystemPrompt(String());
  EXPECT_TRUE(host::SettingsSnapshot().empty());
  LoadSystemPromptWithMigration();
  EXPECT_EQ(ReadRaw(kFile), DefaultText());
  EXPECT_EQ(Lines(), std::vector<ConsoleEntry>{Note(Created())});
}

// A failed save throws and leaves the file, both keys and the pending offer as they were.
TEST_F(QuorvelSystemPromptStore, FailedSaveChangesNeitherMetadataNorOffer) {
  Seed(DefaultText(), {{kIdKey, "system-prompt-v8.6"}, {kHashKey, DefaultHash()}});
  PendingSystemPromptUpgradeOfferStorage() = "system-prompt-v8.6";
  host::InjectFault("File::CreateNewFile", "disk full");
  EXPECT_THROW(SaveSystemPrompt("# mine\n"), Error);
  EXPECT_EQ(ReadRaw(kFile), DefaultText());
  EXPECT_EQ(host::SettingsSnapshot().size(), 2u);
  EXPECT_TRUE(HasPendingSystemPromptUpgradeOffer());
}

// Reset writes the default and records its hash. Its failures become warnings instead of
// exceptions: a pcl Error shows its message, and a std exception shows "unknown error".
TEST_F(QuorvelSystemPromptStore, ResetWritesTheDefaultOrWarns) {
  Seed(std::string("# mine\n"), {});
  ResetSystemPrompt();
  EXPECT_EQ(ReadRaw(kFile), DefaultText());
  EXPECT_EQ(host::SettingsSnapshot().at(kHashKey), DefaultHash());
  EXPECT_TRUE(Lines().empty());

  host::InjectFault("File::CreateNewFile", "disk full");
  ResetSystemPrompt();
  host::InjectStdFault("File::CreateNewFile");
  ResetSystemPrompt();
  EXPECT_EQ(Lines(), (std::vector<ConsoleEntry>{Warning("Quorvel: Failed to reset system prompt: disk full"),
                                                Warning("Quorvel: Failed to reset system prompt (unknown error).")}));
}

// An offer counts only if it names the current default id after trimming; otherwise the label
// follows the file. With no file, or with the exact default text, the label is "managed default".
// A file whose hash matches the stored hash, which is trimmed before comparing, is also "managed
// default". Without a matching hash the label is "custom", even when a declined key exists. A read
// failure gives "unavailable".
TEST_F(QuorvelSystemPromptStore, StateLabelFollowsOfferFileAndMetadata) {
  const std::string older = "# An earlier managed default\n";
  struct Case {
    const char* name;
    std::optional<std::string> file;
    Keys keys;
    std::string pending;
    const char* label;
  };
  const std::vector<Case> cases = {
    {"offer for the current default", std::string("# mine\n"), {}, " system-prompt-v8.6 ", "update pending"},
    {"offer for another id follows the file", std::string("# mine\n"), {}, "system-prompt-v7", "custom"},
    {"no file", std::nullopt, {}, "", "managed default"},
    {"the default without metadata", DefaultText(), {}, "", "managed default"},
    {"earlier managed default", older, {{kHashKey, " " + HashOf(older) + "\n"}}, "", "managed default"},
    {"edited file", std::string("# mine\n"), {{kHashKey, HashOf(older)}}, "", "custom"},
    {"legacy-looking text without metadata", older, {{kDeclinedKey, "system-prompt-v8.6"}}, "", "custom"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    Seed(c.file, c.keys);
    PendingSystemPromptUpgradeOfferStorage() = S(c.pending);
    EXPECT_EQ(U8(GetSystemPromptStateLabel()), c.label);
  }
  WriteRaw(kFile, "# mine\n");
  host::InjectFault("File::ReadFile");
  EXPECT_EQ(U8(GetSystemPromptStateLabel()), "unavailable");
}

// Take with no offer returns false and empties the caller's id. A whitespace-only offer is not
// reported by Has, yet Take returns it untrimmed and clears it.
TEST_F(QuorvelSystemPromptStore, OfferCanBeTakenAndDeclined) {
  String id = "leftover";
  EXPECT_FALSE(TakePendingSystemPromptUpgradeOffer(id));
  EXPECT_TRUE(id.IsEmpty());

  PendingSystemPromptUpgradeOfferStorage() = "  ";
  EXPECT_FALSE(HasPendingSystemPromptUpgradeOffer());
  EXPECT_TRUE(TakePendingSystemPromptUpgradeOffer(id));
  EXPECT_EQ(U8(id), "  ");
  EXPECT_TRUE(PendingSystemPromptUpgradeOfferStorage().IsEmpty());

  // Declining with a blank id is ignored. A failed write throws and keeps the offer. A padded id
  // is trimmed, clears the offer and is stored bare.
  PendingSystemPromptUpgradeOfferStorage() = "system-prompt-v8.6";
  DeclineSystemPromptUpgradeOffer(" \t");
  EXPECT_TRUE(HasPendingSystemPromptUpgradeOffer());
  EXPECT_TRUE(host::SettingsSnapshot().empty());

  host::FailSettingsWrite(IsoString(kDeclinedKey));
  EXPECT_THROW(DeclineSystemPromptUpgradeOffer("system-prompt-v8.6"), Error);
  EXPECT_TRUE(HasPendingSystemPromptUpgradeOffer());

  DeclineSystemPromptUpgradeOffer(" system-prompt-v8.6\n");
  EXPECT_FALSE(HasPendingSystemPromptUpgradeOffer());
  EXPECT_EQ(host::SettingsSnapshot(), (Keys{{kDeclinedKey, "system-prompt-v8.6"}}));
}

// End to end: create the default, save a custom prompt, get one offer on the next load, and
// decline it. After that, loads only mention reset and the label stays "custom".
TEST_F(QuorvelSystemPromptStore, CustomPromptIsOfferedOnceUntilDeclined) {
  LoadSystemPromptWithMigration();
  SaveSystemPrompt("# mine\n");
  host::ClearConsole();

  EXPECT_EQ(U8(LoadSystemPromptWithMigration()), "# mine\n");
  EXPECT_EQ(Lines(), std::vector<ConsoleEntry>{Note(kOfferNote)});
  String id;
  ASSERT_TRUE(TakePendingSystemPromptUpgradeOffer(id));
  DeclineSystemPromptUpgradeOffer(id);

  host::ClearConsole();
  EXPECT_EQ(U8(LoadSystemPromptWithMigration()), "# mine\n");
  EXPECT_EQ(Lines(), std::vector<ConsoleEntry>{Note(kResetAvailableNote)});
  EXPECT_FALSE(HasPendingSystemPromptUpgradeOffer());
  EXPECT_EQ(U8(GetSystemPromptStateLabel()), "custom");
}

// Store writes both keys verbatim, without trimming. Load returns false when nothing is stored. It
// returns true with only the hash present and then leaves the caller's id untouched.
TEST_F(QuorvelSystemPromptStore, MetadataHelpersWriteAndReadBothKeys) {
  String id, hash;
  EXPECT_FALSE(LoadManagedSystemPromptMetadataForTests(id, hash));
  StoreManagedSystemPromptMetadataForTests(" v1 ", "0xABC");
  EXPECT_EQ(host::SettingsSnapshot(), (Keys{{kIdKey, " v1 "}, {kHashKey, "0xABC"}}));
  Settings::Remove(IsoString(kIdKey));
  id = "kept";
  EXPECT_TRUE(LoadManagedSystemPromptMetadataForTests(id, hash));
  EXPECT_EQ(U8(id), "kept");
  EXPECT_EQ(U8(hash), "0xABC");
}

} // namespace
