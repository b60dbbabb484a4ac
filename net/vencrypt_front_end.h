// Copyright 2026 The ZiveraOS Authors
// The security front end of the RFB server: owns one VencryptSession per
// accepted connection, from the accept until the session finishes, and hands
// the server end of every authenticated connection on.
//
// Use on one sequence (the RFB server's); the callback runs there, and
// nothing runs once the front end is destroyed. Destroying it ends every
// live session.

#ifndef NET_VENCRYPT_FRONT_END_H_
#define NET_VENCRYPT_FRONT_END_H_

#include <openssl/ssl.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "base/files/scoped_file.h"
#include "base/functional/callback.h"
#include "base/memory/weak_ptr.h"
#include "base/time/time.h"
#include "net/vencrypt_session.h"

namespace zivera::vnc::net {

class VencryptFrontEnd {
 public:
  // Receives the RFB server's end of an authenticated connection.
  using AuthenticatedCallback =
      base::RepeatingCallback<void(base::ScopedFD server_fd, std::string peer)>;

  // `ssl_ctx` must outlive the front end.
  VencryptFrontEnd(SSL_CTX* ssl_ctx, AuthenticatedCallback on_authenticated);
  VencryptFrontEnd(const VencryptFrontEnd&) = delete;
  VencryptFrontEnd& operator=(const VencryptFrontEnd&) = delete;
  ~VencryptFrontEnd();

  // For connections accepted from now on: the bcrypt hash of the password
  // (empty: none) and the VncAuth password (empty: VncAuth not offered).
  void SetPasswords(std::string password_hash, std::string vnc_password);
  void set_handshake_timeout(base::TimeDelta timeout) {
    handshake_timeout_ = timeout;
  }
  // Runs after a session has finished and is gone.
  void set_on_session_finished(base::RepeatingClosure on_finished) {
    on_session_finished_ = std::move(on_finished);
  }

  // The listener's accept handler: starts a session for the connection.
  void OnAccept(base::ScopedFD client_fd, std::string peer);
  // Ends every live session at once.
  void CloseAll();
  size_t live_sessions() const { return sessions_.size(); }

 private:
  void OnSessionFinished(VencryptSession* session);

  SSL_CTX* const ssl_ctx_;
  const AuthenticatedCallback on_authenticated_;
  base::RepeatingClosure on_session_finished_;
  std::string password_hash_;
  std::string vnc_password_;
  base::TimeDelta handshake_timeout_ =
      base::Seconds(VencryptSession::kHandshakeTimeoutSeconds);
  std::vector<std::unique_ptr<VencryptSession>> sessions_;
  base::WeakPtrFactory<VencryptFrontEnd> weak_factory_{this};
};

}  // namespace zivera::vnc::net

#endif  // NET_VENCRYPT_FRONT_END_H_
