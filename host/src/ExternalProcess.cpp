#include <host/Faults.h>
#include <pcl/Exception.h>
#include <pcl/ExternalProcess.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace pcl {

namespace {

// Closes the descriptor it holds on every way out.
class Descriptor {
public:
  Descriptor() = default;
  ~Descriptor() { Close(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int Get() const { return fd_; }
  bool IsOpen() const { return fd_ >= 0; }
  void Reset(int fd) {
    Close();
    fd_ = fd;
  }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

private:
  int fd_ = -1;
};

// Both ends are close-on-exec, so a child started meanwhile by another thread
// cannot hold one open (which would keep the other end from seeing the end).
void MakePipe(const String& program, Descriptor& readEnd, Descriptor& writeEnd) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0)
    throw Error("Unable to run program: " + program + " (" + String::UTF8ToUTF16(std::strerror(errno)) + ")");
  readEnd.Reset(fds[0]);
  writeEnd.Reset(fds[1]);
}

class FileActions {
public:
  FileActions() { posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t* Get() { return &actions_; }

private:
  posix_spawn_file_actions_t actions_;
};

pid_t Spawn(const String& program, const StringList& arguments, FileActions& actions) {
  host::CheckFault("ExternalProcess::ExecuteProgram");
  std::vector<std::string> args;
  args.reserve(arguments.Length() + 1);
  args.push_back(program.ToUTF8().Std());
  for (const String& a : arguments) args.push_back(a.ToUTF8().Std());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, args[0].c_str(), actions.Get(), nullptr, argv.data(), environ);
  if (rc != 0)
    throw Error("Unable to run program: " + program + " (" + String::UTF8ToUTF16(std::strerror(rc)) + ")");
  return pid;
}

int WaitFor(pid_t pid, const String& program) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw Error("Unable to wait for program: " + program);
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Blocks SIGPIPE on the calling thread while it writes to a child that may
// have ended: the write then fails with EPIPE instead of ending the host.
// A SIGPIPE raised meanwhile is taken off the thread before the old mask
// returns, unless one was pending already.
class PipeSignalBlock {
public:
  PipeSignalBlock() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set_, &saved_);
    sigset_t pending;
    sigpending(&pending);
    wasPending_ = sigismember(&pending, SIGPIPE) == 1;
  }
  ~PipeSignalBlock() {
    sigset_t pending;
    sigpending(&pending);
    if (!wasPending_ && sigismember(&pending, SIGPIPE) == 1) {
      const timespec now{0, 0};
      sigtimedwait(&set_, nullptr, &now);
    }
    pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
  }
  PipeSignalBlock(const PipeSignalBlock&) = delete;
  PipeSignalBlock& operator=(const PipeSignalBlock&) = delete;

private:
  sigset_t set_;
  sigset_t saved_;
  bool wasPending_ = false;
};

// Writes `input` and reads the output at the same time, so that neither side
// can wait forever for the other; ends when both pipes are closed.
void Exchange(Descriptor& in, Descriptor& out, const IsoString& input, IsoString& output, size_type outputLimit) {
  size_type written = 0;
  if (input.IsEmpty()) in.Close();
  if (in.IsOpen()) ::fcntl(in.Get(), F_SETFL, ::fcntl(in.Get(), F_GETFL) | O_NONBLOCK);
  char buffer[65536];
  while (in.IsOpen() || out.IsOpen()) {
    pollfd fds[2];
    nfds_t count = 0;
    if (in.IsOpen()) fds[count++] = pollfd{in.Get(), POLLOUT, 0};
    if (out.IsOpen()) fds[count++] = pollfd{out.Get(), POLLIN, 0};
    if (::poll(fds, count, -1) < 0) {
      if (errno == EINTR) continue;
      in.Close();
      out.Close();
      break;
    }
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      if (in.IsOpen() && fds[i].fd == in.Get()) {
        const ssize_t n = ::write(in.Get(), input.Begin() + written, input.Length() - written);
        if (n > 0) written += size_type(n);
        if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == input.Length()) in.Close();
      } else if (out.IsOpen() && fds[i].fd == out.Get()) {
        const size_type room = outputLimit + 1 - output.Length();
        const ssize_t n = ::read(out.Get(), buffer, std::min<size_type>(sizeof(buffer), room));
        if (n > 0) output.Std().append(buffer, size_t(n));
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR) || output.Length() > outputLimit) out.Close();
      }
    }
  }
}

} // namespace

int ExternalProcess::ExecuteProgram(const String& program, const StringList& arguments) {
  FileActions actions;
  for (int fd = 0; fd <= 2; ++fd)
    posix_spawn_file_actions_addopen(actions.Get(), fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  return WaitFor(Spawn(program, arguments, actions), program);
}

int ExternalProcess::ExecuteProgram(const String& program, const StringList& arguments, const IsoString& input,
                                    IsoString& output, size_type outputLimit) {
  output.Clear();
  Descriptor inRead, inWrite, outRead, outWrite;
  MakePipe(program, inRead, inWrite);
  MakePipe(program, outRead, outWrite);
  FileActions actions;
  posix_spawn_file_actions_adddup2(actions.Get(), inRead.Get(), 0);
  posix_spawn_file_actions_adddup2(actions.Get(), outWrite.Get(), 1);
  posix_spawn_file_actions_addopen(actions.Get(), 2, "/dev/null", O_WRONLY, 0);
  const pid_t pid = Spawn(program, arguments, actions);
  // Only the child holds these ends now, so each side sees the other finish.
  inRead.Close();
  outWrite.Close();
  {
    PipeSignalBlock block;
    Exchange(inWrite, outRead, input, output, outputLimit);
  }
  return WaitFor(pid, program);
}

} // namespace pcl
