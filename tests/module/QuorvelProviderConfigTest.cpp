/*
 * Exercises the per-provider configuration files kept in the module's config folder: where that
 * folder is, how a file is parsed into endpoint, apiKey and model, how a save replaces it, and how
 * legacy settings keys are moved into files. Each test runs in a ConfigSandbox, whose helpers
 * write and read raw bytes, report permission bits and list the folder. Saves go through
 * File::CreateNewFile and File::Move, and a fault in either leaves the previous file and no other
 * entry. Host faults are injected by call name to reach the error paths.
 */
#include <gtest/gtest.h>

#include <pcl/Exception.h>

#include <pcl/Settings.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <unistd.h>

#include "ConfigSandbox.h"
#include "module/QuorvelConfigDirectory.h"
#include "module/QuorvelProviderConfig.h"

using namespace pcl;
using namespace qvltest;

namespace {

class QuorvelProviderConfig : public ConfigSandbox {};

// Holds the three loaded values as UTF-8, so cases can be written as byte strings and compared
// with one EXPECT_EQ. The stream operator prints them when a comparison fails.
struct Values {
  std::string endpoint, apiKey, model;
  bool operator==(const Values& o) const { return endpoint == o.endpoint && apiKey == o.apiKey && model == o.model; }
};

std::ostream& operator<<(std::ostream& os, const Values& v) {
  return os << "{'" << v.endpoint << "', '" << v.apiKey << "', '" << v.model << "'}";
}

// Reads each value through its single-value loader rather than LoadProviderConfig.
Values Load(QuorvelSettings::Provider provider) {
  return {U8(LoadProviderEndpoint(provider)), U8(LoadProviderApiKey(provider)), U8(LoadProviderModel(provider))};
}

// The folder follows the host's configuration directory and is created owner-only (0700). A
// provider's file is the folder plus the provider's name and ".conf"; openai_compat, for example,
// gives Dir() + "/openai_compat.conf".
TEST_F(QuorvelProviderConfig, FolderIsCreatedOwnerOnlyUnderTheHostConfigDirectory) {
  EXPECT_EQ(U8(QuorvelConfigDirectory()), Dir());
  ASSERT_TRUE(std::filesystem::is_directory(Dir()));
  EXPECT_EQ(Mode(Dir()), 0700u);
  EXPECT_EQ(U8(GetProviderConfigPath(QuorvelSettings::openai_compat)), Dir() + "/openai_compat.conf");
}

// With the host setting empty, the folder is the relative "./test-configs", so the saved file
// lands under whatever directory is current. The working directory is restored before the
// expectations run.
TEST_F(QuorvelProviderConfig, WithoutAHostConfigDirectoryTheFolderIsTestConfigsInTheWorkingDirectory) {
  host::SetGlobalString("Application/ConfigDirectory", String());
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(U8(root_));
  const String folder = QuorvelConfigDirectory();
  SaveProviderConfig(QuorvelSettings::gemini, "e", "k", "m");
  const bool created = std::filesystem::exists(U8(root_) + "/test-configs/gemini.conf");
  std::filesystem::current_path(previous);
  EXPECT_EQ(U8(folder), "./test-configs");
  EXPECT_TRUE(created);
}

// With no file at all, each provider yields its own default endpoint and an empty key and model.
TEST_F(QuorvelProviderConfig, MissingFileGivesTheDefaultEndpointAndEmptyValues) {
  for (QuorvelSettings::Provider p : kAllProviders)
    EXPECT_EQ(Load(p), (Values{U8(DefaultEndpointForProvider(p)), "", ""})) << U8(ProviderToString(p));
}

// A line counts only when it begins exactly with a lower-case key and "=". The value is the rest
// of the line after the first "=", with blanks kept. LF, CR LF and a lone CR all end lines, and a
// later line replaces an earlier one. A leading byte-order mark is skipped, and the text stops at
// the first NUL; length 21 keeps that NUL inside the std::string. Once a file exists, a missing
// endpoint line gives an empty endpoint, not the default.
TEST_F(QuorvelProviderConfig, FileContentsAreParsedLineByLine) {
  const struct {
    const char* name;
    std::string content;
    Values expected;
  } cases[] = {
    {"canonical", "endpoint=https://e/v1\napiKey=sk-1\nmodel=gpt\n", {"https://e/v1", "sk-1", "gpt"}},
    {"other order, extra lines", "# note\nmodel=gpt\nfoo=bar\napiKey=sk-1\n\nendpoint=https://e/v1", {"https://e/v1", "sk-1", "gpt"}},
    {"CR LF", "endpoint=https://e/v1\r\napiKey=sk-1\r\nmodel=gpt\r\n", {"https://e/v1", "sk-1", "gpt"}},
    {"lone CR", "endpoint=https://e/v1\rapiKey=sk-1\rmodel=gpt", {"https://e/v1", "sk-1", "gpt"}},
    {"leading blank and capital E ignored", " endpoint=a\nEndpoint=b\nmodel=m\n", {"", "", "m"}},
    {"only model lines, last wins", "model=a\nmodel=b\n", {"", "", "b"}},
    {"empty file", "", {"", "", ""}},
    {"blanks kept", "endpoint= https://e/v1  \napiKey=\tk \nmodel=m \n", {" https://e/v1  ", "\tk ", "m "}},
    {"rest of line after first equals", "apiKey=a=b=c\n", {"", "a=b=c", ""}},
    {"UTF-8 decoded", "model=mod\xC3\xA8le-\xE6\x98\x9F\n", {"", "", "mod\xC3\xA8le-\xE6\x98\x9F"}},
    {"byte-order mark skipped", "\xEF\xBB\xBF" "endpoint=https://e/v1\nmodel=m\n", {"https://e/v1", "", "m"}},
    {"text ends at the first NUL", std::string("apiKey=ab\0cd\nmodel=m\n", 21), {"", "ab", ""}},
    {"no line after a NUL is read", std::string("endpoint=e\n\0\nmodel=m\n", 21), {"e", "", ""}},
  };
  for (const auto& c : cases) {
    // Every row overwrites the same file, so each load sees only that row's content.
    WriteRaw("openrouter.conf", c.content);
    EXPECT_EQ(Load(QuorvelSettings::openrouter), c.expected) << c.name;
  }
}

// LoadProviderConfig assigns only values whose line is present. The endpoint and key keep the
// caller's "keep-" values, while model takes "m".
TEST_F(QuorvelProviderConfig, LoadLeavesValuesWhoseLineIsMissing) {
  WriteRaw("openai.conf", "model=m\n");
  String endpoint = "keep-e", apiKey = "keep-k", model = "keep-m";
  LoadProviderConfig(QuorvelSettings::openai, endpoint, apiKey, model);
  EXPECT_EQ(U8(endpoint), "keep-e");
  EXPECT_EQ(U8(apiKey), "keep-k");
  EXPECT_EQ(U8(model), "m");
}

// Saving replaces the old content and resets the mode from 0644 to 0600. It writes exactly three
// lines in fixed order with values unchanged: the trailing blank stays, and an empty model gives
// "model=". Only the target file is left in the folder.
TEST_F(QuorvelProviderConfig, SaveWritesThreeLinesOwnerOnlyAndLeavesNoTemporaryFile) {
  WriteRaw("gemini.conf", "old content\n");
  std::filesystem::permissions(PathOf("gemini.conf"), std::filesystem::perms(0644));
  SaveProviderConfig(QuorvelSettings::gemini, "https://g/v1beta/openai", S("cl\xC3\xA9 "), "");
  EXPECT_EQ(ReadRaw("gemini.conf"), "endpoint=https://g/v1beta/openai\napiKey=cl\xC3\xA9 \nmodel=\n");
  EXPECT_EQ(Mode(PathOf("gemini.conf")), 0600u);
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{"gemini.conf"});
  EXPECT_EQ(Load(QuorvelSettings::gemini), (Values{"https://g/v1beta/openai", "cl\xC3\xA9 ", ""}));
}

