// Copyright 2026 The ZiveraOS Authors

#include "net/vencrypt_session.h"

#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/rand.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <utility>
#include <vector>

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/posix/eintr_wrapper.h"
#include "net/password.h"

namespace zivera::vnc::net {
namespace {

// How long a finished connection waits for room to send its close_notify.
constexpr base::TimeDelta kCloseNotifyTimeout = base::Seconds(2);

// Room in each direction of the socket pair. The default makes the writer
// and the relay take turns every few dozen kilobytes, each turn costing two
// context switches.
constexpr int kSocketPairBuffer = 1 << 20;

bool SetNonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

int PollTimeoutMs(base::TimeDelta remaining) {
  // Round up so that a wait never ends before its deadline.
  const int64_t ms = (remaining.InMicroseconds() + 999) / 1000;
  return static_cast<int>(std::clamp<int64_t>(ms, 0, 1 << 30));
}

// Both run on the session's sequence, where it is destroyed, so `alive`
// cannot expire while they run.
void RunAuthenticated(std::weak_ptr<const bool> alive,
                      VencryptSession::AuthenticatedCallback callback,
                      base::ScopedFD server_fd,
                      std::string peer) {
  if (!alive.expired()) {
    std::move(callback).Run(std::move(server_fd), std::move(peer));
  }
}

void RunFinished(std::weak_ptr<const bool> alive,
                 VencryptSession::FinishedCallback callback,
                 VencryptSession* session) {
  if (!alive.expired()) {
    std::move(callback).Run(session);
  }
}

// One relay direction: bytes read but not yet written on.
struct RelayBuffer {
  explicit RelayBuffer(size_t size) : data(size) {}
  bool empty() const { return begin == end; }
  uint8_t* pending() { return data.data() + begin; }
  size_t pending_size() const { return end - begin; }
  void Consume(size_t n) {
    begin += n;
    if (begin == end) {
      begin = end = 0;
    }
  }
  std::vector<uint8_t> data;
  size_t begin = 0;
  size_t end = 0;
};

}  // namespace

VencryptSession::VencryptSession(base::ScopedFD client_fd,
                                 std::string peer,
                                 SSL_CTX* ssl_ctx,
                                 std::string password_hash,
                                 std::string vnc_password,
                                 AuthenticatedCallback on_authenticated,
                                 FinishedCallback on_finished,
                                 base::TimeDelta handshake_timeout)
    : client_fd_(std::move(client_fd)),
      peer_(std::move(peer)),
      ssl_ctx_(ssl_ctx),
      password_hash_(std::move(password_hash)),
      vnc_password_(std::move(vnc_password)),
      origin_runner_(base::SingleThreadTaskRunner::GetCurrentDefault()),
      on_authenticated_(std::move(on_authenticated)),
      on_finished_(std::move(on_finished)),
      handshake_timeout_(handshake_timeout),
      wake_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (!wake_fd_.is_valid()) {
    PLOG(WARNING) << "VeNCrypt: eventfd";
  }
}

VencryptSession::~VencryptSession() {
  alive_.reset();
  stopping_ = true;
  if (wake_fd_.is_valid()) {
    const uint64_t one = 1;
    IGNORE_EINTR(write(wake_fd_.get(), &one, sizeof(one)));
  } else {
    // Without the wake-up, end the worker's waits the blunt way.
    if (client_fd_.is_valid()) {
      shutdown(client_fd_.get(), SHUT_RDWR);
    }
    if (relay_fd_.is_valid()) {
      shutdown(relay_fd_.get(), SHUT_RDWR);
    }
  }
  if (worker_.joinable()) {
    worker_.join();
  }
  ssl_.reset();
  server_fd_.reset();
  relay_fd_.reset();
  client_fd_.reset();
}

void VencryptSession::Start() {
  worker_ = std::thread(&VencryptSession::WorkerEntry, this);
}

void VencryptSession::WorkerEntry() {
  // A peer that vanishes turns a write into EPIPE here rather than a
  // process-wide SIGPIPE; OpenSSL writes with plain write().
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);

  handshake_deadline_ = base::TimeTicks::Now() + handshake_timeout_;
  const bool authenticated = wake_fd_.is_valid() && client_fd_.is_valid() &&
                             SetNonBlocking(client_fd_.get()) && Handshake();
  if (!authenticated) {
    SendCloseNotify();
    PostFinished();
    return;
  }

  origin_runner_->PostTask(FROM_HERE,
                           base::BindOnce(&RunAuthenticated, alive_token_,
                                          std::move(on_authenticated_),
                                          std::move(server_fd_), peer_));
  Relay();
  SendCloseNotify();
  PostFinished();
}

