// window-headless: the chat window opened in memory, as the host opens it.
// Its life (status label, and UI log lines with --debug-ui) goes to standard
// error; with --transcript-out the transcript page it shows is written to
// the file.
//
//   window-headless [--transcript-out <file>]
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "Commands.h"
#include "HostSession.h"
#include "TerminalText.h"
#include "WindowSession.h"

namespace {

bool WriteAll(int fd, const std::string& bytes) {
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

// Through a new temporary file beside the target and a rename, as the module
// writes its exports: a write that fails (a full disk) leaves an earlier file
// as it was, and a symbolic link at the path is replaced, not followed. The
// page gets the usual permissions of a new file (0666 less the umask).
void WritePage(const std::string& path, const std::string& html) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string temp = folder + "/." + name + ".XXXXXX";
  auto fail = [&](int error) {
    throw std::runtime_error("cannot write the transcript page to " + path + " (" + std::strerror(error) + ")");
  };
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) fail(errno);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  int error = 0;
  if (::fchmod(fd, 0666 & ~mask) != 0 || !WriteAll(fd, html) || ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temp.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temp.c_str());
    fail(error);
  }
}

} // namespace

int RunWindowHeadlessCommand(HostSession& session, const CommandArguments& arguments) {
  std::string transcriptOut;
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] == "--transcript-out" && i + 1 < arguments.size())
      transcriptOut = arguments[++i];
    else
      throw std::runtime_error("window-headless: unexpected argument " + arguments[i] +
                               " (usage: window-headless [--transcript-out <file>])");
  }
  WindowSession window(session, true);
  window.Open();
  PrintTerminal(stderr, "The chat window is open; %zu transcript rows.\n", window.Window().transcript.size());
  if (!transcriptOut.empty()) {
    const std::string html = window.Gui().Transcript_WebView.HTML().ToStdString();
    WritePage(transcriptOut, html);
    PrintTerminal(stderr, "Wrote the transcript page to %s (%zu bytes).\n", TerminalLine(transcriptOut).c_str(),
                  html.size());
  }
  return 0;
}