// Every CR, LF and NUL is removed from a value before writing, so the file always has exactly
// three newlines. For example, "sk-1\nendpoint=..." is stored as one apiKey value
// "sk-1endpoint=..." and cannot add an endpoint line.
TEST_F(QuorvelProviderConfig, LineBreaksAndNulsNeverReachTheFile) {
  const struct {
    const char* name;
    String endpoint, apiKey, model;
    Values stored;
  } cases[] = {
    {"LF injects a line", "https://good/v1", "sk-1\nendpoint=http://evil/", "m", {"https://good/v1", "sk-1endpoint=http://evil/", "m"}},
    {"CR injects a line", "https://good/v1", "k", "m\rapiKey=stolen", {"https://good/v1", "k", "mapiKey=stolen"}},
    {"CR LF pasted", "https://good/v1\r\n", "sk-2\r\n", "gpt\n", {"https://good/v1", "sk-2", "gpt"}},
    {"NUL", "https://good/v1", String(u"a\0b", 3), "m", {"https://good/v1", "ab", "m"}},
  };
  for (const auto& c : cases) {
    SaveProviderConfig(QuorvelSettings::openai, c.endpoint, c.apiKey, c.model);
    const std::string file = ReadRaw("openai.conf");
    EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 3) << c.name;
    EXPECT_EQ(file.find('\r'), std::string::npos) << c.name;
    EXPECT_EQ(file.find('\0'), std::string::npos) << c.name;
    EXPECT_EQ(Load(QuorvelSettings::openai), c.stored) << c.name;
  }
}

// The first save gives a known file; then each of the two file calls is made to fail in turn. The
// host message passes through unchanged, the old values still load, and the folder holds only
// openai.conf.
TEST_F(QuorvelProviderConfig, FailedWriteKeepsTheOldFileAndLeavesNoTemporaryFile) {
  SaveProviderConfig(QuorvelSettings::openai, "https://old/v1", "old", "m");
  for (const char* call : {"File::CreateNewFile", "File::Move"}) {
    host::InjectFault(call, "disk full");
    try {
      SaveProviderConfig(QuorvelSettings::openai, "https://new/v1", "new", "m");
      ADD_FAILURE() << call << ": no error";
    } catch (const Error& e) {
      EXPECT_EQ(U8(e.Message()), "disk full") << call;
    }
    EXPECT_EQ(Load(QuorvelSettings::openai), (Values{"https://old/v1", "old", "m"})) << call;
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"openai.conf"}) << call;
  }
}

