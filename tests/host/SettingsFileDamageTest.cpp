// The settings file of quorvel-host when what it holds is damaged: a bad
// entry costs only itself and is written back as it was; a file that cannot
// be read at all is moved aside; nothing read crashes the program or makes
// the file grow when it is saved again.
#include <gtest/gtest.h>

#include <host/SettingsControl.h>
#include <pcl/File.h>
#include <pcl/Settings.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace pcl;

namespace {

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A settings file in a folder of its own, removed with the folder.
struct SettingsFile : ::testing::Test {
  void SetUp() override {
    host::UseMemorySettings();
    host::ClearSettings();
    dir = File::UniqueFileName(File::SystemTempDirectory(), 12, "qvl-settings-").ToUTF8().Std();
    std::filesystem::create_directories(dir);
    path = dir / "settings.json";
  }
  void TearDown() override {
    host::UseMemorySettings();
    std::filesystem::remove_all(dir);
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Loads the file and returns what was said on standard error.
  std::string Load() const {
    ::testing::internal::CaptureStderr();
    host::UseFileSettings(path.string());
    return ::testing::internal::GetCapturedStderr();
  }
  std::filesystem::path dir, path;
};

std::string DeepArray(size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

std::string DeepObject(size_t levels) {
  std::string text;
  for (size_t i = 0; i < levels; ++i) text += "{\"a\":";
  return text + "1" + std::string(levels, '}');
}

// A file of two good entries around "Quorvel/bad".
std::string FileWithBadEntry(const std::string& bad) {
  return "{\"Quorvel/enableStreamingResponses\": {\"type\": \"bool\", \"value\": false},\n \"Quorvel/bad\": " + bad +
         ",\n \"Quorvel/historyStepLimit\": {\"type\": \"uint32\", \"value\": 7}}";
}

} // namespace

TEST_F(SettingsFile, AnEntryThatCannotBeReadCostsOnlyItself) {
  std::ofstream(path) << R"({"Quorvel/enableStreamingResponses": {"type": "bool", "value": false},
    "Quorvel/bad": {"type": "bool", "value": "yes"},
    "Quorvel/noType": {"value": 3},
    "Quorvel/notAnObject": 12,
    "Quorvel/historyStepLimit": {"type": "uint32", "value": 7}})";
  ::testing::internal::CaptureStderr();
  host::UseFileSettings(path.string());
  const std::string warnings = ::testing::internal::GetCapturedStderr();

  bool streaming = true;
  uint32 steps = 0;
  EXPECT_TRUE(Settings::Read("Quorvel/enableStreamingResponses", streaming));
  EXPECT_FALSE(streaming);
  EXPECT_TRUE(Settings::Read("Quorvel/historyStepLimit", steps));
  EXPECT_EQ(steps, 7u);
  for (const char* key : {"Quorvel/bad", "Quorvel/noType", "Quorvel/notAnObject"}) {
    EXPECT_FALSE(host::SettingsHasKey(key)) << key;
    EXPECT_NE(warnings.find(std::string("skipping the setting ") + key + " in " + path.string()), std::string::npos)
        << warnings;
  }

  // A save keeps the skipped entries as they were, until a key gets a value
  // of its own or is removed.
  Settings::Write("Quorvel/model", String("m1"));
  nlohmann::json saved = nlohmann::json::parse(ReadText(path));
  EXPECT_EQ(saved["Quorvel/bad"], nlohmann::json::parse(R"({"type": "bool", "value": "yes"})"));
  EXPECT_EQ(saved["Quorvel/notAnObject"], 12);
  EXPECT_EQ(saved["Quorvel/enableStreamingResponses"]["value"], false);
  EXPECT_EQ(saved["Quorvel/model"]["value"], "m1");
  Settings::Write("Quorvel/bad", true);
  Settings::Remove("Quorvel/noType");
  saved = nlohmann::json::parse(ReadText(path));
  EXPECT_EQ(saved["Quorvel/bad"]["value"], true);
  EXPECT_FALSE(saved.contains("Quorvel/noType"));
  EXPECT_EQ(Names(), std::vector<std::string>{"settings.json"});
}

