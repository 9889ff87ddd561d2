// quorvel-host window, scripted and offscreen: the images its own --open
// opens after the window, which must open as the global --open opens them,
// and the script's steps, which must do what they say or fail at their line.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "HostProgramFixture.h"
#include "ProviderReplies.h"

#ifdef QVL_WITH_WINDOW
namespace apptest {
namespace {

using nlohmann::json;

const std::string kSamples = QVL_SOURCE_DIR "/samples/";

class HostWindowScript : public HostProgram {
protected:
  // The window shows offscreen; Chromium's sandbox does not run as root (CI
  // containers).
  ScopedEnv platform_{"QT_QPA_PLATFORM", "offscreen"};
  ScopedEnv sandbox_{"QTWEBENGINE_DISABLE_SANDBOX", ::geteuid() == 0 ? "1" : nullptr};

  std::string Script(const std::string& steps) {
    static int scripts = 0;
    const std::string path = root + "/script" + std::to_string(++scripts);
    std::ofstream(path) << steps;
    return path;
  }

  // The text of the user message of each chat request so far.
  std::vector<std::string> Questions() const {
    std::vector<std::string> out;
    for (const fakeprovider::RecordedRequest& r : provider.Requests()) {
      if (r.path != "/v1/chat/completions") continue;
      const json content = json::parse(r.body)["messages"].back()["content"];
      std::string text;
      if (content.is_string()) text = content.get<std::string>();
      for (const json& part : content.is_array() ? content : json::array())
        if (part.value("type", "") == "text") text += part.value("text", "");
      out.push_back(text);
    }
    return out;
  }
};

// The context line of the snapshot that carries `key`, or "" when none does.
std::string ContextLine(const std::string& text, const std::string& key) {
  const size_t at = text.find("\n" + key + ": ");
  return at == std::string::npos ? std::string() : text.substr(at + 1, text.find('\n', at + 1) - at - 1);
}

TEST_F(HostWindowScript, ItsOwnOpenOpensAnImageAsTheGlobalOpenDoes) {
  const std::string image = kSamples + "M42_master_RGB.fits";
  const std::string ask = Script("type What was done to this image?\nsend\nwait-answer 120\n");
  const std::vector<std::vector<std::string>> ways = {
      {"--open", image, "window", "--script", ask},
      {"window", "--open", image, "--script", ask},
  };
  for (const std::vector<std::string>& way : ways) {
    const HostRun r = Run(way);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("Loaded the processing history of " + image + "\n"), std::string::npos) << r.err;
  }
  const std::vector<std::string> questions = Questions();
  ASSERT_EQ(questions.size(), 2u);
  // The history beside the image went out with it both ways.
  EXPECT_NE(questions[0].find("history_count: 4"), std::string::npos) << questions[0];
  EXPECT_EQ(WithoutTimestamp(questions[1]), WithoutTimestamp(questions[0]));
}

// A file that cannot be opened, or whose history file is no file, is reported
// and skipped; the rest opens, the script runs, and the status is 1.
TEST_F(HostWindowScript, ItsOwnOpenReportsAndSkipsWhatCannotBeOpened) {
  const std::string missing = root + "/missing.fits";
  const std::string piped = root + "/piped.fits";
  fs::copy_file(kFits + "M31_Light_0012.fits", piped);
  ASSERT_EQ(::mkfifo((piped + ".history.json").c_str(), 0600), 0);
  const std::string pipe = root + "/pipe.fits";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const std::string good = kSamples + "M42_Light_Ha_0001.fits";
  const std::string ask = Script("type Which image is this?\nsend\nwait-answer 120\n");
  struct Case {
    std::string file;
    std::string error;  // in the error line, which ends with `skipped`
    std::string skipped;
    std::string imageIds; // the images the question went out with
  } cases[] = {
      {missing, missing, "(not opened)", "M42_Light_Ha_0001"},
      {pipe, "FITS file " + pipe + ": is a FIFO (named pipe), not a file", "(not opened)", "M42_Light_Ha_0001"},
      {piped, "Processing history file " + piped + ".history.json is a FIFO (named pipe), not a file",
       "(history not loaded)", "M42_Light_Ha_0001,piped"},
  };
  size_t asked = 0;
  for (const Case& c : cases) {
    const std::string shot = root + "/shot" + std::to_string(asked) + ".png";
    const HostRun r = Run({"window", "--open", c.file, "--open", good, "--script", ask, "--screenshot", shot});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    const size_t at = r.err.find(c.error);
    ASSERT_NE(at, std::string::npos) << r.err;
    const size_t from = r.err.rfind('\n', at) + 1, to = r.err.find('\n', at);
    const std::string line = r.err.substr(from, to - from);
    EXPECT_EQ(line.rfind("*** Error: ", 0), 0u) << line;
    EXPECT_EQ(line.substr(line.size() - c.skipped.size()), c.skipped) << line;
    EXPECT_NE(r.err.find("Opened " + good + " as M42_Light_Ha_0001\n"), std::string::npos) << r.err;
    // The script ran to its end with the images that opened.
    EXPECT_EQ(r.out, "Screenshot written to " + shot + "\n") << r.err;
    const std::vector<std::string> questions = Questions();
    ASSERT_EQ(questions.size(), ++asked) << r.err;
    EXPECT_EQ(ContextLine(questions.back(), "workspace.image_ids"), "workspace.image_ids: " + c.imageIds)
        << questions.back();
  }
}

// A person who types and presses Ctrl+Return at once sends the question.
TEST_F(HostWindowScript, CtrlReturnRightAfterTypingSendsTheQuestion) {
  const HostRun r = Run({"window", "--script", Script("type First question\nkey ctrl+return\nwait-answer 60\n")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<std::string> questions = Questions();
  ASSERT_EQ(questions.size(), 1u) << r.err;
  EXPECT_EQ(questions[0].rfind("First question", 0), 0u) << questions[0];
}

// wait-answer waits for the answer of a turn started before it; with none
// it fails at its line rather than pass having waited for nothing.
TEST_F(HostWindowScript, WaitAnswerWithoutATurnFailsAtItsLine) {
  struct Case {
    std::string steps;
    int line;
    std::string since;
    size_t questions; // sent before the step failed
  } cases[] = {
      {"wait-answer 5\n", 1, "the start of the script", 0},
      {"type Typed, never sent\nwait 200\nwait-answer 5\n", 3, "the start of the script", 0},
      {"type Once\nsend\nwait-answer 60\ncheck-page true\nwait-answer 5\n", 5,
       "the answer the previous wait-answer waited for", 1},
  };
  size_t sent = 0;
  for (const Case& c : cases) {
    const std::string script = Script(c.steps);
    const HostRun r = Run({"window", "--script", script});
    EXPECT_EQ(r.exitCode, 1) << c.steps << r.err;
    EXPECT_NE(r.err.find(script + ":" + std::to_string(c.line) + ": wait-answer: no turn was started since " +
                         c.since + ", so there is no answer to wait for"),
              std::string::npos)
        << c.steps << r.err;
    sent += c.questions;
    EXPECT_EQ(Questions().size(), sent) << c.steps << r.err;
  }
}

} // namespace
} // namespace apptest
#endif
