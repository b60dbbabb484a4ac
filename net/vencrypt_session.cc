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
#include "net/byte_stream.h"
#include "net/password.h"

namespace zivera::vnc::net {
namespace {

// How long a finished connection waits for room to send its close_notify.
constexpr base::TimeDelta kCloseNotifyTimeout = base::Seconds(2);

// Room in each direction of the socket pair. The default makes the writer
// and the relay take turns every few dozen kilobytes, each turn costing two
// context switches.
constexpr int kSocketPairBuffer = 1 << 20;

// Adds O_NONBLOCK to the flags already set; false if either fcntl call fails, leaving errno for
// the caller's PLOG.
bool SetNonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

int PollTimeoutMs(base::TimeDelta remaining) {
  // Round up so that a wait never ends before its deadline.
  const int64_t ms = (remaining.InMicroseconds() + 999) / 1000;
  // Example: 1500 µs left gives (1500 + 999) / 1000 = 2 ms. A negative remainder is clamped to 0
  // and a huge one to 2^30, so the cast to int cannot overflow.
  return static_cast<int>(std::clamp<int64_t>(ms, 0, 1 << 30));
}

// Both run on the session's sequence, where it is destroyed, so `alive`
// cannot expire while they run.
void RunAuthenticated(std::weak_ptr<const bool> alive,
                      VencryptSession::AuthenticatedCallback callback,
                      base::ScopedFD server_fd,
                      std::string peer) {
  // When the token has expired the callback is not run, and server_fd is closed as the parameter
  // goes out of scope.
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

// Bytes read but not yet written on.
struct RelayBuffer {
  // Sized once; reads fill data from `end`, writes take from `begin`.
  explicit RelayBuffer(size_t size) : data(size) {}
  bool empty() const { return begin == end; }
  uint8_t* pending() { return data.data() + begin; }
  size_t pending_size() const { return end - begin; }
  // Resets to the start when drained, so the next read gets the whole buffer; Pump only reads into
  // an empty buffer, so bytes never need moving.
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

// One relay direction: what is read from `from` is written to `to`, after
// the first `drop` bytes are dropped.
struct VencryptSession::RelayDirection {
  RelayDirection(ByteStream* from, ByteStream* to, size_t drop)
      : from(from),
        to(to),
        buffer(VencryptSession::kRelayBufferSize),
        drop(drop) {}
  ByteStream* const from;
  ByteStream* const to;
  RelayBuffer buffer;
  // Bytes still to discard from the start of this direction's stream; counts down across reads
  // until it reaches zero.
  size_t drop;
  // `from` has closed; the relay ends once the buffer is written.
  bool from_closed = false;
};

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
  // Only a warning here; WorkerEntry then skips the handshake, since every wait depends on
  // wake_fd_ to be stopped.
  if (!wake_fd_.is_valid()) {
    PLOG(WARNING) << "VeNCrypt: eventfd";
  }
}

VencryptSession::~VencryptSession() {
  alive_.reset();
  // Set before the wake-up so the relay loop and each wait see it on their next turn.
  stopping_ = true;
  if (wake_fd_.is_valid()) {
    const uint64_t one = 1;
    // The worker polls the eventfd for POLLIN and never reads it, so once written it stays
    // readable and ends any later wait too.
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
  // The worker uses every descriptor and the SSL object, so it is joined before any of them is
  // released.
  if (worker_.joinable()) {
    worker_.join();
  }
  // tls_stream_ goes first because it was built on ssl_.get(), and ssl_ before the socket it was
  // set on.
  tls_stream_.reset();
  ssl_.reset();
  server_fd_.reset();
  relay_fd_.reset();
  client_fd_.reset();
}

void VencryptSession::Start() {
  // Call once: assigning to a std::thread that is still joinable terminates the program.
  worker_ = std::thread(&VencryptSession::WorkerEntry, this);
}

void VencryptSession::WorkerEntry() {
  // A peer that vanishes turns a write into EPIPE here rather than a
  // process-wide SIGPIPE; OpenSSL writes with plain write().
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);

  // The whole-handshake clock starts when the worker does, not when the session was built.
  handshake_deadline_ = base::TimeTicks::Now() + handshake_timeout_;
  // Short-circuits: without wake_fd_ or a non-blocking socket Handshake never runs, and
  // SendCloseNotify then does nothing since no SSL object exists.
  const bool authenticated = wake_fd_.is_valid() && client_fd_.is_valid() &&
                             SetNonBlocking(client_fd_.get()) && Handshake();
  if (!authenticated) {
    SendCloseNotify();
    PostFinished();
    return;
  }

  // server_fd_ is moved into the task, so from here the session keeps only relay_fd_; peer_ is
  // copied because the worker still logs it.
  origin_runner_->PostTask(FROM_HERE,
                           base::BindOnce(&RunAuthenticated, alive_token_,
                                          std::move(on_authenticated_),
                                          std::move(server_fd_), peer_));
  // Relay returns when a side ends or the session stops; the close_notify and the finish follow on
  // success and failure alike.
  Relay();
  SendCloseNotify();
  PostFinished();
}

void VencryptSession::PostFinished() {
  // on_finished_ is moved into the task, so the finish is posted at most once.
  if (!on_finished_) {
    return;
  }
  origin_runner_->PostTask(FROM_HERE,
                           base::BindOnce(&RunFinished, alive_token_,
                                          std::move(on_finished_), this));
}

bool VencryptSession::Handshake() {
  // The session is its own Delegate, so the checks use the stored hash, the VncAuth password and
  // RAND_bytes.
  VencryptHandshake handshake({.peer = peer_,
                               .password_required = !password_hash_.empty(),
                               .vnc_auth_offered = !vnc_password_.empty()},
                              this);
  VencryptHandshake::Step step = handshake.Begin();
  std::vector<uint8_t> input;
  for (;;) {
    // Output is sent before the step is acted on, so a failure reply reaches the client before
    // returning false and the VeNCrypt acknowledgement goes out in the clear before AcceptTls
    // starts.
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
        // Exactly BytesWanted() bytes and never more, so the plain read cannot swallow the first
        // bytes of the client's TLS handshake.
        input.resize(handshake.BytesWanted());
        if (!ReadAll(input)) {
          return false;
        }
        // Once OnTlsReady has run, ReadAll and WriteAll pass through tls_stream_, which AcceptTls
        // set.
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
    // Empties the thread's error queue so SSL_get_error judges only this SSL_accept call.
    ERR_clear_error();
    const int result = SSL_accept(ssl_.get());
    if (result == 1) {
      tls_stream_ = std::make_unique<TlsStream>(ssl_.get());
      return true;
    }
    const int error = SSL_get_error(ssl_.get(), result);
    Wait wait = Wait::kFailed;
    if (error == SSL_ERROR_WANT_READ) {
      // Waits for the direction the TLS handshake asks for, then the loop retries SSL_accept.
      wait = WaitForClient(POLLIN);
    } else if (error == SSL_ERROR_WANT_WRITE) {
      wait = WaitForClient(POLLOUT);
    } else {
      // Marks TLS as broken so SendCloseNotify sends nothing on it.
      tls_failed_ = true;
      LOG(WARNING) << "VeNCrypt: SSL_accept failed err=" << error;
      LogSslError("SSL_accept");
      return false;
    }
    if (wait == Wait::kTimedOut) {
      // WaitForClient set errno to ETIMEDOUT or EAGAIN, which PLOG prints.
      PLOG(WARNING) << "VeNCrypt: SSL_accept failed err=" << error;
      return false;
    }
    // A stop or a poll failure ends the handshake without a log line.
    if (wait != Wait::kReady) {
      return false;
    }
  }
}

bool VencryptSession::CreateSocketPair(VencryptHandshake::Path path) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
    // The log text follows the path the client took in.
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
  // relay_fd_ stays with the worker for Relay; server_fd_ is later handed to on_authenticated.
  relay_fd_.reset(fds[0]);
  server_fd_.reset(fds[1]);
  for (int fd : fds) {
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kSocketPairBuffer,
               sizeof(kSocketPairBuffer));
  }
  // Only the relay's end is made non-blocking; the other end keeps its mode.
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
  PlainStream plain_client(client_fd_.get());
  PlainStream server(relay_fd_.get());
  // After TLS the client side is tls_stream_; otherwise the raw socket, wrapped for this relay
  // only.
  ByteStream* const client =
      tls_stream_ ? static_cast<ByteStream*>(tls_stream_.get()) : &plain_client;
  if (ssl_) {
    // Fewer, larger reads; what OpenSSL holds back is seen through
    // HasBuffered().
    SSL_set_read_ahead(ssl_.get(), 1);
  }
  // libvncserver's own protocol version message; the client already has
  // ours.
  RelayDirection to_client(&server, client, kDroppedServerBytes);
  RelayDirection to_server(client, &server, 0);
  RelayDirection* const directions[] = {&to_client, &to_server};
  bool moved_last_pass = false;

