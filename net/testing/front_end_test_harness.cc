// Copyright 2026 The ZiveraOS Authors

#include "net/testing/front_end_test_harness.h"

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <utility>

#include "base/functional/bind.h"
#include "base/posix/eintr_wrapper.h"

namespace zivera::vnc::net {
namespace {

// Only a safety net against a hung test.
constexpr auto kSafetyTimeout = std::chrono::seconds(120);

}  // namespace

// The front end gets OnAuthenticated as its hand-over callback and OnFinished as its session-end
// callback. Both are bound unretained to this harness, which owns front_end_.
FrontEndTestHarness::FrontEndTestHarness(SSL_CTX* ssl_ctx)
    : front_end_(ssl_ctx,
                 base::BindRepeating(&FrontEndTestHarness::OnAuthenticated,
                                     base::Unretained(this))) {
  front_end_.set_on_session_finished(base::BindRepeating(
      &FrontEndTestHarness::OnFinished, base::Unretained(this)));
}

FrontEndTestHarness::~FrontEndTestHarness() {
  // CloseAll() runs before the harness's members are destroyed.
  front_end_.CloseAll();
}

void FrontEndTestHarness::OnAccept(base::ScopedFD client_fd, std::string peer) {
  front_end_.OnAccept(std::move(client_fd), std::move(peer));
  // accepted_ is atomic because other threads read it through accepted() without taking the lock.
  ++accepted_;
}

void FrontEndTestHarness::OnAuthenticated(base::ScopedFD server_fd,
                                          std::string peer) {
  // This runs on the task loop while a waiter may be reading the deque on another thread.
  // notify_all wakes everyone, since the authenticated and finished waits share one condition
  // variable.
  std::lock_guard<std::mutex> hold(lock_);
  authenticated_.push_back({std::move(server_fd), std::move(peer)});
  changed_.notify_all();
}

void FrontEndTestHarness::OnFinished() {
  std::lock_guard<std::mutex> hold(lock_);
  ++finished_;
  changed_.notify_all();
}

std::optional<FrontEndTestHarness::ServerEnd>
FrontEndTestHarness::WaitForAuthenticated() {
  std::unique_lock<std::mutex> hold(lock_);
  if (!changed_.wait_for(hold, kSafetyTimeout,
                         [this] { return !authenticated_.empty(); })) {
    return std::nullopt;
  }
  ServerEnd end = std::move(authenticated_.front());
  authenticated_.pop_front();
  return end;
}

// `count` is a running total, not a count of new finishes. WaitForFinished(2) after one earlier
// finish returns as soon as one more session ends.
bool FrontEndTestHarness::WaitForFinished(size_t count) {
  std::unique_lock<std::mutex> hold(lock_);
  return changed_.wait_for(hold, kSafetyTimeout,
                           [this, count] { return finished_ >= count; });
}

size_t FrontEndTestHarness::finished() const {
  std::lock_guard<std::mutex> hold(lock_);
  return finished_;
}

// Loops over short sends. MSG_NOSIGNAL turns a closed peer into an error return instead of
// SIGPIPE. Returns false on any error, including a zero-byte send.
bool WriteToFd(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = HANDLE_EINTR(
        send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL));
    if (n <= 0) {
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// Reads exactly `length` bytes. EOF or an error before that gives nullopt and drops the partial
// bytes; a length of 0 returns an empty string at once.
std::optional<std::string> ReadFromFd(int fd, size_t length) {
  std::string bytes(length, '\0');
  size_t done = 0;
  while (done < length) {
    const ssize_t n =
        HANDLE_EINTR(read(fd, bytes.data() + done, length - done));
    if (n <= 0) {
      return std::nullopt;
    }
    done += static_cast<size_t>(n);
  }
  return bytes;
}

}  // namespace zivera::vnc::net
