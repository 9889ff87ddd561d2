// Running external programs as real child processes.
#pragma once
#include <pcl/String.h>

namespace pcl {

class ExternalProcess {
public:
  // Runs `program` (looked up on PATH when it holds no '/') with `arguments`,
  // each passed as one argument (never through a shell), and waits for it.
  // The child reads /dev/null; its output and error output are discarded.
  // Returns the exit code, or 128 + the signal number when a signal ended it.
  // Throws Error when the program cannot be started. Any thread.
  static int ExecuteProgram(const String& program, const StringList& arguments = StringList());
};

} // namespace pcl