  while (!stopping_) {
    short events[2] = {0, 0};  // client, server
    bool ended = false;
    bool buffered = false;
    for (RelayDirection* direction : directions) {
      // An empty buffer waits to read its source; a buffer holding bytes waits only to write its
      // destination, so a direction reads nothing more until it drains and a slow side holds back
      // the other.
      if (direction->buffer.empty()) {
        // A source that closed with nothing left to write ends the whole relay.
        ended |= direction->from_closed;
        events[direction->from == client ? 0 : 1] |=
            direction->from->read_wants();
        buffered |= direction->from->HasBuffered();
      } else {
        events[direction->to == client ? 0 : 1] |= direction->to->write_wants();
      }
    }
    if (ended) {
      break;
    }
    // Bytes inside the TLS stream do not show up in poll(). While bytes
    // stream, try the sockets straight away; poll only once a pass has
    // moved nothing.
    pollfd fds[3] = {{client->fd(), events[0], 0},
                     {server.fd(), events[1], 0},
                     {wake_fd_.get(), POLLIN, 0}};
    // Timeout 0 makes the pass a quick check while OpenSSL holds decrypted bytes or the last pass
    // moved data; otherwise it blocks until a socket or the wake-up is ready.
    if (poll(fds, 3, buffered || moved_last_pass ? 0 : -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      PLOG(WARNING) << "VeNCrypt relay: poll";
      break;
    }
    // Any event on the eventfd means the destructor is stopping the worker.
    if (fds[2].revents) {
      break;
    }
    bool progress = false;
    for (RelayDirection* direction : directions) {
      // Each direction gets its source's revents; its write is tried whenever it holds bytes,
      // whatever poll said.
      const short from_ready = fds[direction->from == client ? 0 : 1].revents;
      if (!Pump(*direction, from_ready, &progress)) {
        ended = true;
        break;
      }
    }
    // A hung-up socket that no longer moves any byte ends the relay; while
    // bytes still move, the reads and writes report the end.
    if (ended || (((fds[0].revents | fds[1].revents) & (POLLERR | POLLHUP)) &&
                  !progress)) {
      break;
    }
    moved_last_pass = progress;
  }
  LOG(INFO) << "VeNCrypt: relay ended for " << peer_;
}

// Moves one direction's bytes for one pass: fill an empty buffer from the source, drop leading
// bytes, then write what is pending. Returns false when the direction has ended or broken;
// `progress` is set by any byte read or written.
bool VencryptSession::Pump(RelayDirection& direction,
                           short from_ready,
                           bool* progress) {
  RelayBuffer& buffer = direction.buffer;
  ByteStream* const from = direction.from;
  // Error and hang-up count as readable so that the read itself reports the close or failure.
  const bool readable =
      (from_ready & (from->read_wants() | POLLERR | POLLHUP)) ||
      from->HasBuffered();
  if (buffer.empty() && !direction.from_closed && readable) {
    // Several TLS records at once when the stream already holds them.
    while (buffer.end < buffer.data.size()) {
      const ByteStream::Result read = from->Read(
          buffer.data.data() + buffer.end, buffer.data.size() - buffer.end);
      if (read.status == ByteStream::Status::kOk) {
        *progress = true;
        buffer.end += read.bytes;
        if (from->HasBuffered()) {
          continue;
        }
      } else if (read.status == ByteStream::Status::kClosed) {
        direction.from_closed = true;
      } else if (read.status == ByteStream::Status::kFailed) {
        if (from == tls_stream_.get()) {
          LogSslError("SSL_read relay");
        }
        return false;
      }
      break;
    }
    // Example: with 7 bytes left to drop and a read of 5, all 5 are dropped and 2 remain for the
    // next read.
    const size_t drop = std::min(direction.drop, buffer.pending_size());
    direction.drop -= drop;
    buffer.Consume(drop);
    // A closed source with nothing left to send ends this direction, and with it the relay.
    if (direction.from_closed && buffer.empty()) {
      return false;
    }
  }
  if (!buffer.empty()) {
    const ByteStream::Result written =
        direction.to->Write(buffer.pending(), buffer.pending_size());
    // A partial write consumes only what was taken; kWouldBlock leaves the bytes for the next
    // pass.
    if (written.status == ByteStream::Status::kOk) {
      *progress |= written.bytes > 0;
      buffer.Consume(written.bytes);
    } else if (written.status != ByteStream::Status::kWouldBlock) {
      if (direction.to == tls_stream_.get()) {
        LogSslError("SSL_write relay");
      }
      return false;
    }
  }
  return true;
}

void VencryptSession::SendCloseNotify() {
  // Only a TLS session whose handshake finished and saw no error gets a close_notify.
  if (!ssl_ || tls_failed_ || (tls_stream_ && tls_stream_->failed()) ||
      !SSL_is_init_finished(ssl_.get())) {
    return;
  }
  const base::TimeTicks deadline = base::TimeTicks::Now() + kCloseNotifyTimeout;
  for (;;) {
    ERR_clear_error();
    const int result = SSL_shutdown(ssl_.get());
    // SSL_shutdown returns 0 once ours is sent and 1 if the peer's had already arrived.
    if (result >= 0) {
      // Sent; the peer's answer is not waited for.
      return;
    }
    // Only a blocked write is retried, until the two-second deadline; any other error or a timeout
    // gives up and empties the queue so no stale error reaches a later log.
    if (SSL_get_error(ssl_.get(), result) != SSL_ERROR_WANT_WRITE ||
        WaitForClientUntil(POLLOUT, deadline) != Wait::kReady) {
      ERR_clear_error();
      return;
    }
  }
}

bool VencryptSession::ReadAll(std::span<uint8_t> buffer) {
  // TLS or plain is chosen by whether AcceptTls has succeeded.
  return tls_stream_ ? SslReadAll(buffer.data(), buffer.size())
                     : ReadAllFromFd(buffer.data(), buffer.size());
}

bool VencryptSession::WriteAll(std::span<const uint8_t> buffer) {
  return tls_stream_ ? SslWriteAll(buffer.data(), buffer.size())
                     : WriteAllToFd(buffer.data(), buffer.size());
}

bool VencryptSession::ReadAllFromFd(uint8_t* buffer, size_t length) {
  PlainStream client(client_fd_.get());
  return TransferAll(client, buffer, length, nullptr, "ReadAllFromFd");
}

bool VencryptSession::WriteAllToFd(const uint8_t* buffer, size_t length) {
  PlainStream client(client_fd_.get());
  return TransferAll(client, nullptr, length, buffer, "WriteAllToFd");
}

bool VencryptSession::SslReadAll(uint8_t* buffer, size_t length) {
  return TransferAll(*tls_stream_, buffer, length, nullptr, "SSL_read");
}

bool VencryptSession::SslWriteAll(const uint8_t* buffer, size_t length) {
  return TransferAll(*tls_stream_, nullptr, length, buffer, "SSL_write");
}

// Moves exactly `length` bytes in one direction, chosen by which pointer is non-null. On
// kWouldBlock it waits for the events the stream asks for, then retries; a close, failure, timeout
// or stop returns false.
bool VencryptSession::TransferAll(ByteStream& stream,
                                  uint8_t* read_into,
                                  size_t length,
                                  const uint8_t* write_from,
                                  const char* what) {
  const bool reading = read_into != nullptr;
  const bool tls = &stream == tls_stream_.get();
  size_t done = 0;
  while (done < length) {
    const ByteStream::Result result =
        reading ? stream.Read(read_into + done, length - done)
                : stream.Write(write_from + done, length - done);
    switch (result.status) {
      case ByteStream::Status::kOk:
        // Short transfers add up: a 10-byte read that yields 4 continues with 6 at offset 4.
        done += result.bytes;
        continue;
      case ByteStream::Status::kWouldBlock:
        break;
      case ByteStream::Status::kClosed:
        // A plain peer that closed fails quietly; TLS says how it ended.
        if (tls) {
          LogSslError(what);
        }
        return false;
      case ByteStream::Status::kFailed:
        if (tls) {
          LogSslError(what);
        } else {
          PLOG(WARNING) << what;
        }
        return false;
    }
    const Wait wait =
        WaitForClient(reading ? stream.read_wants() : stream.write_wants());
    if (wait == Wait::kReady) {
      continue;
    }
    if (wait == Wait::kTimedOut) {
      PLOG(WARNING) << (tls ? "VeNCrypt: " : "") << what;
    } else if (wait == Wait::kFailed && !tls) {
      PLOG(WARNING) << what;
    }
    return false;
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
    // Checked on every turn, including after EINTR, so a stop is noticed without waiting for the
    // deadline.
    if (stopping_) {
      return Wait::kStopped;
    }
    const base::TimeDelta remaining = deadline - base::TimeTicks::Now();
    if (remaining <= base::TimeDelta()) {
      return Wait::kTimedOut;
    }
    pollfd fds[2] = {{client_fd_.get(), events, 0},
                     {wake_fd_.get(), POLLIN, 0}};
    // A poll that times out returns 0, and the next turn reports kTimedOut.
    const int ready = poll(fds, 2, PollTimeoutMs(remaining));
    if (ready < 0) {
      if (errno == EINTR) {
        continue;
      }
      return Wait::kFailed;
    }
    // The wake-up is checked before the client, so a stop wins even when data is ready.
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
  // ERR_get_error takes the oldest queued error; only that one is logged.
  ERR_error_string_n(ERR_get_error(), text, sizeof(text));
  LOG(WARNING) << "VeNCrypt: " << name << ": " << text;
}

bool VencryptSession::CheckPlainPassword(std::string_view password) {
  return VerifyPassword(password, password_hash_);
}

bool VencryptSession::MakeVncAuthChallenge(
    std::array<uint8_t, kVncAuthChallengeSize>* challenge) {
  // RAND_bytes returns 1 on success; anything else fails the challenge and with it the VncAuth
  // path.
  return RAND_bytes(challenge->data(), static_cast<int>(challenge->size())) ==
         1;
}

bool VencryptSession::CheckVncAuthResponse(
    std::span<const uint8_t, kVncAuthChallengeSize> challenge,
    std::span<const uint8_t, kVncAuthChallengeSize> response) {
  return net::CheckVncAuthResponse(vnc_password_, challenge, response);
}

}  // namespace zivera::vnc::net