void VencryptSession::PostFinished() {
  if (!on_finished_) {
    return;
  }
  origin_runner_->PostTask(FROM_HERE,
                           base::BindOnce(&RunFinished, alive_token_,
                                          std::move(on_finished_), this));
}

bool VencryptSession::Handshake() {
  VencryptHandshake handshake({.peer = peer_,
                               .password_required = !password_hash_.empty(),
                               .vnc_auth_offered = !vnc_password_.empty()},
                              this);
  VencryptHandshake::Step step = handshake.Begin();
  std::vector<uint8_t> input;
  for (;;) {
    const std::vector<uint8_t> output = handshake.TakeOutput();
    if (!WriteAll(output)) {
      return false;
    }
    switch (step) {
      case VencryptHandshake::Step::kFailed:
        return false;
      case VencryptHandshake::Step::kAuthenticated:
        return CreateSocketPair(handshake.path());
      case VencryptHandshake::Step::kStartTls:
        if (!AcceptTls()) {
          return false;
        }
        step = handshake.OnTlsReady();
        break;
      case VencryptHandshake::Step::kNeedInput:
        input.resize(handshake.BytesWanted());
        if (!ReadAll(input)) {
          return false;
        }
        step = handshake.Feed(input);
        break;
    }
  }
}

bool VencryptSession::AcceptTls() {
  ssl_.reset(SSL_new(ssl_ctx_));
  if (!ssl_) {
    LogSslError("SSL_new");
    return false;
  }
  if (SSL_set_fd(ssl_.get(), client_fd_.get()) != 1) {
    LogSslError("SSL_set_fd");
    ssl_.reset();
    return false;
  }
  // The socket is non-blocking: a write that has to wait is retried later,
  // possibly from another address.
  SSL_set_mode(ssl_.get(), SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  for (;;) {
    ERR_clear_error();
    const int result = SSL_accept(ssl_.get());
    if (result == 1) {
      return true;
    }
    const int error = SSL_get_error(ssl_.get(), result);
    Wait wait = Wait::kFailed;
    if (error == SSL_ERROR_WANT_READ) {
      wait = WaitForClient(POLLIN);
    } else if (error == SSL_ERROR_WANT_WRITE) {
      wait = WaitForClient(POLLOUT);
    } else {
      tls_failed_ = true;
      LOG(WARNING) << "VeNCrypt: SSL_accept failed err=" << error;
      LogSslError("SSL_accept");
      return false;
    }
    if (wait == Wait::kTimedOut) {
      PLOG(WARNING) << "VeNCrypt: SSL_accept failed err=" << error;
      return false;
    }
    if (wait != Wait::kReady) {
      return false;
    }
  }
}

bool VencryptSession::CreateSocketPair(VencryptHandshake::Path path) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
    switch (path) {
      case VencryptHandshake::Path::kNone:
        PLOG(WARNING) << "loopback SecTypeNone: socketpair";
        break;
      case VencryptHandshake::Path::kVncAuth:
        PLOG(WARNING) << "VncAuth: socketpair";
        break;
      case VencryptHandshake::Path::kLoopbackPlain:
        PLOG(WARNING) << "VeNCrypt Plain (loopback): socketpair";
        break;
      case VencryptHandshake::Path::kTls:
      case VencryptHandshake::Path::kUndecided:
        PLOG(WARNING) << "VeNCrypt: socketpair";
        break;
    }
    return false;
  }
  relay_fd_.reset(fds[0]);
  server_fd_.reset(fds[1]);
  for (int fd : fds) {
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kSocketPairBuffer,
               sizeof(kSocketPairBuffer));
  }
  if (!SetNonBlocking(relay_fd_.get())) {
    PLOG(WARNING) << "VeNCrypt: socketpair";
    return false;
  }
  if (path == VencryptHandshake::Path::kTls) {
    LOG(INFO) << "VeNCrypt: TLS handshake complete with " << peer_;
  }
  return true;
}

