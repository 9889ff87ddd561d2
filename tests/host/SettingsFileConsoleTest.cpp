#include <gtest/gtest.h>

#include <host/Clock.h>
#include <host/ConsoleControl.h>
#include <host/Faults.h>
#include <host/SettingsControl.h>
#include <pcl/Console.h>
#include <pcl/Exception.h>
#include <pcl/File.h>
#include <pcl/Settings.h>
#include <pcl/TimePoint.h>

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace pcl;

namespace {

struct HostSettings : ::testing::Test {
  void SetUp() override { host::UseMemorySettings(); host::ClearSettings(); }
};

} // namespace

TEST_F(HostSettings, AbsentKeyLeavesVariableUntouched) {
  String s = "keep";
  double d = 1.5;
  EXPECT_FALSE(Settings::Read("Quorvel/missing", s));
  EXPECT_FALSE(Settings::Read("Quorvel/missing", d));
  EXPECT_EQ(s, String("keep"));
  EXPECT_EQ(d, 1.5);
}

TEST_F(HostSettings, ValuesAreTyped) {
  Settings::Write("k", int32(7));
  double d = 0;
  int32 i = 0;
  EXPECT_FALSE(Settings::Read("k", d)); // another type reads as absent
  EXPECT_TRUE(Settings::Read("k", i));
  EXPECT_EQ(i, 7);
  Settings::Write("s", "text"); // a C string stores a text, not a bool
  String s;
  EXPECT_TRUE(Settings::Read("s", s));
  EXPECT_EQ(s, String("text"));
}

TEST_F(HostSettings, RemoveOfAbsentKeySucceedsAndInjectedFailuresThrow) {
  EXPECT_NO_THROW(Settings::Remove("nothing"));
  host::FailSettingsWrite("Quorvel/model", "disk full");
  EXPECT_THROW(Settings::Write("Quorvel/model", String("x")), Error);
  EXPECT_FALSE(host::SettingsHasKey("Quorvel/model"));
  EXPECT_NO_THROW(Settings::Write("Quorvel/model", String("x"))); // armed once
  host::FailSettingsRemove("Quorvel/model");
  EXPECT_THROW(Settings::Remove("Quorvel/model"), Error);
  EXPECT_TRUE(host::SettingsHasKey("Quorvel/model"));
}

TEST_F(HostSettings, FileBackendSurvivesReload) {
  String dir = File::UniqueFileName(File::SystemTempDirectory(), 12, "qvl-settings-");
  File::CreateDirectory(dir);
  std::string path = (dir + "/settings.json").ToUTF8().Std();
  host::UseFileSettings(path);
  Settings::Write("Quorvel/temperature", 0.25);
  Settings::Write("Quorvel/name", String::UTF8ToUTF16("Ω"));
  host::UseFileSettings(path); // reload from disk
  double t = 0;
  String n;
  EXPECT_TRUE(Settings::Read("Quorvel/temperature", t));
  EXPECT_TRUE(Settings::Read("Quorvel/name", n));
  EXPECT_EQ(t, 0.25);
  EXPECT_EQ(n, String::UTF8ToUTF16("Ω"));
  host::UseMemorySettings();
  File::Remove(dir + "/settings.json");
  File::RemoveDirectory(dir);
}

TEST_F(HostSettings, FileIsOwnerOnlyWhateverTheUmaskAndReplacedWhole) {
  const std::filesystem::path dir =
      File::UniqueFileName(File::SystemTempDirectory(), 12, "qvl-settings-").ToUTF8().Std();
  std::filesystem::create_directories(dir);
  const std::filesystem::path path = dir / "settings.json";
  // A file left world-writable by an earlier run.
  std::ofstream(path) << "{}";
  std::filesystem::permissions(path, std::filesystem::perms::all & ~std::filesystem::perms::owner_exec &
                                         ~std::filesystem::perms::group_exec & ~std::filesystem::perms::others_exec);
  const mode_t previous = ::umask(0);
  host::UseFileSettings(path.string());
  Settings::Write("Quorvel/endpoint", String("https://api.example.test/v1"));
  ::umask(previous);
  host::UseMemorySettings();

  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Only the settings file is left: the temporary file was renamed over it.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"settings.json"});
  std::ifstream in(path);
  EXPECT_NE(std::string(std::istreambuf_iterator<char>(in), {}).find("https://api.example.test/v1"), std::string::npos);
  std::filesystem::remove_all(dir);
}