TEST_F(SettingsFile, AFileThatCannotBeReadIsMovedAsideBeforeANewOneIsWritten) {
  // Also the text between the entries must be JSON: each of these would
  // otherwise be written back as a file no JSON reader accepts.
  const std::vector<std::string> texts = {"{\"Quorvel/model\": {\"type\": \"string\"",
                                          "[1, 2]",
                                          "\"just text\"",
                                          "\xFF\xFE{}",
                                          "",
                                          R"({"Quorvel/a": {"type": "bool", "value": true},})",
                                          R"({"Quorvel/a": [1}, "Quorvel/b": 2})",
                                          R"({"Quorvel/a": 1} {})",
                                          R"({"Quorvel/a" 1})",
                                          R"({"Quorvel/a": })",
                                          R"({"Quorvel/a": ]})",
                                          R"({"Quorvel/a": 1 2})",
                                          R"({"Quorvel/\q": 1})",
                                          "{\"Quorvel/a\": \"\xFF\"}",
                                          R"({"Quorvel/a": tru})",
                                          R"({"Quorvel/a": "open})"};
  for (const std::string& text : texts) {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::ofstream(path, std::ios::binary) << text;
    ::testing::internal::CaptureStderr();
    host::UseFileSettings(path.string());
    const std::string loaded = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(loaded.find("cannot read the settings file " + path.string()), std::string::npos) << loaded;
    EXPECT_TRUE(host::SettingsSnapshot().empty());
    // Reading alone leaves the file where it is.
    EXPECT_EQ(Names(), std::vector<std::string>{"settings.json"});

    ::testing::internal::CaptureStderr();
    Settings::Write("Quorvel/model", String("m2"));
    Settings::Write("Quorvel/provider", String("openai"));
    const std::string saved = ::testing::internal::GetCapturedStderr();
    const std::vector<std::string> names = Names();
    ASSERT_EQ(names.size(), 2u) << text;
    EXPECT_EQ(names[0], "settings.json");
    EXPECT_EQ(names[1].rfind("settings.json.unreadable-", 0), 0u) << names[1];
    EXPECT_EQ(ReadText(dir / names[1]), text);
    EXPECT_NE(saved.find("kept as " + (dir / names[1]).string()), std::string::npos) << saved;
    const nlohmann::json now = nlohmann::json::parse(ReadText(path));
    EXPECT_EQ(now["Quorvel/model"]["value"], "m2");
    EXPECT_EQ(now["Quorvel/provider"]["value"], "openai");
  }
}

