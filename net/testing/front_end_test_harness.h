// Copyright 2026 The ZiveraOS Authors
// Plays the RFB server's part towards the security front end in tests and
// benchmarks: runs a VencryptFrontEnd on the current task loop and hands the
// server ends of authenticated connections to whichever thread waits for
// them.

#ifndef NET_TESTING_FRONT_END_TEST_HARNESS_H_
#define NET_TESTING_FRONT_END_TEST_HARNESS_H_

#include <openssl/ssl.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/files/scoped_file.h"
#include "base/time/time.h"
#include "net/vencrypt_front_end.h"

namespace zivera::vnc::net {

class FrontEndTestHarness {
 public:
  struct ServerEnd {
    base::ScopedFD fd;
    std::string peer;
  };

  explicit FrontEndTestHarness(SSL_CTX* ssl_ctx);
  FrontEndTestHarness(const FrontEndTestHarness&) = delete;
  FrontEndTestHarness& operator=(const FrontEndTestHarness&) = delete;
  ~FrontEndTestHarness();

  // The front end under test. Task-loop thread only.
  VencryptFrontEnd& front_end() { return front_end_; }

  // The accept handler. Task-loop thread only.
  void OnAccept(base::ScopedFD client_fd, std::string peer);

  // Any thread. Null after a generous safety time-out.
  std::optional<ServerEnd> WaitForAuthenticated();
  // Any thread: waits until `count` sessions have finished in all.
  bool WaitForFinished(size_t count);
  size_t accepted() const { return accepted_; }
  size_t finished() const;

 private:
  void OnAuthenticated(base::ScopedFD server_fd, std::string peer);
  void OnFinished();

  VencryptFrontEnd front_end_;
  std::atomic<size_t> accepted_{0};

  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::deque<ServerEnd> authenticated_;
  size_t finished_ = 0;
};

// Blocking helpers for the server end of the socket pair.
bool WriteToFd(int fd, std::string_view bytes);
std::optional<std::string> ReadFromFd(int fd, size_t length);

}  // namespace zivera::vnc::net

#endif  // NET_TESTING_FRONT_END_TEST_HARNESS_H_