void VencryptSession::Relay() {
  RelayBuffer to_client(kRelayBufferSize);
  RelayBuffer to_server(kRelayBufferSize);
  size_t bytes_to_drop = kDroppedServerBytes;
  // TLS may need the other direction of the socket to make progress.
  bool read_wants_write = false;
  bool write_wants_read = false;
  bool moved_last_pass = false;
  bool client_closed = false;
  // OpenSSL holds only part of a record: only the socket can complete it.
  bool tls_record_incomplete = false;
  SSL* const ssl = ssl_.get();
  if (ssl) {
    // Fewer, larger reads; what OpenSSL holds back is seen through
    // SSL_has_pending() below.
    SSL_set_read_ahead(ssl, 1);
  }
  const int client = client_fd_.get();
  const int relay = relay_fd_.get();

  for (;;) {
    if (stopping_) {
      break;
    }
    short client_events = 0;
    short relay_events = 0;
    if (to_server.empty()) {
      if (client_closed) {
        break;
      }
      client_events |= read_wants_write ? POLLOUT : POLLIN;
    } else {
      relay_events |= POLLOUT;
    }
    if (to_client.empty()) {
      relay_events |= POLLIN;
    } else {
      client_events |= write_wants_read ? POLLIN : POLLOUT;
    }
    // Records already inside OpenSSL do not show up in poll(). A partial one
    // is waited for on the socket; retrying it at once would spin until the
    // rest arrives.
    const bool tls_buffered = ssl && to_server.empty() &&
                              !tls_record_incomplete &&
                              SSL_has_pending(ssl) == 1;
    short client_ready = client_events;
    short relay_ready = relay_events;
    bool hang_up = false;
    // While bytes stream, try the sockets straight away; poll only once a
    // pass has moved nothing.
    {
      pollfd fds[3] = {{client, client_events, 0},
                       {relay, relay_events, 0},
                       {wake_fd_.get(), POLLIN, 0}};
      const int ready = poll(fds, 3, tls_buffered || moved_last_pass ? 0 : -1);
      if (ready < 0) {
        if (errno == EINTR) {
          continue;
        }
        PLOG(WARNING) << "VeNCrypt relay: poll";
        break;
      }
      if (fds[2].revents) {
        break;
      }
      client_ready = fds[0].revents;
      relay_ready = fds[1].revents;
      hang_up = (client_ready | relay_ready) & (POLLERR | POLLHUP);
    }
    bool progress = false;
    bool ended = false;

    // Server to client.
    if (to_client.empty() && (relay_ready & (POLLIN | POLLERR | POLLHUP))) {
      const ssize_t n = HANDLE_EINTR(
          read(relay, to_client.data.data(), to_client.data.size()));
      if (n == 0 || (n < 0 && errno != EAGAIN)) {
        break;
      }
      if (n > 0) {
        progress = true;
        to_client.end = static_cast<size_t>(n);
        // libvncserver's own protocol version message; the client already
        // has ours.
        const size_t drop = std::min(bytes_to_drop, to_client.end);
        bytes_to_drop -= drop;
        to_client.Consume(drop);
      }
    }
    if (!to_client.empty()) {
      if (ssl) {
        ERR_clear_error();
        const int n = SSL_write(ssl, to_client.pending(),
                                static_cast<int>(to_client.pending_size()));
        write_wants_read = false;
        if (n > 0) {
          progress = true;
          to_client.Consume(static_cast<size_t>(n));
        } else {
          const int error = SSL_get_error(ssl, n);
          if (error == SSL_ERROR_WANT_READ) {
            write_wants_read = true;
          } else if (error != SSL_ERROR_WANT_WRITE) {
            tls_failed_ = true;
            LogSslError("SSL_write relay");
            ended = true;
          }
        }
      } else {
        const ssize_t n =
            HANDLE_EINTR(send(client, to_client.pending(),
                              to_client.pending_size(), MSG_NOSIGNAL));
        if (n > 0) {
          progress = true;
          to_client.Consume(static_cast<size_t>(n));
        } else if (n < 0 && errno != EAGAIN) {
          ended = true;
        }
      }
    }
    if (ended) {
      break;
    }

    // Client to server.
    const bool client_readable =
        (client_ready & (POLLIN | POLLERR | POLLHUP)) ||
        (read_wants_write && (client_ready & POLLOUT)) || tls_buffered;
    if (to_server.empty() && client_readable && !client_closed) {
      if (ssl) {
        // Several records at once when OpenSSL already holds them.
        read_wants_write = false;
        while (to_server.end < to_server.data.size()) {
          ERR_clear_error();
          const int n =
              SSL_read(ssl, to_server.data.data() + to_server.end,
                       static_cast<int>(to_server.data.size() - to_server.end));
          tls_record_incomplete = false;
          if (n > 0) {
            progress = true;
            to_server.end += static_cast<size_t>(n);
            if (SSL_has_pending(ssl) != 1) {
              break;
            }
            continue;
          }
          const int error = SSL_get_error(ssl, n);
          if (error == SSL_ERROR_WANT_READ) {
            tls_record_incomplete = true;
          } else if (error == SSL_ERROR_WANT_WRITE) {
            read_wants_write = true;
          } else if (error == SSL_ERROR_ZERO_RETURN) {
            // close_notify: what came before it still goes to the server.
            client_closed = true;
          } else {
            tls_failed_ = true;
            LogSslError("SSL_read relay");
            ended = true;
          }
          break;
        }
        if (ended || (client_closed && to_server.empty())) {
          break;
        }
      } else {
        const ssize_t n = HANDLE_EINTR(
            read(client, to_server.data.data(), to_server.data.size()));
        if (n == 0 || (n < 0 && errno != EAGAIN)) {
          break;
        }
        if (n > 0) {
          progress = true;
          to_server.end = static_cast<size_t>(n);
        }
      }
    }
    if (!to_server.empty()) {
      const ssize_t n = HANDLE_EINTR(send(
          relay, to_server.pending(), to_server.pending_size(), MSG_NOSIGNAL));
      if (n > 0) {
        progress = true;
        to_server.Consume(static_cast<size_t>(n));
      } else if (n < 0 && errno != EAGAIN) {
        break;
      }
    }

    // A hung-up socket that no longer moves any byte ends the relay; while
    // bytes still move, the reads and writes above report the end.
    if (hang_up && !progress) {
      break;
    }
    moved_last_pass = progress;
  }
  LOG(INFO) << "VeNCrypt: relay ended for " << peer_;
}

