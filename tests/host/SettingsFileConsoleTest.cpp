/*
 * Exercises the host implementations behind pcl Settings, Console, File and TimePoint, steering
 * and inspecting each through the host control functions. The settings tests share a fixture that
 * switches to in-memory settings and empties them, so no test sees keys or a file backend left by
 * another. The file-backed tests switch back to memory before deleting their folder. An injected
 * settings fault throws an Error on the next matching call only and leaves the stored keys as they
 * were. The console and clock tests reset their own host state directly.
 */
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

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace pcl;

namespace {

// Every settings test starts from an empty in-memory store, whatever backend or keys an earlier
// test left behind.
struct HostSettings : ::testing::Test {
  void SetUp() override { host::UseMemorySettings(); host::ClearSettings(); }
};

} // namespace

TEST_F(HostSettings, AbsentKeyLeavesVariableUntouched) {
  String s = "keep";
  double d = 1.5;
  EXPECT_FALSE(Settings::Read("Quorvel/missing", s));
  EXPECT_FALSE(Settings::Read("Quorvel/missing", d));
  // The preset values show that a failed Read leaves its output alone rather than writing a
  // default into it.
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
  // The failure applies to the named key. The throw must leave that key unstored, and the next
  // write to it succeeds.
  host::FailSettingsWrite("Quorvel/model", "disk full");
  EXPECT_THROW(Settings::Write("Quorvel/model", String("x")), Error);
  EXPECT_FALSE(host::SettingsHasKey("Quorvel/model"));
  EXPECT_NO_THROW(Settings::Write("Quorvel/model", String("x"))); // armed once
  // A failed removal keeps the key, just as a failed write keeps it out.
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
  // A non-ASCII character checks that UTF-8 survives the trip through the file.
  Settings::Write("Quorvel/name", String::UTF8ToUTF16("Ω"));
  host::UseFileSettings(path); // reload from disk
  double t = 0;
  String n;
  EXPECT_TRUE(Settings::Read("Quorvel/temperature", t));
  EXPECT_TRUE(Settings::Read("Quorvel/name", n));
  EXPECT_EQ(t, 0.25);
  EXPECT_EQ(n, String::UTF8ToUTF16("Ω"));
  // Leaving the file backend first means the file is no longer in use when it is removed.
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
  // Clearing only the three execute bits from all leaves read and write for owner, group and
  // others, that is 0666.
  std::filesystem::permissions(path, std::filesystem::perms::all & ~std::filesystem::perms::owner_exec &
                                         ~std::filesystem::perms::group_exec & ~std::filesystem::perms::others_exec);
  // With a umask of 0 nothing narrows the mode of a newly created file, so the 0600 checked below
  // must come from the backend itself. The old umask is restored right after the write.
  const mode_t previous = ::umask(0);
  host::UseFileSettings(path.string());
  Settings::Write("Quorvel/endpoint", String("https://api.example.test/v1"));
  ::umask(previous);
  host::UseMemorySettings();

  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // Masking with 0777 drops the file-type bits, so only the permission bits are compared.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Only the settings file is left: the temporary file was renamed over it.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"settings.json"});
  std::ifstream in(path);
  // The endpoint must be found in the file that now sits at the settings path.
  EXPECT_NE(std::string(std::istreambuf_iterator<char>(in), {}).find("https://api.example.test/v1"), std::string::npos);
  std::filesystem::remove_all(dir);
}

// Write pieces without a line end collect until WriteLn closes the line, so a, b and c give the
// single line abc.
TEST(HostConsole, RecordsKindsAndJoinsWritePieces) {
  host::ClearConsole();
  Console c;
  c.Write("a");
  c.Write("b");
  c.WriteLn("c");
  c.NoteLn("note");
  c.WarningLn("warn");
  // RenderConsoleText removes the <end><cbr> markup, which leaves crit.
  c.CriticalLn("<end><cbr>crit");
  auto lines = host::ConsoleLines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].text, String("abc"));
  EXPECT_EQ(lines[1].kind, host::ConsoleKind::Note);
  EXPECT_EQ(lines[2].kind, host::ConsoleKind::Warning);
  EXPECT_EQ(lines[3].kind, host::ConsoleKind::Critical);
  EXPECT_EQ(host::RenderConsoleText(lines[3].text), "crit");
  // The next console call throws once, and the one after it must go through.
  host::SetConsoleThrows(1);
  EXPECT_THROW(c.NoteLn("x"), Error);
  EXPECT_NO_THROW(c.NoteLn("y"));
}

