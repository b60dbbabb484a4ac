// Copyright 2026 The ZiveraOS Authors

#include "net/vencrypt_front_end.h"

#include <algorithm>
#include <utility>

#include "base/functional/bind.h"

namespace zivera::vnc::net {

VencryptFrontEnd::VencryptFrontEnd(SSL_CTX* ssl_ctx,
                                   AuthenticatedCallback on_authenticated)
    : ssl_ctx_(ssl_ctx), on_authenticated_(std::move(on_authenticated)) {}

VencryptFrontEnd::~VencryptFrontEnd() {
  CloseAll();
}

void VencryptFrontEnd::SetPasswords(std::string password_hash,
                                    std::string vnc_password) {
  password_hash_ = std::move(password_hash);
  vnc_password_ = std::move(vnc_password);
}

void VencryptFrontEnd::OnAccept(base::ScopedFD client_fd, std::string peer) {
  auto session = std::make_unique<VencryptSession>(
      std::move(client_fd), std::move(peer), ssl_ctx_, password_hash_,
      vnc_password_, on_authenticated_,
      base::BindOnce(&VencryptFrontEnd::OnSessionFinished,
                     weak_factory_.GetWeakPtr()),
      handshake_timeout_);
  session->Start();
  sessions_.push_back(std::move(session));
}

void VencryptFrontEnd::CloseAll() {
  // Destroy outside the list: each destructor joins its worker.
  std::vector<std::unique_ptr<VencryptSession>> doomed;
  doomed.swap(sessions_);
}

void VencryptFrontEnd::OnSessionFinished(VencryptSession* session) {
  auto it = std::find_if(
      sessions_.begin(), sessions_.end(),
      [session](const auto& live) { return live.get() == session; });
  if (it != sessions_.end()) {
    std::unique_ptr<VencryptSession> doomed = std::move(*it);
    sessions_.erase(it);
  }
  if (on_session_finished_) {
    on_session_finished_.Run();
  }
}

}  // namespace zivera::vnc::net