namespace {

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A settings file in a folder of its own, removed with the folder.
struct SettingsFile : HostSettings {
  void SetUp() override {
    HostSettings::SetUp();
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
  std::filesystem::path dir, path;
};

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
  for (const std::string& text : {std::string("{\"Quorvel/model\": {\"type\": \"string\""), std::string("[1, 2]"),
                                 std::string("\"just text\""), std::string("\xFF\xFE{}")}) {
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

TEST(HostConsole, RecordsKindsAndJoinsWritePieces) {
  host::ClearConsole();
  Console c;
  c.Write("a");
  c.Write("b");
  c.WriteLn("c");
  c.NoteLn("note");
  c.WarningLn("warn");
  c.CriticalLn("<end><cbr>crit");
  auto lines = host::ConsoleLines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].text, String("abc"));
  EXPECT_EQ(lines[1].kind, host::ConsoleKind::Note);
  EXPECT_EQ(lines[2].kind, host::ConsoleKind::Warning);
  EXPECT_EQ(lines[3].kind, host::ConsoleKind::Critical);
  EXPECT_EQ(host::RenderConsoleText(lines[3].text), "crit");
  host::SetConsoleThrows(1);
  EXPECT_THROW(c.NoteLn("x"), Error);
  EXPECT_NO_THROW(c.NoteLn("y"));
}

TEST(HostFile, WriteReadLinesPermissionsAndPathPieces) {
  String dir = File::UniqueFileName(File::SystemTempDirectory(), 12, "qvl-file-");
  File::CreateDirectory(dir);
  String path = dir + "/a.conf";
  File::WriteFile(path, "x=1\r\ny=2\n\nz");
  EXPECT_EQ(File::ReadLines(path), (IsoStringList{"x=1", "y=2", "", "z"}));
  File::SetPermissions(path, 0600);
  EXPECT_EQ(File::Permissions(path), 0600u);
  EXPECT_EQ(File::Size(path), 11u);
  EXPECT_EQ(File::Find(dir, "*.conf"), (StringList{path}));
  host::InjectFault("File::WriteFile", "no space");
  EXPECT_THROW(File::WriteFile(path, "q"), Error);
  EXPECT_EQ(File::ReadFile(path).Length(), 11u);
  host::ClearFaults();
  File::Remove(path);
  File::RemoveDirectory(dir);
  EXPECT_THROW(File::ReadFile(path), Error);

  EXPECT_EQ(File::ExtractName("/data/M31.light.fits"), String("M31.light"));
  EXPECT_EQ(File::ExtractExtension("/data/M31.light.fits"), String(".fits"));
  EXPECT_EQ(File::ExtractExtension("/data/.hidden"), String());
  EXPECT_EQ(File::ExtractDirectory("/data/x.fits"), String("/data"));
  EXPECT_EQ(File::ExtractNameAndExtension("x.fits"), String("x.fits"));
}

TEST(HostTime, IsoRoundTripAndVirtualClock) {
  TimePoint t;
  ASSERT_TRUE(TimePoint::TryFromISO8601("2024-02-29T23:59:58.5+01:00", t));
  EXPECT_EQ(t.ToISO8601(true), String("2024-02-29T22:59:58.500Z"));
  EXPECT_FALSE(TimePoint::TryFromISO8601("2024-13-01", t));
  EXPECT_FALSE(TimePoint::TryFromISO8601("yesterday", t));
  // Seconds that strtod reads but that are no number of seconds.
  for (const char* text : {"2025-06-12T14:03:nan", "2025-06-12T14:03:nanZ", "2025-06-12T14:03:-nan",
                           "2025-06-12T14:03:NAN(1)Z", "2025-06-12T14:03:inf", "2025-06-12T14:03:1e999Z"})
    EXPECT_FALSE(TimePoint::TryFromISO8601(text, t)) << text;
  EXPECT_DOUBLE_EQ(TimePoint::FromUnixMilliseconds(0).JD(), 2440587.5);
  host::SetVirtualClock(1000);
  host::AdvanceClock(500);
  EXPECT_EQ(TimePoint::Now().UnixMilliseconds(), 1500);
  EXPECT_EQ(MonotonicMilliseconds(), 500);
  EXPECT_EQ(MonotonicNanoseconds(), 500000000);
  host::UseRealClock();
  const int64 a = MonotonicNanoseconds();
  EXPECT_GE(MonotonicNanoseconds(), a);
}