TEST(HostFile, WriteReadLinesPermissionsAndPathPieces) {
  String dir = File::UniqueFileName(File::SystemTempDirectory(), 12, "qvl-file-");
  File::CreateDirectory(dir);
  String path = dir + "/a.conf";
  // The content is 3+2+3+1+1+1 = 11 bytes, which File::Size checks below.
  File::WriteFile(path, "x=1\r\ny=2\n\nz");
  // Both CRLF and LF end a line, the empty line is kept, and the last line needs no terminator.
  EXPECT_EQ(File::ReadLines(path), (IsoStringList{"x=1", "y=2", "", "z"}));
  File::SetPermissions(path, 0600);
  EXPECT_EQ(File::Permissions(path), 0600u);
  EXPECT_EQ(File::Size(path), 11u);
  EXPECT_EQ(File::Find(dir, "*.conf"), (StringList{path}));
  host::InjectFault("File::WriteFile", "no space");
  EXPECT_THROW(File::WriteFile(path, "q"), Error);
  // The failed write must leave the earlier 11 bytes in place.
  EXPECT_EQ(File::ReadFile(path).Length(), 11u);
  host::ClearFaults();
  File::Remove(path);
  File::RemoveDirectory(dir);
  // Reading a removed file throws instead of returning empty.
  EXPECT_THROW(File::ReadFile(path), Error);

  // Only the last dot starts the extension, so M31.light stays the name.
  EXPECT_EQ(File::ExtractName("/data/M31.light.fits"), String("M31.light"));
  EXPECT_EQ(File::ExtractExtension("/data/M31.light.fits"), String(".fits"));
  // A leading dot makes a hidden name, not an extension.
  EXPECT_EQ(File::ExtractExtension("/data/.hidden"), String());
  EXPECT_EQ(File::ExtractDirectory("/data/x.fits"), String("/data"));
  EXPECT_EQ(File::ExtractNameAndExtension("x.fits"), String("x.fits"));
}

TEST(HostTime, IsoRoundTripAndVirtualClock) {
  TimePoint t;
  ASSERT_TRUE(TimePoint::TryFromISO8601("2024-02-29T23:59:58.5+01:00", t));
  // The +01:00 offset is taken off, so 23:59:58.5 on the leap day becomes 22:59:58.500 in UTC.
  EXPECT_EQ(t.ToISO8601(true), String("2024-02-29T22:59:58.500Z"));
  EXPECT_FALSE(TimePoint::TryFromISO8601("2024-13-01", t));
  EXPECT_FALSE(TimePoint::TryFromISO8601("yesterday", t));
  // Seconds that strtod reads but that are no number of seconds.
  for (const char* text : {"2025-06-12T14:03:nan", "2025-06-12T14:03:nanZ", "2025-06-12T14:03:-nan",
                           "2025-06-12T14:03:NAN(1)Z", "2025-06-12T14:03:inf", "2025-06-12T14:03:1e999Z"})
    EXPECT_FALSE(TimePoint::TryFromISO8601(text, t)) << text;
  // The Unix epoch, 1970-01-01T00:00 UTC, is Julian day 2440587.5.
  EXPECT_DOUBLE_EQ(TimePoint::FromUnixMilliseconds(0).JD(), 2440587.5);
  host::SetVirtualClock(1000);
  host::AdvanceClock(500);
  // Now reads 1000 + 500 = 1500 ms. The monotonic counters count only the 500 ms advanced, in
  // milliseconds and nanoseconds.
  EXPECT_EQ(TimePoint::Now().UnixMilliseconds(), 1500);
  EXPECT_EQ(MonotonicMilliseconds(), 500);
  EXPECT_EQ(MonotonicNanoseconds(), 500000000);
  // On the real clock only the ordering of readings can be checked.
  host::UseRealClock();
  const int64 a = MonotonicNanoseconds();
  EXPECT_GE(MonotonicNanoseconds(), a);
}
