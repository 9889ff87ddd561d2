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
}

} // namespace
