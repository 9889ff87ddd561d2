// What the host program writes where: results on standard output, notes,
// console lines and errors on standard error, every text from a provider or
// a file with its control characters escaped, and files that cannot be
// opened reported and skipped.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

#include "HostProgramFixture.h"
#include "ProviderReplies.h"

namespace apptest {
namespace {

// Control bytes other than tab and line feed, and the C1 controls in UTF-8.
size_t RawControls(const std::string& text) {
  size_t count = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7F) ++count;
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0) ++count;
  }
  return count;
}

class HostOutput : public HostProgram {};

// The window's startup banner as the console shows it, without its colours.
const std::vector<std::string> kBannerLines = {
    "",
    "      *  .       .   +     .      *",
    "     ###  #   #  ###  ####  #   # ##### #    ",
    "    #   # #   # #   # #   # #   # #     #       *",
    "  * # # # #   # #   # ####  #   # ####  #    ",
    "    #  #  #   # #   # #  #   # #  #     #    ",
    "     ## #  ###   ###  #   #   #   ##### #####",
    "       .   *   .   .    +     *      .",
    "",
};

// The lines of `text` around the banner: from the line before its first
// star line on, as many as the banner has.
std::vector<std::string> BannerIn(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = text.find("\n" + kBannerLines[1] + "\n");
  if (at == std::string::npos) return lines;
  const size_t before = at == 0 ? std::string::npos : text.rfind('\n', at - 1);
  const size_t lineStart = before == std::string::npos ? 0 : before + 1;
  lines.push_back(text.substr(lineStart, at - lineStart));
  for (size_t i = 1; i < kBannerLines.size() && at != std::string::npos; ++i) {
    const size_t start = at + 1;
    at = text.find('\n', start);
    lines.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
  }
  return lines;
}

