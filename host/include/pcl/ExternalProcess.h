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

  // As above, but the child reads `input` on its standard input (through a
  // pipe, closed after the last byte, so the bytes never touch a disk) and
  // its standard output is collected into `output`. At most
  // `outputLimit` + 1 bytes are kept: when the child writes more than
  // `outputLimit`, the pipe is closed after that extra byte, so its next
  // write fails, and `output` is longer than `outputLimit`. A child that ends
  // without reading all of its input is no error. Error output is discarded.
  static int ExecuteProgram(const String& program, const StringList& arguments, const IsoString& input,
                            IsoString& output, size_type outputLimit);
};

} // namespace pcl
