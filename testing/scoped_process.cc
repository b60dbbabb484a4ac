/*
 * Starts a helper program with fork and execve and owns its PID until that PID is reaped. Start
 * prepares argv, the merged environment and the output descriptor before forking. Stop, HasExited
 * and Wait set pid_ back to -1 once waitpid has reaped the child, and the destructor calls Stop so
 * that a running child is killed and reaped. WaitForReadyByte takes one readiness byte from a pipe
 * and closes the pipe.
 */
#include "testing/scoped_process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace zivera::test {

ScopedProcess::ScopedProcess() = default;

ScopedProcess::~ScopedProcess() {
  Stop();
}

bool ScopedProcess::Start(const std::vector<std::string>& argv,
                          const Options& options,
                          std::string* error) {
  if (IsRunning() || argv.empty()) {
    if (error)
      *error = IsRunning() ? "already running" : "no program given";
    return false;
  }
  // Everything the child needs is prepared before fork(): after it, only
  // async-signal-safe calls.
  std::vector<char*> raw;
  for (const std::string& arg : argv)
    raw.push_back(const_cast<char*>(arg.c_str()));
  raw.push_back(nullptr);
  std::vector<std::string> environment = options.environment;
  // Keeps each inherited entry whose name, taken up to and including '=', starts no given entry.
  // With "A=1" given, an inherited "A=0" is dropped but "AB=2" stays. An entry without '=' gives
  // an empty name, which every given entry matches.
  for (char** entry = environ; *entry; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('=') + 1);
    bool replaced = false;
    for (const std::string& given : options.environment)
      replaced = replaced || given.rfind(name, 0) == 0;
    if (!replaced)
      environment.push_back(text);
  }
  std::vector<char*> envp;
  for (std::string& entry : environment)
    envp.push_back(entry.data());
  envp.push_back(nullptr);
  int output_fd = -1;
  if (!options.output_path.empty()) {
    output_fd = open(options.output_path.c_str(),
                     O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (output_fd < 0) {
      if (error)
        *error = "cannot open " + options.output_path + ": " + strerror(errno);
      return false;
    }
  }
  // Taken before fork so the child can tell whether its parent died before PR_SET_PDEATHSIG took
  // hold; a reparented child exits at once.
  const pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
      _exit(127);
    for (int fd : options.inherited_fds)
      fcntl(fd, F_SETFD, 0);
    if (output_fd >= 0) {
      // dup2 leaves the new descriptors without close-on-exec, so output reaches the file while
      // output_fd itself closes at exec.
      dup2(output_fd, STDOUT_FILENO);
      dup2(output_fd, STDERR_FILENO);
    }
    execve(raw[0], raw.data(), envp.data());
    _exit(127);
  }
  // Saved at once because the close below may change errno.
  const int fork_errno = errno;
  if (output_fd >= 0)
    close(output_fd);
  if (pid < 0) {
    if (error)
      *error = std::string("fork: ") + strerror(fork_errno);
    return false;
  }
  pid_ = pid;
  return true;
}

void ScopedProcess::Stop() {
  if (pid_ <= 0)
    return;
  kill(pid_, SIGKILL);
  while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

bool ScopedProcess::HasExited() {
  if (pid_ <= 0)
    return true;
  int status = 0;
  // A result of 0 (still running) or -1 (error) leaves pid_ set.
  if (waitpid(pid_, &status, WNOHANG) != pid_)
    return false;
  pid_ = -1;
  return true;
}

int ScopedProcess::Wait() {
  if (pid_ <= 0)
    return -1;
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0) {
    if (errno != EINTR)
      return -1;
  }
  pid_ = -1;
  return status;
}

bool WaitForReadyByte(int fd, int timeout_ms) {
  pollfd ready = {fd, POLLIN, 0};
  int r;
  do {
    r = poll(&ready, 1, timeout_ms);
  } while (r < 0 && errno == EINTR);
  char byte = 0;
  // When the writer closes without writing, poll reports the descriptor ready but read returns 0,
  // so the result is false, as on a timeout.
  bool got = r == 1 && read(fd, &byte, 1) == 1;
  close(fd);
  return got;
}

}  // namespace zivera::test
