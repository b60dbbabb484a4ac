// Copyright 2026 The ZiveraOS Authors
// Listens for RFB connections on the chosen LAN address, on every IPv6
// address and on 127.0.0.1, all on one port, and hands each accepted socket
// with its peer's address text to the RFB server. Lives on one task loop; the
// accept callback runs there.

#ifndef NET_TCP_LISTENER_H_
#define NET_TCP_LISTENER_H_

#include <cstdint>
#include <memory>
#include <string>

#include "base/files/file_descriptor_watcher_posix.h"
#include "base/files/scoped_file.h"
#include "base/functional/callback.h"

namespace zivera::vnc::net {

class TcpListener {
 public:
  // The accepted socket (blocking) and the peer's address without the port,
  // e.g. "127.0.0.1" or "::1".
  using AcceptCallback =
      base::RepeatingCallback<void(base::ScopedFD client_fd, std::string peer)>;

  TcpListener();
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;
  ~TcpListener();

  // `ipv4_address` in network byte order. Either all three sockets listen or
  // none does (false).
  bool Start(uint32_t ipv4_address, uint16_t port, AcceptCallback on_accept);

  // Stops watching, closes the sockets and drops the callback.
  void Stop();

 private:
  void OnReadable(int listening_fd);

  base::ScopedFD lan_fd_;
  base::ScopedFD any6_fd_;
  base::ScopedFD loopback_fd_;
  std::unique_ptr<base::FileDescriptorWatcher::Controller> lan_watch_;
  std::unique_ptr<base::FileDescriptorWatcher::Controller> any6_watch_;
  std::unique_ptr<base::FileDescriptorWatcher::Controller> loopback_watch_;
  AcceptCallback on_accept_;
};

}  // namespace zivera::vnc::net

#endif  // NET_TCP_LISTENER_H_
