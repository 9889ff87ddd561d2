// The host's program execution, which the curl path relies on: real child
// processes, arguments passed one by one and never through a shell.
#include <gtest/gtest.h>

#include <pcl/Exception.h>
#include <pcl/ExternalProcess.h>

namespace {

using pcl::ExternalProcess;
using pcl::String;
using pcl::StringList;

TEST(ExternalProcess, ExitCodesAndArguments) {
  struct Case {
    const char* name;
    String program;
    StringList arguments;
    int exitCode;
  } cases[] = {
      {"success", "true", {}, 0},
      {"failure", "false", {}, 1},
      {"exit code from the child", "sh", {"-c", "exit 42"}, 42},
      // Each argument stays one argument: a shell would split "a b" and expand "$HOME".
      {"blanks stay inside an argument", "test", {"a b", "=", "a b"}, 0},
      {"no expansion", "test", {"$HOME", "=", "$HOME"}, 0},
      {"no word splitting", "test", {"x", "=", "x; true"}, 1},
      {"ended by a signal", "sh", {"-c", "kill -9 $$"}, 128 + 9},
  };
  for (const Case& c : cases) EXPECT_EQ(ExternalProcess::ExecuteProgram(c.program, c.arguments), c.exitCode) << c.name;
}

TEST(ExternalProcess, MissingProgramThrowsAHostError) {
  EXPECT_THROW(ExternalProcess::ExecuteProgram("qvl-no-such-program-4711", {"--version"}), pcl::Error);
  pcl::IsoString output;
  EXPECT_THROW(ExternalProcess::ExecuteProgram("qvl-no-such-program-4711", {}, "input", output, 10), pcl::Error);
}

// Standard input from memory and standard output into memory, up to a
// limit: the way a secret reaches a program without touching the disk.
TEST(ExternalProcess, InputAndOutputThroughPipes) {
  const std::string large(3 << 20, 'q'); // far more than a pipe buffer holds
  struct Case {
    const char* name;
    String program;
    StringList arguments;
    std::string input;
    size_t limit;
    int exitCode; // -1: not checked (the program may end by SIGPIPE or a write error)
    std::string output;
  } cases[] = {
      {"input reaches the program", "sh", {"-c", "read line; printf '%s!' \"$line\""}, "header = x\n", 100, 0, "header = x!"},
      {"no input is an empty standard input", "wc", {"-c"}, "", 100, 0, "0\n"},
      // Reading and writing at once: a program that echoes a large input
      // while it is still being written must not wait for the writer forever.
      {"large input echoed back", "cat", {}, large, large.size(), 0, large},
      {"a program that reads nothing", "true", {}, large, 100, 0, ""},
      {"error output is not collected", "sh", {"-c", "echo err >&2; echo out"}, "", 100, 0, "out\n"},
      {"output exactly at the limit", "printf", {"12345"}, "", 5, 0, "12345"},
      {"output past the limit keeps one byte more and cuts the program off", "yes", {"0123456789"}, "", 1000, -1,
       std::string()},
  };
  for (const Case& c : cases) {
    pcl::IsoString output = "stale";
    const int exitCode = ExternalProcess::ExecuteProgram(c.program, c.arguments, pcl::IsoString(c.input), output, c.limit);
    if (c.exitCode >= 0) {
      EXPECT_EQ(exitCode, c.exitCode) << c.name;
    }
    if (c.output.empty() && c.exitCode < 0) {
      EXPECT_EQ(output.Length(), c.limit + 1) << c.name;
      std::string expected;
      while (expected.size() <= c.limit) expected += "0123456789\n";
      EXPECT_EQ(output.Std(), expected.substr(0, c.limit + 1)) << c.name;
    } else {
      EXPECT_TRUE(output.Std() == c.output) << c.name << ": " << output.Length() << " bytes";
    }
  }
}

} // namespace