// A bad entry next to good ones, loaded and saved twice. Where the entry is
// JSON within the nesting limit only it is skipped, and written back byte for
// byte; where it is nested too deeply the whole file is moved aside. The
// crash this guards against was a stack overflow in the recursive copy and
// dump of the JSON library; the growth, a deep entry re-indented per level.
TEST_F(SettingsFile, ABadEntryIsSkippedAndKeptOrItsFileMovedAsideAndTheFileNeverGrows) {
  struct Case {
    const char* name;
    std::string bad;    // the value of "Quorvel/bad"
    bool movedAside;    // the whole file cannot be read
    std::string reason; // in the warning
  };
  const std::vector<Case> cases = {
      {"wrong type", "{ \"type\" :\"bool\",\n\t\"value\":\"yes\" }", false, "a text does not fit the type bool"},
      {"unknown type", R"({"type": "float", "value": 1.5})", false, "the type \"float\" is unknown"},
      {"uint32 above its range", R"({"type": "uint32", "value": 5000000000})", false,
       "5000000000 does not fit the type uint32"},
      {"negative uint32", R"({"type": "uint32", "value": -1})", false, "-1 does not fit the type uint32"},
      {"int32 above its range", R"({"type": "int32", "value": 2147483648})", false,
       "2147483648 does not fit the type int32"},
      {"int32 below its range", R"({"type": "int32", "value": -2147483649})", false,
       "-2147483649 does not fit the type int32"},
      {"int32 beyond 64 bits", R"({"type": "int32", "value": 99999999999999999999})", false,
       "does not fit the type int32"},
      {"fraction for int32", R"({"type": "int32", "value": 1.5})", false, "1.5 does not fit the type int32"},
      {"fraction for uint32", R"({"type": "uint32", "value": 7.25})", false, "7.25 does not fit the type uint32"},
      {"real for int32", R"({"type": "int32", "value": 5.0})", false, "5.0 does not fit the type int32"},
      {"NaN as written", R"({"type": "double", "value": null})", false, "null does not fit the type double"},
      {"NaN as text", R"({"type": "double", "value": "NaN"})", false, "a text does not fit the type double"},
      {"beyond a double", R"({"type": "double", "value": -1e999})", false, "number overflow"},
      {"number for bool", R"({"type": "bool", "value": 1})", false, "1 does not fit the type bool"},
      // The host String's UTF-8 conversion stops at a NUL: read, it would be
      // saved back as "a".
      {"NUL in a string", R"({"type": "string", "value": "a\u0000b"})", false,
       "a text holding a NUL character does not fit the type string"},
      {"brackets in strings", R"({"type": "string", "value": ["],}\"{[", {"}": "]"}]})", false,
       "an array does not fit the type string"},
      {"at the nesting limit", DeepArray(63), false, "the entry is no JSON object"},
      {"one level too deep", DeepArray(64), true, "nested more than 64 levels deep"},
      {"300 deep", DeepArray(300), true, "nested more than 64 levels deep"},
      {"100,000-deep array", DeepArray(100000), true, "nested more than 64 levels deep"},
      {"100,000-deep object", DeepObject(100000), true, "nested more than 64 levels deep"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string input = FileWithBadEntry(c.bad);
    WriteText(path, input);

    const std::string loaded = Load();
    bool streaming = true;
    uint32 steps = 0;
    EXPECT_FALSE(host::SettingsHasKey("Quorvel/bad"));
    if (c.movedAside) {
      EXPECT_NE(loaded.find("cannot read the settings file " + path.string() + " (" + c.reason), std::string::npos)
          << loaded;
      EXPECT_TRUE(host::SettingsSnapshot().empty());
    } else {
      EXPECT_NE(loaded.find("skipping the setting Quorvel/bad in " + path.string() + ", which cannot be read ("),
                std::string::npos)
          << loaded;
      EXPECT_NE(loaded.find(c.reason), std::string::npos) << loaded;
      EXPECT_TRUE(Settings::Read("Quorvel/enableStreamingResponses", streaming));
      EXPECT_FALSE(streaming);
      EXPECT_TRUE(Settings::Read("Quorvel/historyStepLimit", steps));
      EXPECT_EQ(steps, 7u);
    }

    ::testing::internal::CaptureStderr();
    Settings::Write("Quorvel/model", String("m1"));
    ::testing::internal::GetCapturedStderr();
    const std::string saved = ReadText(path);
    EXPECT_LE(saved.size(), 2 * input.size());
    if (c.movedAside) {
      const std::vector<std::string> names = Names();
      EXPECT_EQ(names.size(), 2u);
      if (names.size() == 2u) {
        EXPECT_EQ(names[1].rfind("settings.json.unreadable-", 0), 0u) << names[1];
        EXPECT_EQ(ReadText(dir / names[1]), input);
      }
      EXPECT_EQ(nlohmann::json::parse(saved),
                nlohmann::json::parse(R"({"Quorvel/model": {"type": "string", "value": "m1"}})"));
      continue;
    }
    EXPECT_EQ(Names(), std::vector<std::string>{"settings.json"});
    EXPECT_NE(saved.find("\"Quorvel/bad\": " + c.bad + ",\n"), std::string::npos) << saved.substr(0, 500);

    // Read again, the file says the same, and a save gives the same bytes.
    const std::string reloaded = Load();
    EXPECT_NE(reloaded.find("skipping the setting Quorvel/bad"), std::string::npos) << reloaded;
    EXPECT_EQ(reloaded.find("cannot read the settings file"), std::string::npos) << reloaded;
    String model;
    EXPECT_TRUE(Settings::Read("Quorvel/model", model));
    EXPECT_EQ(model, String("m1"));
    EXPECT_TRUE(Settings::Read("Quorvel/historyStepLimit", steps));
    Settings::Write("Quorvel/model", String("m1"));
    EXPECT_EQ(ReadText(path), saved);
  }
}

