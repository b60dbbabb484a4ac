/*
 * Runs a private Xvfb as a child process and reports the display it picked. Start passes Xvfb the
 * write end of a pipe through -displayfd, reads the display number from the read end and stores it
 * as ":N". Stop and the destructor end the child with SIGTERM and reap it.
 */
#include "testing/xvfb_server.h"

#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "base/posix/eintr_wrapper.h"
#include "testing/spawn.h"

namespace zivera::test {
namespace {

constexpr char kXvfbPath[] = "/usr/bin/Xvfb";
// Safety net only: Xvfb is up within a second.
constexpr int kStartTimeoutMs = 30000;

}  // namespace

XvfbServer::~XvfbServer() {
  Stop();
}

bool XvfbServer::Start(uint32_t width,
                       uint32_t height,
                       int depth,
                       std::string* error,
                       const std::vector<std::string>& extra_args) {
  // Ends any server already running, so calling Start again does not leave a previous child
  // behind.
  Stop();
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) {
    *error = std::string("pipe2: ") + strerror(errno);
    return false;
  }
  // Xvfb writes the display number it took to -displayfd once it listens.
  std::vector<std::string> argv = {kXvfbPath,
                                   "-displayfd",
                                   std::to_string(ready[1]),
                                   "-screen",
                                   "0",
                                   std::to_string(width) + "x" +
                                       std::to_string(height) + "x" +
                                       std::to_string(depth),
                                   "-nolisten",
                                   "tcp",
                                   "-noreset"};
  argv.insert(argv.end(), extra_args.begin(), extra_args.end());
  pid_ = SpawnWithDescriptor(argv, ready[1], /*quiet=*/true);
  // The parent's copy of the write end is closed here, so the readiness read can see end of file
  // once the child exits.
  close(ready[1]);
  std::string number;
  ReadReadiness(ready[0], '\n', kStartTimeoutMs, &number);
  close(ready[0]);
  // Either a failed spawn or no number within kStartTimeoutMs counts as failure, and Stop ends a
  // child that did start.
  if (pid_ < 0 || number.empty()) {
    *error = "Xvfb did not start";
    Stop();
    return false;
  }
  display_ = ":" + number;
  return true;
}

void XvfbServer::Stop() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    // Waits for the child to exit, so no zombie is left behind and pid_ can be reset.
    HANDLE_EINTR(waitpid(pid_, nullptr, 0));
  }
  pid_ = -1;
  display_.clear();
}

}  // namespace zivera::test
