#ifndef TESTING_CHILD_PROCESS_H_
#define TESTING_CHILD_PROCESS_H_

#include <sys/types.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/files/scoped_file.h"
#include "base/time/time.h"

namespace zivera::test {

// A program run for a test: lines written to its standard input, every line
// of its standard output and standard error collected (in arrival order) for
// bounded waits. Destruction kills and reaps it.
class ChildProcess {
 public:
  ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  // |argv| starts with the program's path. |env| entries ("NAME=value") are
  // added to the environment, replacing variables of the same name. The
  // program also gets |inherited_fds| under the same numbers (such as the
  // write end of a readiness pipe). False, with |error| filled, if it cannot
  // run.
  bool Start(const std::vector<std::string>& argv,
             const std::vector<std::string>& env = {},
             std::string* error = nullptr,
             const std::vector<int>& inherited_fds = {});
  bool running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  bool Send(std::string_view line);
  // Closes its standard input.
  void CloseInput();

  // How many lines so far equal |text|, or contain it when |substring|.
  int Count(std::string_view text, bool substring = false) const;
  // Waits until Count(text, substring) >= |count|; false after |timeout|.
  bool WaitFor(std::string_view text,
               base::TimeDelta timeout,
               bool substring = false,
               int count = 1) const;
  std::vector<std::string> Lines() const;
  // Every line, one per row, for failure messages.
  std::string Transcript() const;

  // Sends |signal| and reaps the process; returns its wait status.
  int Kill(int signal);
  // Waits up to |timeout| for it to exit by itself; its wait status, or -1.
  int WaitForExit(base::TimeDelta timeout);

 private:
  void ReadLines(base::ScopedFD fd);

  pid_t pid_ = -1;
  base::ScopedFD input_;
  std::thread reader_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::string> lines_;
  bool output_closed_ = false;
};

// Waits up to |timeout| for one byte on |fd|, the read end of a pipe whose
// write end a starting program holds, then closes |fd|. False when the
// writer closed without writing or time ran out.
bool WaitForReadyByte(int fd, base::TimeDelta timeout);

}  // namespace zivera::test

#endif  // TESTING_CHILD_PROCESS_H_
