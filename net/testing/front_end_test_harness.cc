// Copyright 2026 The ZiveraOS Authors

#include "net/testing/front_end_test_harness.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <utility>

#include "base/functional/bind.h"
#include "base/posix/eintr_wrapper.h"

namespace zivera::vnc::net {
namespace {

// Only a safety net against a hung test.
constexpr auto kSafetyTimeout = std::chrono::seconds(120);

}  // namespace

FrontEndTestHarness::FrontEndTestHarness(SSL_CTX* ssl_ctx)
    : ssl_ctx_(ssl_ctx) {}

FrontEndTestHarness::~FrontEndTestHarness() {
  DestroyAllSessions();
}

void FrontEndTestHarness::SetPasswords(std::string password_hash,
                                       std::string vnc_password) {
  password_hash_ = std::move(password_hash);
  vnc_password_ = std::move(vnc_password);
}

void FrontEndTestHarness::OnAccept(base::ScopedFD client_fd, std::string peer) {
  auto session = std::make_unique<VencryptSession>(
      std::move(client_fd), std::move(peer), ssl_ctx_, password_hash_,
      vnc_password_,
      base::BindOnce(&FrontEndTestHarness::OnAuthenticated,
                     base::Unretained(this)),
      base::BindOnce(&FrontEndTestHarness::OnFinished, base::Unretained(this)),
      handshake_timeout_);
  session->Start();
  sessions_.push_back(std::move(session));
  ++accepted_;
}

void FrontEndTestHarness::DestroyAllSessions() {
  // Destroy outside the list: a destructor joins its worker.
  std::vector<std::unique_ptr<VencryptSession>> doomed;
  doomed.swap(sessions_);
  doomed.clear();
}

void FrontEndTestHarness::OnAuthenticated(base::ScopedFD server_fd,
                                          std::string peer) {
  std::lock_guard<std::mutex> hold(lock_);
  authenticated_.push_back({std::move(server_fd), std::move(peer)});
  changed_.notify_all();
}

void FrontEndTestHarness::OnFinished(VencryptSession* session) {
  auto it = std::find_if(
      sessions_.begin(), sessions_.end(),
      [session](const auto& live) { return live.get() == session; });
  if (it != sessions_.end()) {
    std::unique_ptr<VencryptSession> doomed = std::move(*it);
    sessions_.erase(it);
    doomed.reset();
  }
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

bool FrontEndTestHarness::WaitForFinished(size_t count) {
  std::unique_lock<std::mutex> hold(lock_);
  return changed_.wait_for(hold, kSafetyTimeout,
                           [this, count] { return finished_ >= count; });
}

size_t FrontEndTestHarness::finished() const {
  std::lock_guard<std::mutex> hold(lock_);
  return finished_;
}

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