void VencryptSession::SendCloseNotify() {
  if (!ssl_ || tls_failed_ || !SSL_is_init_finished(ssl_.get())) {
    return;
  }
  const base::TimeTicks deadline = base::TimeTicks::Now() + kCloseNotifyTimeout;
  for (;;) {
    ERR_clear_error();
    const int result = SSL_shutdown(ssl_.get());
    if (result >= 0) {
      // Sent; the peer's answer is not waited for.
      return;
    }
    if (SSL_get_error(ssl_.get(), result) != SSL_ERROR_WANT_WRITE ||
        WaitForClientUntil(POLLOUT, deadline) != Wait::kReady) {
      ERR_clear_error();
      return;
    }
  }
}

bool VencryptSession::ReadAll(std::span<uint8_t> buffer) {
  return ssl_ ? SslReadAll(buffer.data(), buffer.size())
              : ReadAllFromFd(buffer.data(), buffer.size());
}

bool VencryptSession::WriteAll(std::span<const uint8_t> buffer) {
  return ssl_ ? SslWriteAll(buffer.data(), buffer.size())
              : WriteAllToFd(buffer.data(), buffer.size());
}

bool VencryptSession::ReadAllFromFd(uint8_t* buffer, size_t length) {
  size_t done = 0;
  while (done < length) {
    const ssize_t n = read(client_fd_.get(), buffer + done, length - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n == 0) {
      return false;  // The peer closed.
    }
    if (errno == EINTR) {
      continue;
    }
    if (errno == EAGAIN) {
      const Wait wait = WaitForClient(POLLIN);
      if (wait == Wait::kReady) {
        continue;
      }
      if (wait != Wait::kTimedOut && wait != Wait::kFailed) {
        return false;
      }
    }
    PLOG(WARNING) << "ReadAllFromFd";
    return false;
  }
  return true;
}

bool VencryptSession::WriteAllToFd(const uint8_t* buffer, size_t length) {
  size_t done = 0;
  while (done < length) {
    const ssize_t n =
        send(client_fd_.get(), buffer + done, length - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0 && errno == EAGAIN) {
      const Wait wait = WaitForClient(POLLOUT);
      if (wait == Wait::kReady) {
        continue;
      }
      if (wait != Wait::kTimedOut && wait != Wait::kFailed) {
        return false;
      }
    }
    PLOG(WARNING) << "WriteAllToFd";
    return false;
  }
  return true;
}