// The reading is strict, not narrow: the extremes of each type, a whole
// number for a double and texts holding the characters that delimit entries
// are all read, and read back the same after a save. An editor's byte order
// mark before the object is passed over, as JSON parsers do.
TEST_F(SettingsFile, ValuesAtTheEdgesOfTheirTypesAreRead) {
  WriteText(path, "\xEF\xBB\xBF" R"({"int32/min": {"type": "int32", "value": -2147483648},
    "int32/max": {"type": "int32", "value": 2147483647},
    "uint32/min": {"type": "uint32", "value": 0},
    "uint32/max": {"type": "uint32", "value": 4294967295},
    "double/whole": {"type": "double", "value": 3},
    "double/huge": {"type": "double", "value": 1.5e308},
    "string/delimiters": {"type": "string", "value": "a,}]\"{[\\\u00e9\n"},
    "key \"}, {": {"type": "bool", "value": true}})");
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass == 0 ? "as written" : "after a save");
    const std::string loaded = Load();
    EXPECT_EQ(loaded, "");
    int32 i = 0;
    uint32 u = 1;
    double d = 0;
    String s;
    bool b = false;
    EXPECT_TRUE(Settings::Read("int32/min", i));
    EXPECT_EQ(i, INT32_MIN);
    EXPECT_TRUE(Settings::Read("int32/max", i));
    EXPECT_EQ(i, INT32_MAX);
    EXPECT_TRUE(Settings::Read("uint32/min", u));
    EXPECT_EQ(u, 0u);
    EXPECT_TRUE(Settings::Read("uint32/max", u));
    EXPECT_EQ(u, UINT32_MAX);
    EXPECT_TRUE(Settings::Read("double/whole", d));
    EXPECT_EQ(d, 3.0);
    EXPECT_TRUE(Settings::Read("double/huge", d));
    EXPECT_EQ(d, 1.5e308);
    EXPECT_TRUE(Settings::Read("string/delimiters", s));
    EXPECT_EQ(s, String::UTF8ToUTF16("a,}]\"{[\\é\n"));
    EXPECT_TRUE(Settings::Read("key \"}, {", b));
    EXPECT_TRUE(b);
    Settings::Write("Quorvel/model", String("m1"));
  }
}

// A file of many bad entries, one of them under a key of a megabyte: the
// warnings name the first few with their keys cut short, count the rest in
// one line, and a save still writes every entry back byte for byte. Each
// bad entry used to print its whole key on a line of its own, on every start.
TEST_F(SettingsFile, ManyBadEntriesAndHugeKeysGiveBoundedWarnings) {
  const std::string hugeKey = "Quorvel/" + std::string(1 << 20, 'k');
  const std::string bad = R"({"type": "bool", "value": "yes"})";
  constexpr size_t kBadEntries = 10000;
  std::string input = "{\"" + hugeKey + "\": " + bad;
  for (size_t i = 0; i < kBadEntries - 1; ++i) input += ",\n\"Quorvel/bad" + std::to_string(i) + "\": " + bad;
  input += ",\n\"Quorvel/historyStepLimit\": {\"type\": \"uint32\", \"value\": 7}}";
  WriteText(path, input);

  const std::string warnings = Load();
  EXPECT_LT(warnings.size(), 10000u) << warnings.substr(0, 2000);
  EXPECT_EQ(std::count(warnings.begin(), warnings.end(), '\n'), 21) << warnings.substr(0, 2000);
  EXPECT_NE(warnings.find("skipping the setting Quorvel/" + std::string(72, 'k') + "... (" +
                          std::to_string(hugeKey.size()) + " bytes) in " + path.string()),
            std::string::npos)
      << warnings.substr(0, 2000);
  EXPECT_NE(warnings.find("quorvel-host: skipping " + std::to_string(kBadEntries - 20) + " more settings in " +
                          path.string() + ", which cannot be read\n"),
            std::string::npos)
      << warnings.substr(warnings.size() > 500 ? warnings.size() - 500 : 0);
  uint32 steps = 0;
  EXPECT_TRUE(Settings::Read("Quorvel/historyStepLimit", steps));
  EXPECT_EQ(steps, 7u);

  Settings::Write("Quorvel/model", String("m1"));
  const std::string saved = ReadText(path);
  nlohmann::json expected = nlohmann::json::parse(input);
  expected["Quorvel/model"] = {{"type", "string"}, {"value", "m1"}};
  EXPECT_EQ(nlohmann::json::parse(saved), expected);
  EXPECT_NE(saved.find("\"" + hugeKey + "\": " + bad + ",\n"), std::string::npos);
  EXPECT_LE(saved.size(), 2 * input.size());

  // A key that makes the whole file unreadable is cut short there too.
  WriteText(path, "{\"" + hugeKey + "\": tru}");
  const std::string unreadable = Load();
  EXPECT_LT(unreadable.size(), 2000u) << unreadable.substr(0, 2000);
  EXPECT_NE(unreadable.find("cannot read the settings file " + path.string() + " (the setting Quorvel/" +
                            std::string(72, 'k') + "... (" + std::to_string(hugeKey.size()) + " bytes): "),
            std::string::npos)
      << unreadable.substr(0, 2000);
}