// Runs quorvel-host with every standard stream on a terminal (a
// pseudo-terminal) and returns what that terminal got.
std::string RunOnTerminal(const std::vector<std::string>& arguments) {
  std::vector<std::string> words{QVL_BINARY_DIR "/quorvel-host"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  int terminal = -1;
  const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
  if (pid == 0) {
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  EXPECT_GT(pid, 0);
  std::string shown;
  char buffer[4096];
  for (ssize_t n; (n = ::read(terminal, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR);)
    if (n > 0) shown.append(buffer, size_t(n));
  ::close(terminal);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << shown;
  return shown;
}

TEST_F(HostOutput, TextFromTheProviderReachesTheTerminalEscaped) {
  ScopedEnv model("QVL_MODEL", "gpt\x1B[31m-red");
  provider.Enqueue(StreamReply({"Title \x1B]0;owned\x07", "clip \x1B]52;c;aGk=\x07", "clear \x1B[2J",
                                "csi \xC2\x9B" "2J, \xE2\x86\x92 done\r"}),
                   "/v1/chat/completions");
  const HostRun chat = Run({"chat", "Hello?"});
  EXPECT_EQ(chat.exitCode, 0) << chat.err;
  EXPECT_EQ(chat.out,
            "Title \\x1b]0;owned\\x07clip \\x1b]52;c;aGk=\\x07clear \\x1b[2Jcsi \\u009b2J, \xE2\x86\x92 done\\x0d\n");

  provider.Enqueue(ErrorReply(401, "Bad key \x1B]0;owned\x07 for \x1B[2J you"), "/v1/chat/completions");
  const HostRun failed = Run({"test-connection"});
  EXPECT_EQ(failed.exitCode, 1);
  EXPECT_NE(failed.err.find("Bad key \\x1b]0;owned\\x07 for \\x1b[2J you"), std::string::npos) << failed.err;

  const HostRun settings = Run({"settings"});
  EXPECT_EQ(settings.exitCode, 0) << settings.err;
  for (const HostRun& r : {chat, failed, settings}) {
    EXPECT_EQ(RawControls(r.out), 0u) << r.out;
    EXPECT_EQ(RawControls(r.err), 0u) << r.err;
  }
}

// Off a terminal the banner is its plain lines; on one it keeps its colours,
// and nothing of it is printed as escaped text in either case.
TEST_F(HostOutput, TheStartupBannerKeepsItsColoursOnlyOnATerminal) {
  const HostRun r = Run({"window-headless"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(BannerIn(r.err), kBannerLines) << r.err;
  EXPECT_EQ(r.err.find("\\x1b"), std::string::npos) << r.err;
  EXPECT_EQ(RawControls(r.err), 0u);

  const std::string shown = RunOnTerminal({"--config-dir", config, "window-headless"});
  EXPECT_EQ(shown.find("\\x1b"), std::string::npos) << shown;
  EXPECT_NE(shown.find("\x1b[38;2;255;220;100m*"), std::string::npos) << shown;
  // The terminal shows the same characters once the colour codes are set aside.
  std::string plain;
  for (size_t i = 0; i < shown.size(); ++i) {
    if (shown[i] == '\x1b') {
      i = shown.find('m', i);
      if (i == std::string::npos) break;
    } else if (shown[i] != '\r') {
      plain += shown[i];
    }
  }
  EXPECT_EQ(BannerIn(plain), kBannerLines) << plain;
}

TEST_F(HostOutput, SnapshotOutputHoldsOnlyTheSnapshot) {
  const std::string good = kFits + "M31_Light_0012.fits";
  const HostRun alone = Run({"--open", good, "snapshot"});
  ASSERT_EQ(alone.exitCode, 0) << alone.err;
  EXPECT_EQ(alone.out.rfind("core.context_format: flat_kv_v2\n", 0), 0u) << alone.out;
  EXPECT_NE(alone.err.find("Opened " + good + " as M31_Light_0012"), std::string::npos) << alone.err;

  // A file that cannot be opened is reported on standard error and skipped;
  // the others open, and the status says that something failed.
  const std::string missing = root + "/missing.fits";
  const HostRun withMissing = Run({"--open", missing, "--open", good, "snapshot"});
  EXPECT_EQ(withMissing.exitCode, 1);
  EXPECT_EQ(WithoutTimestamp(withMissing.out), WithoutTimestamp(alone.out));
  EXPECT_NE(withMissing.err.find("*** Error: "), std::string::npos) << withMissing.err;
  EXPECT_NE(withMissing.err.find(missing), std::string::npos) << withMissing.err;

  // A failing command leaves standard output empty.
  struct Case {
    std::vector<std::string> arguments;
    const char* error;
  } failures[] = {
      {{"--open", good, "snapshot", "NoSuchView"}, "No such view: NoSuchView"},
      {{"snapshot", "--budget", "lots"}, "--budget needs a number"},
      {{"--open", missing, "collectors"}, "no image windows are open"},
  };
  for (const Case& c : failures) {
    const HostRun r = Run(c.arguments);
    EXPECT_EQ(r.exitCode, 1) << c.error;
    EXPECT_EQ(r.out, "") << c.error;
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
  }

  // A snapshot that cannot be written is no success.
  const HostRun full = Finish(Start({"--open", good, "snapshot"}, false, "/dev/full"));
  EXPECT_EQ(full.exitCode, 1);
  EXPECT_NE(full.err.find("cannot write the result to standard output"), std::string::npos) << full.err;
}

TEST_F(HostOutput, AHistoryFileThatCannotBeReadIsNamedAndSkipped) {
  const std::string image = root + "/m31.fits";
  fs::copy_file(kFits + "M31_Light_0012.fits", image);
  struct Case {
    const char* history;
    const char* reason;
  } cases[] = {
      {R"({"processing": {}})", "\"processing\" is not an array."},
      {R"({"initialProcessing": [1]})", "an item of \"initialProcessing\" is not an object."},
      {R"({"historyIndex": "two"})", "\"historyIndex\" is not a number."},
      // 2^40 steps: an int would wrap it to 0 steps.
      {R"({"historyIndex": 1099511627776})",
       "\"historyIndex\" 1099511627776 is not a whole number of steps that the history can hold."},
  };
  for (const Case& c : cases) {
    std::ofstream(image + ".history.json") << c.history;
    const HostRun r = Run({"--open", image, "snapshot"});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("Processing history file " + image + ".history.json: " + c.reason), std::string::npos)
        << r.err;
    // The image itself stays open.
    EXPECT_NE(r.out.find("\nid: m31\n"), std::string::npos) << r.out;
  }

  // The JSON library's reason quotes the whole 5 MB string it read: the
  // line quotes 500 bytes of it and cuts between characters (one of the two
  // lead-ins puts a naive cut inside an "é").
  for (const std::string leadIn : {"", "x"}) {
    std::string big = "{\"processing\": \"" + leadIn;
    for (int i = 0; i < 2500000; ++i) big += "\xC3\xA9";
    std::ofstream(image + ".history.json", std::ios::binary) << big;
    const HostRun r = Run({"--open", image, "snapshot"});
    EXPECT_EQ(r.exitCode, 1) << r.err.substr(0, 2000);
    const std::string start = "*** Error: Processing history file " + image + ".history.json: ";
    const size_t at = r.err.find(start);
    ASSERT_NE(at, std::string::npos) << r.err.substr(0, 2000);
    const std::string line = r.err.substr(at, r.err.find('\n', at) - at);
    EXPECT_LE(line.size(), start.size() + 500 + std::string("... (history not loaded)").size()) << line;
    EXPECT_NE(line.find("missing closing quote"), std::string::npos) << line;
    const std::string end = "\xC3\xA9... (history not loaded)";
    ASSERT_GE(line.size(), end.size());
    EXPECT_EQ(line.substr(line.size() - end.size()), end) << line;
  }
}

// Something that is no file, where an image or the history file beside it
// is expected, is named and skipped without being opened: a FIFO would
// hold the program until something wrote to it, a device never end.
TEST_F(HostOutput, AnImageOrHistoryFileThatIsNoFileIsNamedAndSkipped) {
  const std::string image = root + "/m31.fits";
  const std::string history = image + ".history.json";
  const std::string other = root + "/other.fits";
  fs::copy_file(kFits + "M31_Light_0012.fits", image);
  struct Case {
    const char* what;
    void (*make)(const std::string& path);
    std::string reason;  // after the path
  } cases[] = {
      {"folder", [](const std::string& p) { fs::create_directory(p); }, "is a folder, not a file"},
      {"FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
       "is a FIFO (named pipe), not a file"},
      {"device", [](const std::string& p) { fs::create_symlink("/dev/zero", p); }, "is a device, not a file"},
      {"link to nothing", [](const std::string& p) { fs::create_symlink(p + ".gone", p); },
       "is a link to {path}.gone, which does not exist"},
  };
  struct Place {
    std::string path;
    std::string error;  // the error line up to the reason
    const char* skipped;
  } places[] = {
      {history, "*** Error: Processing history file " + history + " ", "(history not loaded)"},
      {other, "*** Error: FITS file " + other + ": ", "(not opened)"},
  };
  for (const Place& place : places) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " at " + place.path);
      fs::remove_all(place.path);
      c.make(place.path);
      std::string reason = c.reason;
      if (reason.find("{path}") != std::string::npos) reason.replace(reason.find("{path}"), 6, place.path);
      const Child child = Start({"--open", other, "--open", image, "snapshot"});
      int status = 0;
      if (!EndsWithin(child.pid, status, 60)) {
        ADD_FAILURE() << "the program did not end";
        continue;
      }
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
      const std::string err = Read(child.errPath);
      EXPECT_NE(err.find(place.error + reason + " " + place.skipped + "\n"), std::string::npos) << err;
      // The image itself stays open.
      EXPECT_NE(Read(child.outPath).find("\nid: m31\n"), std::string::npos) << err;
      fs::remove_all(place.path);
    }
  }
}

// An endpoint with a line break, as QVL_API_BASE can hold one, is no URL:
// a model list fetched through the curl program says so, as one fetched
// through the host's network transfer does.
TEST_F(HostOutput, AnEndpointWithALineBreakIsAnInvalidURL) {
  const std::string base = provider.BaseUrl();
  // A line break at either end is trimmed away with the blanks.
  for (const std::string& endpoint :
       {base.substr(0, base.size() - 1) + "\n1", base.substr(0, base.size() - 1) + "\r1",
        base.substr(0, 10) + "\r\n" + base.substr(10)}) {
    ScopedEnv broken("QVL_API_BASE", endpoint.c_str());
    const HostRun r = Run({"models", "--refresh"});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("Invalid endpoint URL."), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Curl execution failed"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_TRUE(provider.Requests().empty());
}

TEST_F(HostOutput, ASettingsFileWithAnUnreadableEntryKeepsEverythingElse) {
  fs::create_directories(config);
  const std::string file = config + "/settings.json";
  std::ofstream(file) << R"({"Quorvel/enableStreamingResponses": {"type": "bool", "value": false},
                             "Quorvel/enableVision": {"type": "bool", "value": "sometimes"}})";
  const HostRun r = Run({"settings"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("Streaming responses:   off\n"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("skipping the setting Quorvel/enableVision in " + file), std::string::npos) << r.err;
  const nlohmann::json kept = nlohmann::json::parse(Read(file));
  EXPECT_EQ(kept["Quorvel/enableStreamingResponses"]["value"], false) << kept.dump();
  EXPECT_EQ(kept["Quorvel/enableVision"]["value"], "sometimes") << kept.dump();

  // A file that cannot be read at all is kept beside the new one.
  const std::string garbage = "{\"Quorvel/enableStreamingResponses\": {\"type\": \"bool\", \"value\": fal";
  std::ofstream(file, std::ios::trunc) << garbage;
  const HostRun unreadable = Run({"settings"});
  EXPECT_EQ(unreadable.exitCode, 0) << unreadable.err;
  EXPECT_NE(unreadable.err.find("cannot read the settings file " + file), std::string::npos) << unreadable.err;
  std::string aside;
  for (const auto& entry : fs::directory_iterator(config))
    if (entry.path().filename().string().rfind("settings.json.unreadable-", 0) == 0) aside = entry.path().string();
  EXPECT_EQ(Read(aside.empty() ? file : aside), garbage);
}

// Legacy provider entries move into the provider file at the first start;
// one the store cannot read (a NUL in its text) is not moved, so it stays
// in the settings file byte for byte, with its warning, start after start.
TEST_F(HostOutput, ALegacyProviderEntryThatCannotBeReadIsKept) {
  ScopedEnv base("QVL_API_BASE", nullptr), model("QVL_MODEL", nullptr);
  fs::create_directories(config);
  const std::string file = config + "/settings.json";
  const std::string entry = R"({"type": "string", "value": "gpt\u0000x"})";
  std::ofstream(file) << R"({"Quorvel/openai/endpoint": {"type": "string", "value": "http://127.0.0.1:9/legacy"},
                             "Quorvel/openai/model": )"
                      << entry << "}";
  for (int start = 1; start <= 2; ++start) {
    SCOPED_TRACE("start " + std::to_string(start));
    const HostRun r = Run({"settings"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("skipping the setting Quorvel/openai/model in " + file), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("Endpoint:              http://127.0.0.1:9/legacy\n"), std::string::npos) << r.out;
    const std::string text = Read(file);
    EXPECT_NE(text.find("\"Quorvel/openai/model\": " + entry), std::string::npos) << text;
    EXPECT_EQ(text.find("Quorvel/openai/endpoint"), std::string::npos) << text;
  }
  EXPECT_EQ(Read(config + "/Quorvel/openai.conf"), "endpoint=http://127.0.0.1:9/legacy\napiKey=\nmodel=\n");
}

TEST_F(HostOutput, ChatPrintsOnlyTheAnswerOnStandardOutput) {
  provider.Enqueue(StreamReply({"Stretch ", "it after ", "background extraction."}), "/v1/chat/completions");
  const HostRun r = Run({"--open", kFits + "M31_Light_0012.fits", "chat", "What next?"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "Stretch it after background extraction.\n");

  // The tool scan names the host's script folder, which exists, on standard error.
  const std::string scripts = QVL_BINARY_DIR "/quorvel-host-base/src/scripts";
  EXPECT_TRUE(fs::is_directory(scripts));
  EXPECT_NE(r.err.find("Quorvel[Tool]: Scanning scripts in: " + scripts + "\n"), std::string::npos) << r.err;
  const auto requests = provider.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const std::string system = nlohmann::json::parse(requests[0].body)["messages"][0]["content"];
  for (const char* line : {"**Analysis**: ImageSizeReport", "**Batch Processing**: BatchFrameList",
                           "**Utilities**: FITSHeaderSummary"})
    EXPECT_NE(system.find(line), std::string::npos) << line << "\n" << system;
}

} // namespace
} // namespace apptest
