// The models cache file: its name, what a read accepts, the ages it reports
// and the file a write leaves.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "ConfigWorkerFixture.h"
#include "support/ParamNames.h"

namespace configtest {
namespace {

using pcl::QuorvelSettings;

// 2025-06-12T14:03:27.125Z
constexpr long long kNowMs = 1749737007125LL;

// One row: a provider, a raw endpoint as a user might type it, and the file name the cache path
// must have inside the cache folder.
struct NameCase {
  QuorvelSettings::Provider provider;
  const char* endpoint;
  const char* fileName;
};
void PrintTo(const NameCase& c, std::ostream* os) { *os << "[" << c.endpoint << "] -> " << c.fileName; }

// Expected digits computed apart from the module: XXH64 of the key's bytes
// with the key's length as seed, by an independent implementation of the
// published algorithm (which also gives ef46db3751d8e999 for the empty input
// with seed 0).
class CacheFileNames : public ConfigSandbox, public ::testing::WithParamInterface<NameCase> {};

// The full path is compared, so both the folder and the hashed name are checked.
TEST_P(CacheFileNames, HashProviderAndNormalisedEndpoint) {
  const NameCase& c = GetParam();
  EXPECT_EQ(CachePath(c.provider, c.endpoint), Dir() + "/" + c.fileName) << "endpoint [" << c.endpoint << "]";
}

// The first four rows share one file name. Surrounding whitespace and trailing slashes are dropped
// before hashing, and one slash is added back. The provider takes part in both the hashed key and
// the file name's prefix.
INSTANTIATE_TEST_SUITE_P(
    Keys, CacheFileNames,
    ::testing::Values(
        // Key "openai|abc/", 11 bytes.
        NameCase{QuorvelSettings::openai, "abc", "models-openai-8bd6df8bef6eb21f.txt"},
        NameCase{QuorvelSettings::openai, " abc ", "models-openai-8bd6df8bef6eb21f.txt"},
        NameCase{QuorvelSettings::openai, "abc//", "models-openai-8bd6df8bef6eb21f.txt"},
        NameCase{QuorvelSettings::openai, "\tabc/\n", "models-openai-8bd6df8bef6eb21f.txt"},
        // Same endpoint, other provider: another file.
        NameCase{QuorvelSettings::gemini, "abc", "models-gemini-439f257a29ddd3e6.txt"},
        // A key of 40 bytes goes through the hash's long-input path.
        NameCase{QuorvelSettings::openai_compat, "http://127.0.0.1:11434/v1",
                 "models-openai_compat-6ce250fd211c4dcd.txt"},
        NameCase{QuorvelSettings::openrouter, "https://openrouter.ai/api/v1/",
                 "models-openrouter-456bf984a4febbc2.txt"},
        // Nothing left of the endpoint: no slash is added, key "openai|".
        NameCase{QuorvelSettings::openai, " /// ", "models-openai-14ae8e44d766a1c9.txt"}),
    [](const auto& info) { return qvltest::ParamName(pcl::ProviderToString(info.param.provider).ToStdString() + " " + info.param.endpoint, info.index); });

// The sandbox starts without the cache folder, so it exists afterwards only because asking for a
// cache path creates it.
TEST_F(ConfigSandbox, CacheFolderIsCreatedWhenMissing) {
  ASSERT_FALSE(std::filesystem::exists(Dir()));
  CachePath(QuorvelSettings::openai, "abc");
  EXPECT_TRUE(std::filesystem::is_directory(Dir()));
}

// The fixture fixes the virtual clock at kNowMs so that ages come out exact. It also keeps the
// path of the file that every read below looks at.
class CacheRead : public ConfigSandbox {
protected:
  void SetUp() override {
    ConfigSandbox::SetUp();
    host::SetVirtualClock(kNowMs);
    path = CachePath(QuorvelSettings::openai, "https://api.example.test/v1");
  }

