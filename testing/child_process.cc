/*
 * Runs a program with posix_spawn, feeding its stdin from a pipe held in input_ and merging its
 * stdout and stderr into one pipe. A reader thread splits that pipe into lines. The lines, guarded
 * by mutex_ and announced through changed_, back Count, WaitFor, Lines and Transcript, which other
 * threads may call while the program runs. Kill and WaitForExit reap the child and set pid_ to -1.
 * The destructor kills a child still running, closes its input and joins the reader, which ends
 * once every write end of the output pipe is closed.
 */
#include "testing/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

extern char** environ;

namespace zivera::test {

ChildProcess::ChildProcess() = default;

ChildProcess::~ChildProcess() {
  if (pid_ > 0)
    Kill(SIGKILL);
  input_.reset();
  if (reader_.joinable())
    reader_.join();
}

bool ChildProcess::Start(const std::vector<std::string>& argv,
                         const std::vector<std::string>& env,
                         std::string* error,
                         const std::vector<int>& inherited_fds) {
  int input[2];
  int output[2];
  // Both pipes are close-on-exec; the dup2 actions below give the child its copies as descriptors
  // 0 to 2 without that flag.
  if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0) {
    if (error)
      *error = std::string("pipe: ") + strerror(errno);
    return false;
  }
  // The parent's copies of the child's ends close when these go out of scope after the spawn; the
  // reader sees end of file only once they are closed.
  base::ScopedFD input_read(input[0]);
  input_.reset(input[1]);
  base::ScopedFD output_read(output[0]);
  base::ScopedFD output_write(output[1]);

  // Given entries come first, and replace inherited ones of the same name:
  // getenv() takes the first match.
  std::vector<std::string> environment = env;
  for (char** e = environ; *e; ++e) {
    const std::string_view entry(*e);
    // The name keeps its '=', so "PATH=" never matches "PATHS=..."; given "HWSERVICE_DIR=/a", an
    // inherited "HWSERVICE_DIR=/b" is left out.
    const std::string_view name = entry.substr(0, entry.find('=') + 1);
    if (std::none_of(env.begin(), env.end(), [&](const std::string& given) {
          return given.compare(0, name.size(), name) == 0;
        })) {
      environment.push_back(*e);
    }
  }
  std::vector<char*> envp;
  for (auto& e : environment)
    envp.push_back(e.data());
  envp.push_back(nullptr);
  // posix_spawn takes char* arrays, so the strings are copied to get writable data().
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (auto& a : args)
    argp.push_back(a.data());
  argp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input_read.get(), STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output_write.get(),
                                   STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output_write.get(),
                                   STDERR_FILENO);
  // Onto itself: clears close-on-exec for the program.
  for (int fd : inherited_fds)
    posix_spawn_file_actions_adddup2(&actions, fd, fd);
  pid_t pid;
  // argp[0] is used as the path as it stands, with no PATH search; rc is an errno value, not -1.
  const int rc = posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(),
                             envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    if (error)
      *error = argv[0] + ": " + strerror(rc);
    // Closes the write end again, so Send fails on a process that never started.
    input_.reset();
    return false;
  }
  pid_ = pid;
  // From here the reader owns the output pipe's read end.
  reader_ = std::thread(&ChildProcess::ReadLines, this, std::move(output_read));
  return true;
}

void ChildProcess::ReadLines(base::ScopedFD fd) {
  std::string pending;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd.get(), buffer, sizeof(buffer));
    // Interrupted reads are retried; end of file or any other error ends the loop.
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    pending.append(buffer, n);
    size_t end;
    // The lock is held while complete lines move into lines_, and waiters are woken after each
    // chunk.
    std::lock_guard<std::mutex> lock(mutex_);
    while ((end = pending.find('\n')) != std::string::npos) {
      lines_.push_back(pending.substr(0, end));
      pending.erase(0, end + 1);
    }
    changed_.notify_all();
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // A last line without a newline is kept too; output_closed_ then lets WaitForExit stop waiting.
  if (!pending.empty())
    lines_.push_back(pending);
  output_closed_ = true;
  changed_.notify_all();
}

bool ChildProcess::Send(std::string_view line) {
  std::string text(line);
  text.push_back('\n');
  // False once input is closed, or when not all of the line was written.
  return input_.is_valid() &&
         write(input_.get(), text.data(), text.size()) ==
             static_cast<ssize_t>(text.size());
}

void ChildProcess::CloseInput() {
  input_.reset();
}

int ChildProcess::Count(std::string_view text, bool substring) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::count_if(lines_.begin(), lines_.end(), [&](const auto& line) {
    return substring ? line.find(text) != std::string::npos : line == text;
  });
}

bool ChildProcess::WaitFor(std::string_view text,
                           base::TimeDelta timeout,
                           bool substring,
                           int count) const {
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(timeout.InMilliseconds());
  std::unique_lock<std::mutex> lock(mutex_);
  // Rechecked on each notification; a count of 0 or less holds at once, and false comes back when
  // the deadline passes first.
  return changed_.wait_until(lock, deadline, [&] {
    return std::count_if(lines_.begin(), lines_.end(),
                         [&](const auto& line) {
                           return substring
                                      ? line.find(text) != std::string::npos
                                      : line == text;
                         }) >= count;
  });
}

std::vector<std::string> ChildProcess::Lines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

std::string ChildProcess::Transcript() const {
  std::string all;
  for (const auto& line : Lines())
    all += line + "\n";
  return all;
}

int ChildProcess::Kill(int signal) {
  if (pid_ <= 0)
    return -1;
  // Blocks until the child is reaped, retrying on EINTR, and returns its wait status; -1 means no
  // child was running.
  kill(pid_, signal);
  int status = -1;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  return status;
}

int ChildProcess::WaitForExit(base::TimeDelta timeout) {
  if (pid_ <= 0)
    return -1;
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(timeout.InMilliseconds());
  for (;;) {
    int status;
    // WNOHANG keeps the check from blocking so the deadline holds; on timeout pid_ stays set, so
    // Kill can still reap the child.
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      pid_ = -1;
      // What the child wrote last may still be in the pipe: let the reader
      // take it before the caller reads the transcript. A grandchild that
      // keeps the pipe open only costs the short bound.
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait_until(
          lock,
          std::min(deadline, std::chrono::steady_clock::now() +
                                 std::chrono::seconds(2)),
          [this] { return output_closed_; });
      return status;
    }
    if (std::chrono::steady_clock::now() >= deadline)
      return -1;
    // Polling a child's exit has no descriptor to wait on here.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

bool WaitForReadyByte(int fd, base::TimeDelta timeout) {
  // Takes ownership of |fd| and closes it on return.
  base::ScopedFD ready(fd);
  pollfd readable = {ready.get(), POLLIN, 0};
  int r;
  do {
    r = poll(&readable, 1, static_cast<int>(timeout.InMilliseconds()));
  } while (r < 0 && errno == EINTR);
  char byte = 0;
  // True only when poll saw input in time and exactly one byte was read; a closed writer reads 0
  // and gives false.
  return r == 1 && read(ready.get(), &byte, 1) == 1;
}

}  // namespace zivera::test
