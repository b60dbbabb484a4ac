/*
 * Forks and execs a helper that keeps one descriptor open across exec, and reads the helper's
 * readiness text byte by byte, with a timeout for each byte.
 */
#include "testing/spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "base/posix/eintr_wrapper.h"

namespace zivera::test {

pid_t SpawnWithDescriptor(std::vector<std::string> argv,
                          int inherit_fd,
                          bool quiet) {
  // argv is this function's own copy, so the pointers in raw stay valid through fork and execv.
  std::vector<char*> raw;
  for (std::string& arg : argv)
    raw.push_back(arg.data());
  raw.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    fcntl(inherit_fd, F_SETFD, 0);
    if (quiet) {
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
    }
    execv(raw[0], raw.data());
    _exit(127);
  }
  return pid;
}

bool ReadReadiness(int fd, char delimiter, int timeout_ms, std::string* text) {
  text->clear();
  bool read_any = false;
  char c = 0;
  pollfd pfd = {fd, POLLIN, 0};
  while (HANDLE_EINTR(poll(&pfd, 1, timeout_ms)) == 1 &&
         HANDLE_EINTR(read(fd, &c, 1)) == 1) {
    // Set even when the first byte is the delimiter: "\n" gives true with empty text, and "ok\n"
    // gives "ok".
    read_any = true;
    if (c == delimiter)
      break;
    text->push_back(c);
  }
  return read_any;
}

}  // namespace zivera::test