  // The outputs are filled with junk first, a leftover id and -1, so a failed read is seen to
  // reset both, to an empty list and an age of 0.
  bool Load(std::vector<std::string>& ids, double& age) {
    pcl::Array<pcl::String> models{"left over"};
    age = -1;
    const bool loaded = pcl::TryLoadModelsCache(QuorvelSettings::openai, "https://api.example.test/v1", models, age);
    ids = U8(models);
    return loaded;
  }

  std::string path;
};

// The head's saved time is ten seconds before kNowMs, hence the expected age of 10.
TEST_F(CacheRead, SizeLimitIsInclusive) {
  const std::string head = "# Quorvel model cache\n# savedUtc=2025-06-12T14:03:17.125Z\nmodel-a\n";
  // Padding in a comment line, so the file stays well formed at every size.
  for (size_t size : {size_t(262144), size_t(262145)}) {
    // The padding line is "# ", the x's and "\n", which is three bytes of framing, so head plus
    // padding is exactly size bytes.
    const std::string padding = "# " + std::string(size - head.size() - 3, 'x') + "\n";
    WriteRaw(path, head + padding);
    ASSERT_EQ(std::filesystem::file_size(path), size);
    std::vector<std::string> ids;
    double age = 0;
    // A file of 262144 bytes loads and a file one byte longer is rejected whole, with ids emptied
    // and age 0. So the limit allows a file of exactly its own size.
    if (size == 262144) {
      EXPECT_TRUE(Load(ids, age));
      EXPECT_EQ(ids, std::vector<std::string>{"model-a"});
      EXPECT_DOUBLE_EQ(age, 10.0);
    } else {
      EXPECT_FALSE(Load(ids, age));
      EXPECT_TRUE(ids.empty());
      EXPECT_EQ(age, 0.0);
    }
  }
}

// One cache file's content and what a read must give for it: success, ids in order, and age in
// seconds.
struct ContentCase {
  const char* name;
  std::string content;
  bool loaded;
  std::vector<std::string> ids;
  double age;
};
void PrintTo(const ContentCase& c, std::ostream* os) { *os << c.name; }

class CacheContents : public CacheRead, public ::testing::WithParamInterface<ContentCase> {};

// The tolerance allows for ages being fractional seconds derived from millisecond times.
TEST_P(CacheContents, GiveIdsAndAge) {
  const ContentCase& c = GetParam();
  WriteRaw(path, c.content);
  std::vector<std::string> ids;
  double age = 0;
  EXPECT_EQ(Load(ids, age), c.loaded);
  EXPECT_EQ(ids, c.ids);
  EXPECT_NEAR(age, c.age, 1e-6);
}

// The header lines a write produces; a read treats them as comments.
const std::string kHeader = "# Quorvel model cache\n# provider=openai\n# endpoint=https://api.example.test/v1\n";

// A file with no id lines fails. Ids are trimmed, blank lines skipped, then sorted and merged. LF,
// CRLF and bare CR all end lines. The saved times ending in ":00.125Z" are 27 seconds before the
// clock. With no usable time line the age is 86401, one second past a day, which marks the cache
// as expired.
INSTANTIATE_TEST_SUITE_P(
    Files, CacheContents,
    ::testing::Values(
        ContentCase{"OnlyComments", kHeader + "# savedUtc=2025-06-12T14:00:00.000Z\n", false, {}, 0},
        ContentCase{"Empty", "", false, {}, 0},
        ContentCase{"TrimmedSortedUnique",
                    kHeader + "# savedUtc=2025-06-12T14:03:00.125Z\n b\na\n\nb\n  \t\r\nB\n", true, {"B", "a", "b"}, 27},
        ContentCase{"CrlfLineEnds", "# savedUtc=2025-06-12T14:03:00.125Z\r\nm1\r\nm2\r\n", true, {"m1", "m2"}, 27},
        ContentCase{"BareCrLineEnds", "# savedUtc=2025-06-12T14:03:00.125Z\rm1\rm2\r", true, {"m1", "m2"}, 27},
        ContentCase{"NoSavedTimeIsExpired", "model-a\n", true, {"model-a"}, 86401},
        ContentCase{"GarbledSavedTimeIsExpired", kHeader + "# savedUtc=yesterday\nmodel-a\n", true, {"model-a"}, 86401},
        // Seconds the C library reads as not-a-number are no time either.
        ContentCase{"NotANumberSecondsAreExpired", "# savedUtc=2025-06-12T14:03:nanZ\nmodel-a\n", true, {"model-a"}, 86401},
        // A later line that does not parse clears an earlier good one.
        ContentCase{"LaterGarbledLineClearsTime",
                    "# savedUtc=2025-06-12T14:03:00.125Z\n# savedUtc=2025-13-40T99:00:00Z\nmodel-a\n", true, {"model-a"},
                    86401},
        // The last good line wins.
        ContentCase{"LastSavedTimeWins",
                    "# savedUtc=2025-06-01T00:00:00Z\n# savedUtc=2025-06-12T14:02:27.125Z\nmodel-a\n", true, {"model-a"},
                    60},
        // An offset is taken into account: 15:03:27.125+02:00 is 13:03:27.125Z, an hour ago.
        ContentCase{"OffsetTime", "# savedUtc=2025-06-12T15:03:27.125+02:00\nmodel-a\n", true, {"model-a"}, 3600},
        ContentCase{"FutureTimeIsNegative", "# savedUtc=2025-06-12T14:05:27.125Z\nmodel-a\n", true, {"model-a"}, -120},
        // Lines that merely look like the time line are comments.
        ContentCase{"NearMissesAreComments", "#savedUtc=2025-06-12T14:03:27.125Z\n# savedUTC=x\nmodel-a\n", true,
                    {"model-a"}, 86401},
        // A cache edited by hand cannot smuggle control characters into the settings.
        ContentCase{"ControlCharactersDropped",
                    std::string("# savedUtc=2025-06-12T14:03:27.125Z\nok\nin\x7fside\ntab\tinside\nnul\0x\nesc\x1b\n", 69),
                    true, {"ok"}, 0}),
    [](const ::testing::TestParamInfo<ContentCase>& info) { return std::string(info.param.name); });

// A read fails in three ways: no file, a folder at the path, and a read fault injected into the
// host. Clearing the fault lets the same file load, so that failure came from the fault alone.
TEST_F(CacheRead, MissingOrUnreadableFileIsNoCache) {
  std::vector<std::string> ids;
  double age = 0;
  EXPECT_FALSE(Load(ids, age));

  // A folder where the file should be.
  std::filesystem::create_directories(path);
  EXPECT_FALSE(Load(ids, age));
  std::filesystem::remove(path);

  WriteRaw(path, "# savedUtc=2025-06-12T14:03:27.125Z\nmodel-a\n");
  host::InjectFault("File::ReadFile", "Disk on fire", 0, -1);
  EXPECT_FALSE(Load(ids, age));
  EXPECT_TRUE(ids.empty());
  EXPECT_EQ(age, 0.0);
  host::ClearFaults();
  EXPECT_TRUE(Load(ids, age));
}

// The header keeps the endpoint as given, trailing slash included, and the time at millisecond
// precision; the ids follow in the given order.
TEST_F(ConfigSandbox, WrittenCacheHasHeaderIdsAndReadsBack) {
  host::SetVirtualClock(kNowMs);
  const pcl::Array<pcl::String> ids{"a-model", "b-model", S("modèle")};
  pcl::WriteModelsCache(QuorvelSettings::openrouter, "https://openrouter.ai/api/v1/", ids);
  const std::string path = CachePath(QuorvelSettings::openrouter, "https://openrouter.ai/api/v1");
  EXPECT_EQ(ReadRaw(path), "# Quorvel model cache\n"
                           "# provider=openrouter\n"
                           "# endpoint=https://openrouter.ai/api/v1/\n"
                           "# savedUtc=2025-06-12T14:03:27.125Z\n"
                           "a-model\nb-model\nmodèle\n");
  // The file must be readable and writable by its owner only.
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Advancing the virtual clock 90 seconds gives an age of exactly 90, which the short form
  // truncates to "1m".
  host::AdvanceClock(90 * 1000);
  pcl::Array<pcl::String> models;
  double age = 0;
  // Surrounding spaces and a missing trailing slash still find the file, because the endpoint is
  // normalised before hashing.
  ASSERT_TRUE(pcl::TryLoadModelsCache(QuorvelSettings::openrouter, " https://openrouter.ai/api/v1 ", models, age));
  EXPECT_EQ(U8(models), (std::vector<std::string>{"a-model", "b-model", "modèle"}));
  EXPECT_DOUBLE_EQ(age, 90.0);
  EXPECT_EQ(U8(pcl::FormatAgeShort(age)), "1m");
  // Only the cache file is left: the write went through a temporary file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Dir()), std::filesystem::directory_iterator()), 1);
}

// The endpoint contains a newline, yet reading back gives only "real". So the endpoint written
// into the header adds no id line.
TEST_F(ConfigSandbox, EndpointCannotAddLinesToTheCache) {
  pcl::WriteModelsCache(QuorvelSettings::openai, "http://host/v1\nsmuggled-model", pcl::Array<pcl::String>{"real"});
  pcl::Array<pcl::String> models;
  double age = 0;
  ASSERT_TRUE(pcl::TryLoadModelsCache(QuorvelSettings::openai, "http://host/v1\nsmuggled-model", models, age));
  EXPECT_EQ(U8(models), std::vector<std::string>{"real"});
}

// An empty list leaves no file at all, not even one holding only the header.
TEST_F(ConfigSandbox, EmptyListWritesNothing) {
  pcl::WriteModelsCache(QuorvelSettings::openai, "abc", pcl::Array<pcl::String>());
  EXPECT_FALSE(std::filesystem::exists(CachePath(QuorvelSettings::openai, "abc")));
}

// A path whose parent is a file cannot be created even by root. The failure reaches the caller as
// pcl::Error.
TEST_F(ConfigSandbox, WriteFailureThrowsHostError) {
  // Running as root, permissions stop nothing: put the folder under a plain file.
  WriteRaw(root + "/plain", "not a folder");
  host::SetGlobalString("Application/ConfigDirectory", S(root + "/plain"));
  EXPECT_THROW(pcl::WriteModelsCache(QuorvelSettings::openai, "abc", pcl::Array<pcl::String>{"m"}), pcl::Error);
}

// Seconds given and the short text expected for them.
struct AgeCase {
  double seconds;
  const char* text;
};
void PrintTo(const AgeCase& c, std::ostream* os) { *os << c.seconds << " -> " << c.text; }

class AgeTexts : public ::testing::TestWithParam<AgeCase> {};

// Seconds are first rounded to whole seconds (59.5 to 60 gives "1m", 119.9 to 120 gives "2m"),
// then expressed in the largest unit that fits, truncated (86401 gives "1d"). Negative values, NaN
// and minus infinity give "0s"; plus infinity gives a fixed finite count of days.
TEST_P(AgeTexts, RoundToSecondsThenTruncateToUnit) {
  EXPECT_EQ(U8(pcl::FormatAgeShort(GetParam().seconds)), GetParam().text) << GetParam().seconds;
}

INSTANTIATE_TEST_SUITE_P(Ages, AgeTexts,
                         ::testing::Values(AgeCase{-5, "0s"}, AgeCase{0, "0s"}, AgeCase{59.4, "59s"},
                                           AgeCase{59.5, "1m"}, AgeCase{119.9, "2m"}, AgeCase{3599, "59m"},
                                           AgeCase{3600, "1h"}, AgeCase{86399, "23h"}, AgeCase{86400, "1d"},
                                           AgeCase{86401, "1d"}, AgeCase{259200, "3d"},
                                           AgeCase{std::nan(""), "0s"},
                                           AgeCase{-std::numeric_limits<double>::infinity(), "0s"},
                                           AgeCase{std::numeric_limits<double>::infinity(), "11574074074d"}),
                         [](const auto& info) { return qvltest::ParamName(std::string("Gives ") + info.param.text, info.index); });

} // namespace
} // namespace configtest