bool VencryptSession::SslReadAll(uint8_t* buffer, size_t length) {
  return SslTransferAll([](SSL* ssl, uint8_t* bytes,
                           int count) { return SSL_read(ssl, bytes, count); },
                        "SSL_read", /*close_notify_is_clean=*/true, buffer,
                        length);
}

bool VencryptSession::SslWriteAll(const uint8_t* buffer, size_t length) {
  return SslTransferAll([](SSL* ssl, uint8_t* bytes,
                           int count) { return SSL_write(ssl, bytes, count); },
                        "SSL_write", /*close_notify_is_clean=*/false,
                        const_cast<uint8_t*>(buffer), length);
}

bool VencryptSession::SslTransferAll(int (*transfer)(SSL*, uint8_t*, int),
                                     const char* what,
                                     bool close_notify_is_clean,
                                     uint8_t* buffer,
                                     size_t length) {
  size_t done = 0;
  while (done < length) {
    ERR_clear_error();
    const int n =
        transfer(ssl_.get(), buffer + done,
                 static_cast<int>(std::min<size_t>(length - done, 1 << 30)));
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    const int error = SSL_get_error(ssl_.get(), n);
    Wait wait;
    if (error == SSL_ERROR_WANT_READ) {
      wait = WaitForClient(POLLIN);
    } else if (error == SSL_ERROR_WANT_WRITE) {
      wait = WaitForClient(POLLOUT);
    } else {
      tls_failed_ = !close_notify_is_clean || error != SSL_ERROR_ZERO_RETURN;
      LogSslError(what);
      return false;
    }
    if (wait == Wait::kTimedOut) {
      PLOG(WARNING) << "VeNCrypt: " << what;
      return false;
    }
    if (wait != Wait::kReady) {
      return false;
    }
  }
  return true;
}

VencryptSession::Wait VencryptSession::WaitForClient(short events) {
  // Inactivity of one wait and the length of the whole handshake are both
  // bounded, so a client that trickles bytes cannot hold the worker.
  const base::TimeTicks idle_deadline =
      base::TimeTicks::Now() + handshake_timeout_;
  const bool whole_handshake_limit = handshake_deadline_ <= idle_deadline;
  const Wait wait = WaitForClientUntil(
      events, whole_handshake_limit ? handshake_deadline_ : idle_deadline);
  if (wait == Wait::kTimedOut) {
    errno = whole_handshake_limit ? ETIMEDOUT : EAGAIN;
  }
  return wait;
}

VencryptSession::Wait VencryptSession::WaitForClientUntil(
    short events,
    base::TimeTicks deadline) {
  for (;;) {
    if (stopping_) {
      return Wait::kStopped;
    }
    const base::TimeDelta remaining = deadline - base::TimeTicks::Now();
    if (remaining <= base::TimeDelta()) {
      return Wait::kTimedOut;
    }
    pollfd fds[2] = {{client_fd_.get(), events, 0},
                     {wake_fd_.get(), POLLIN, 0}};
    const int ready = poll(fds, 2, PollTimeoutMs(remaining));
    if (ready < 0) {
      if (errno == EINTR) {
        continue;
      }
      return Wait::kFailed;
    }
    if (fds[1].revents) {
      return Wait::kStopped;
    }
    if (fds[0].revents) {
      return Wait::kReady;
    }
  }
}

void VencryptSession::LogSslError(const char* name) {
  char text[256] = {};
  ERR_error_string_n(ERR_get_error(), text, sizeof(text));
  LOG(WARNING) << "VeNCrypt: " << name << ": " << text;
}

bool VencryptSession::CheckPlainPassword(std::string_view password) {
  return VerifyPassword(password, password_hash_);
}

bool VencryptSession::MakeVncAuthChallenge(
    std::array<uint8_t, kVncAuthChallengeSize>* challenge) {
  return RAND_bytes(challenge->data(), static_cast<int>(challenge->size())) ==
         1;
}

bool VencryptSession::CheckVncAuthResponse(
    std::span<const uint8_t, kVncAuthChallengeSize> challenge,
    std::span<const uint8_t, kVncAuthChallengeSize> response) {
  return net::CheckVncAuthResponse(vnc_password_, challenge, response);
}

}  // namespace zivera::vnc::net
