// Copyright 2026 The ZiveraOS Authors
// The security front end of one RFB connection. On a worker thread of its own
// it runs the RFB version and security handshake (VeNCrypt over TLS for
// remote peers, VeNCrypt Plain or no authentication for 127.0.0.1, VncAuth
// when its password is set), then hands one end of a Unix socket pair to the
// RFB server and relays bytes between the client (through TLS where it was
// negotiated) and the other end until either side closes.
//
// Create, Start() and destroy on one sequence (the RFB server's); both
// callbacks run there, and neither runs once the session is destroyed. The
// destructor may run at any moment: it wakes the worker, lets it send its TLS
// close_notify and joins it.

#ifndef NET_VENCRYPT_SESSION_H_
#define NET_VENCRYPT_SESSION_H_

#include <openssl/ssl.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include "base/files/scoped_file.h"
#include "base/functional/callback.h"
#include "base/memory/scoped_refptr.h"
#include "base/task/single_thread_task_runner.h"
#include "base/time/time.h"
#include "net/byte_stream.h"
#include "net/tls.h"
#include "net/vencrypt_handshake.h"

namespace zivera::vnc::net {

class VencryptSession : private VencryptHandshake::Delegate {
 public:
  // Receives the RFB server's end of the socket pair and the peer text. The
  // 12-byte version message libvncserver writes first never reaches the
  // client.
  using AuthenticatedCallback =
      base::OnceCallback<void(base::ScopedFD server_fd, std::string peer)>;
  // The session is over; destroy it.
  using FinishedCallback = base::OnceCallback<void(VencryptSession* session)>;

  static constexpr int kHandshakeTimeoutSeconds = 30;
  static constexpr size_t kRelayBufferSize = 32768;
  static constexpr size_t kDroppedServerBytes = kRfbProtocolVersionSize;

  // `ssl_ctx` must outlive the session. `handshake_timeout` bounds both every
  // single wait of the handshake and the handshake as a whole.
  VencryptSession(base::ScopedFD client_fd,
                  std::string peer,
                  SSL_CTX* ssl_ctx,
                  std::string password_hash,
                  std::string vnc_password,
                  AuthenticatedCallback on_authenticated,
                  FinishedCallback on_finished,
                  base::TimeDelta handshake_timeout =
                      base::Seconds(kHandshakeTimeoutSeconds));
  VencryptSession(const VencryptSession&) = delete;
  VencryptSession& operator=(const VencryptSession&) = delete;
  ~VencryptSession() override;

  // Launches the worker. Call once, right after construction.
  void Start();

  const std::string& peer() const { return peer_; }

 private:
  enum class Wait { kReady, kTimedOut, kStopped, kFailed };
  struct RelayDirection;

  // VencryptHandshake::Delegate:
  bool CheckPlainPassword(std::string_view password) override;
  bool MakeVncAuthChallenge(
      std::array<uint8_t, kVncAuthChallengeSize>* challenge) override;
  bool CheckVncAuthResponse(
      std::span<const uint8_t, kVncAuthChallengeSize> challenge,
      std::span<const uint8_t, kVncAuthChallengeSize> response) override;

  void WorkerEntry();
  bool Handshake();
  bool AcceptTls();
  bool CreateSocketPair(VencryptHandshake::Path path);
  void SendCloseNotify();
  void PostFinished();

  // Moves bytes both ways until either side closes or the session ends.
  // TLS, where negotiated, is the client's stream; the loop is the same.
  void Relay();
  // Reads `direction` when its buffer is empty and writes what it holds;
  // false when the relay must end.
  bool Pump(RelayDirection& direction, short from_ready, bool* progress);

  // Handshake I/O: exact reads and complete writes, each wait bounded by the
  // handshake time-out and by the handshake's deadline.
  bool ReadAll(std::span<uint8_t> buffer);
  bool WriteAll(std::span<const uint8_t> buffer);
  bool ReadAllFromFd(uint8_t* buffer, size_t length);
  bool WriteAllToFd(const uint8_t* buffer, size_t length);
  bool SslReadAll(uint8_t* buffer, size_t length);
  bool SslWriteAll(const uint8_t* buffer, size_t length);
  // Reads `length` bytes into `read_into`, or writes them from `write_from`,
  // over `stream`, waiting on the client socket as the stream asks. Failures
  // are logged under `what`.
  bool TransferAll(ByteStream& stream,
                   uint8_t* read_into,
                   size_t length,
                   const uint8_t* write_from,
                   const char* what);
  // Waits for `events` on the client socket until the next handshake time-out;
  // on kTimedOut errno says which limit was hit.
  Wait WaitForClient(short events);
  // Waits on the client socket without a time-out, or until stopping.
  Wait WaitForClientUntil(short events, base::TimeTicks deadline);
  void LogSslError(const char* name);

  base::ScopedFD client_fd_;
  const std::string peer_;
  SSL_CTX* const ssl_ctx_;
  const std::string password_hash_;
  const std::string vnc_password_;
  const scoped_refptr<base::SingleThreadTaskRunner> origin_runner_;
  AuthenticatedCallback on_authenticated_;
  FinishedCallback on_finished_;
  const base::TimeDelta handshake_timeout_;
  std::thread worker_;
  ScopedSsl ssl_;
  // The client's stream once TLS is up.
  std::unique_ptr<TlsStream> tls_stream_;
  // Set after a fatal error of the TLS handshake, when no close_notify may
  // follow.
  bool tls_failed_ = false;
  base::TimeTicks handshake_deadline_;
  base::ScopedFD relay_fd_;
  base::ScopedFD server_fd_;
  // Wakes the worker out of any wait when the session is destroyed.
  base::ScopedFD wake_fd_;
  std::atomic<bool> stopping_{false};
  // Tasks posted by the worker run only while `alive_` lives. The worker
  // reads only the token, which never changes.
  std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
  const std::weak_ptr<const bool> alive_token_ = alive_;
};

}  // namespace zivera::vnc::net

#endif  // NET_VENCRYPT_SESSION_H_