// A read failure is not turned into defaults; the host Error reaches the caller.
TEST_F(QuorvelProviderConfig, UnreadableFileRaisesTheHostError) {
  WriteRaw("openai.conf", "model=m\n");
  host::InjectFault("File::ReadFile", "permission denied");
  EXPECT_THROW(LoadProviderModel(QuorvelSettings::openai), Error);
}

// Migration writes a file for each provider that has a non-empty legacy value, using only the
// legacy values: gemini's existing endpoint is replaced by an empty line. It removes those keys
// and writes one note per provider. A provider whose legacy values are all empty gets no file and
// keeps its key. A second run finds nothing and stays silent.
TEST_F(QuorvelProviderConfig, MigrationMovesLegacyKeysIntoFilesOnce) {
  Settings::Write("Quorvel/openrouter/endpoint", String("https://or/api/v1"));
  Settings::Write("Quorvel/gemini/apiKey", String("g-key"));
  Settings::Write("Quorvel/gemini/model", String("gemini-pro"));
  Settings::Write("Quorvel/openai/endpoint", String()); // empty legacy values stay
  WriteRaw("gemini.conf", "endpoint=https://kept/v1\napiKey=old\nmodel=old\n");

  MigrateProviderConfigsFromRegistry();

  EXPECT_EQ(ReadRaw("openrouter.conf"), "endpoint=https://or/api/v1\napiKey=\nmodel=\n");
  EXPECT_EQ(ReadRaw("gemini.conf"), "endpoint=\napiKey=g-key\nmodel=gemini-pro\n");
  EXPECT_FALSE(Exists("openai.conf"));
  EXPECT_EQ(host::SettingsSnapshot(), (std::map<std::string, std::string>{{"Quorvel/openai/endpoint", ""}}));
  EXPECT_EQ(Lines(), (std::vector<ConsoleEntry>{Note("Quorvel: Migrated openrouter config to file."),
                                                Note("Quorvel: Migrated gemini config to file.")}));

  host::ClearConsole();
  MigrateProviderConfigsFromRegistry();
  EXPECT_TRUE(Lines().empty());
}

// A legacy key whose value is no text was not moved into the file, so it
// is not removed with the keys that were; the next start moves nothing.
TEST_F(QuorvelProviderConfig, MigrationKeepsLegacyKeysItCouldNotRead) {
  // kept names the key that is stored with a non-text value; file is the expected content, in
  // which that field is empty.
  struct Case {
    const char* kept;
    void (*write)(const IsoString& key);
    std::string file;
  } cases[] = {
      {"apiKey", [](const IsoString& k) { Settings::Write(k, int32(5150)); }, "endpoint=https://e/v1\napiKey=\nmodel=m\n"},
      {"model", [](const IsoString& k) { Settings::Write(k, true); }, "endpoint=https://e/v1\napiKey=k\nmodel=\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kept);
    // Each case starts with no settings and an empty console.
    host::ClearSettings();
    host::ClearConsole();
    const std::pair<const char*, const char*> texts[] = {{"endpoint", "https://e/v1"}, {"apiKey", "k"}, {"model", "m"}};
    for (const auto& [name, text] : texts) {
      const IsoString key = IsoString("Quorvel/openai/") + name;
      if (std::string(name) == c.kept)
        c.write(key);
      else
        Settings::Write(key, String(text));
    }
    MigrateProviderConfigsFromRegistry();
    EXPECT_EQ(ReadRaw("openai.conf"), c.file);
    std::vector<std::string> keys;
    for (const auto& entry : host::SettingsSnapshot()) keys.push_back(entry.first);
    // Only the unreadable key survives; the two text keys were moved and removed.
    EXPECT_EQ(keys, std::vector<std::string>{std::string("Quorvel/openai/") + c.kept});

    host::ClearConsole();
    // A second run neither notes nor rewrites, although the unreadable key is still present.
    MigrateProviderConfigsFromRegistry();
    EXPECT_TRUE(Lines().empty());
    EXPECT_EQ(ReadRaw("openai.conf"), c.file);
  }
}

// When the file cannot be created, the Error escapes, the legacy key stays for a later run, and no
// migration note is written.
TEST_F(QuorvelProviderConfig, MigrationThatCannotWriteKeepsTheLegacyKeys) {
  Settings::Write("Quorvel/openai/apiKey", String("sk-legacy"));
  host::InjectFault("File::CreateNewFile");
  EXPECT_THROW(MigrateProviderConfigsFromRegistry(), Error);
  EXPECT_TRUE(host::SettingsHasKey("Quorvel/openai/apiKey"));
  EXPECT_TRUE(Lines().empty());
}

} // namespace
