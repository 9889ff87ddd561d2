// The history snippet as the host's engine runs it: how it cleans a step's
// source before the module sees it, and when it reports "truncated".
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include <host/Faults.h>
#include <host/ProcessingHistory.h>
#include <nlohmann/json.hpp>
#include <pcl/ImageWindow.h>
#include <pcl/MetaModule.h>
#include <QuorvelResources.h>

#include "support/ScopedScriptModule.h"
#include "support/WorkspaceFixtures.h"

namespace pcl {
namespace {

host::ProcessingStep Step(const std::string& source) {
  return host::ProcessingStep{"Foo", false, String(), String::UTF8ToUTF16(source)};
}

// `n` characters of a numeric list ("0.25,0.25,..."), every one a digit, "." or ",".
std::string Numbers(size_t n) {
  std::string s;
  while (s.size() < n) s += "0.25,";
  return s.substr(0, n);
}

class HistorySnippet : public qvltest::WorkspaceTest {
protected:
  void SetUp() override {
    qvltest::WorkspaceTest::SetUp();
    module_.emplace();
    window_ = qvltest::OpenWindow(qvltest::ConstantImage(4, 4, 0.5f), "M31");
  }
  void TearDown() override {
    host::ClearFaults();
    module_.reset();
    qvltest::WorkspaceTest::TearDown();
  }

  void SetSteps(const Array<host::ProcessingStep>& steps) {
    host::ViewProcessingHistory h;
    h.processing = steps;
    host::SetProcessingHistory(window_.MainView(), h);
  }

  // The snippet's reply for view M31; `prelude` runs in the snippet's own
  // scope first, so it can hide host objects without touching the engine.
  static nlohmann::json Reply(int maxItems, const std::string& prelude = "") {
    const String source = u"(function () {\n" + String::UTF8ToUTF16(prelude) + u"\n" +
                          String::UTF8ToUTF16(resources::history_snapshot_js) +
                          String::Format("\nreturn __qvl_history_snapshot(%d, 4096, \"M31\");\n})();\n", maxItems);
    return nlohmann::json::parse(Module->EvaluateScript(source, "JavaScript").ToString().ToStdString());
  }

  std::optional<qvltest::ScopedScriptModule> module_;
  ImageWindow window_;
};

TEST_F(HistorySnippet, SourcesLoseCommentsAndLongNumericData) {
  const struct {
    const char* name;
    std::string source;
    std::string cleaned;
  } cases[] = {
      {"line comment at the end", "P.a = 1; // note", "P.a = 1;"},
      {"line comment ends at LF", "P.a = 1; // note P.x = 9;\nP.b = 2;", "P.a = 1; P.b = 2;"},
      {"line comment ends at CR", "P.a = 1; // note\rP.b = 2;", "P.a = 1; P.b = 2;"},
      {"every line comment", "// head\nP.a = 1; // one\nP.b = 2; // two", "P.a = 1; P.b = 2;"},
      {"block comment across lines", "P.a = 1; /* one\ntwo */ P.b = 2;", "P.a = 1; P.b = 2;"},
      {"numeric string of 49", "P.d = \"" + Numbers(49) + "\";", "P.d = \"" + Numbers(49) + "\";"},
      {"numeric string of 50", "P.d = \"" + Numbers(50) + "\";", "P.d = \"<data>\";"},
      {"numeric run of 50, then text", "P.d = \"" + Numbers(50) + " px\";", "P.d = \"<data>\";"},
      {"numeric run of 49, then text", "P.d = \"" + Numbers(49) + "x\";", "P.d = \"" + Numbers(49) + "x\";"},
      {"numeric list of 49", "P.K = [" + Numbers(49) + "];", "P.K = [" + Numbers(49) + "];"},
      {"numeric list of 50", "P.K = [" + Numbers(50) + "];", "P.K = [<data>];"},
      {"nested list of 50", "P.K = [[" + Numbers(23) + "],[" + Numbers(22) + "]];", "P.K = [<data>];"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetSteps({Step(c.source)});
    const nlohmann::json reply = Reply(10);
    ASSERT_EQ(reply["items"].size(), 1u) << reply.dump();
    EXPECT_EQ(reply["items"][0]["source"], c.cleaned);
  }
}

// A fallback to the FITS cards that fails must not hide that steps were
// left out for lack of room.
TEST_F(HistorySnippet, TruncatedSurvivesAFailedFitsFallback) {
  const struct {
    const char* name;
    std::function<void()> arrange;
    std::string prelude;
  } hosts[] = {
      {"host without ImageMetadata", [] {}, "var ImageMetadata;"},
      {"metadata extraction fails", [] { host::InjectFault("ImageWindow::Keywords", "busy", 0, -1); }, ""},
  };
  for (const auto& h : hosts) {
    SCOPED_TRACE(h.name);
    h.arrange();
    SetSteps({Step("var P = new Crop;"), Step("var P = new Invert;")});
    nlohmann::json reply = Reply(0, h.prelude);
    EXPECT_EQ(reply["count"], 0);
    EXPECT_EQ(reply["truncated"], true);
    // nothing applied, nothing left out
    SetSteps({});
    reply = Reply(0, h.prelude);
    EXPECT_EQ(reply["count"], 0);
    EXPECT_EQ(reply["truncated"], false);
    host::ClearFaults();
  }
}

} // namespace
} // namespace pcl
