#include <host/Faults.h>
#include <pcl/Exception.h>
#include <pcl/ExternalProcess.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace pcl {

int ExternalProcess::ExecuteProgram(const String& program, const StringList& arguments) {
  host::CheckFault("ExternalProcess::ExecuteProgram");
  std::vector<std::string> args;
  args.reserve(arguments.Length() + 1);
  args.push_back(program.ToUTF8().Std());
  for (const String& a : arguments) args.push_back(a.ToUTF8().Std());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd = 0; fd <= 2; ++fd)
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);

  pid_t pid = 0;
  int rc = ::posix_spawnp(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0)
    throw Error("Unable to run program: " + program + " (" + String::UTF8ToUTF16(std::strerror(rc)) + ")");

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw Error("Unable to wait for program: " + program);
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

} // namespace pcl
