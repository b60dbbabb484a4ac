#ifndef TESTING_SCOPED_PROCESS_H_
#define TESTING_SCOPED_PROCESS_H_

#include <sys/types.h>

#include <string>
#include <vector>

namespace zivera::test {

// A helper program run by a test. It is killed (SIGKILL) and reaped by its
// PID when the object goes away, and it also dies with the test process,
// so that nothing outlives a crashed test.
class ScopedProcess {
 public:
  struct Options {
    // Descriptors the program inherits under the same numbers; every other
    // close-on-exec descriptor stays behind.
    std::vector<int> inherited_fds;
    // Standard output and error go here when set (else they are inherited).
    std::string output_path;
    // "NAME=value" entries that replace or join the current environment.
    std::vector<std::string> environment;
  };

  ScopedProcess();
  ScopedProcess(const ScopedProcess&) = delete;
  ScopedProcess& operator=(const ScopedProcess&) = delete;
  ~ScopedProcess();

  // Runs argv[0] (a path) with the current environment and
  // |options.environment|. On failure returns
  // false and fills |error| (when given).
  bool Start(const std::vector<std::string>& argv,
             const Options& options,
             std::string* error = nullptr);
  // Kills and reaps the program; nothing happens when none runs.
  void Stop();
  // Reaps the program if it has ended by now; true if it has.
  bool HasExited();
  // Waits for the program to end and returns its wait status (-1 when none
  // runs).
  int Wait();

  bool IsRunning() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// Waits up to |timeout_ms| for one byte on |fd| (a readiness pipe), then
// closes it. False when the writer closed without writing or time ran out.
bool WaitForReadyByte(int fd, int timeout_ms);

}  // namespace zivera::test

#endif  // TESTING_SCOPED_PROCESS_H_
