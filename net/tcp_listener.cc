// Copyright 2026 The ZiveraOS Authors

#include "net/tcp_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
#include <utility>

#include "base/functional/bind.h"
#include "base/logging.h"
#include "base/posix/eintr_wrapper.h"
#include "net/peer_address.h"

namespace zivera::vnc::net {
namespace {

// Up to 8 connections per socket can wait in the kernel queue before OnReadable accepts them.
constexpr int kBacklog = 8;

base::ScopedFD CreateListeningSocket(int family,
                                     const sockaddr* address,
                                     socklen_t address_length) {
  // Non-blocking, so that a connection that vanishes between the readiness
  // report and accept() cannot stall the task loop.
  base::ScopedFD fd(
      socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.is_valid()) {
    PLOG(ERROR) << "socket(" << family << ")";
    return base::ScopedFD();
  }
  // SO_REUSEADDR lets the port be bound again while earlier connections on it linger in TIME_WAIT.
  // A failure of either setsockopt is ignored.
  const int one = 1;
  setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  // IPV6_V6ONLY keeps the "::" socket from also claiming IPv4 on this port. Without it, the bind
  // would collide with the two IPv4 sockets that share the same port.
  if (family == AF_INET6) {
    setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof(one));
  }
  if (bind(fd.get(), address, address_length) != 0) {
    PLOG(ERROR) << "bind(family=" << family << ")";
    return base::ScopedFD();
  }
  if (listen(fd.get(), kBacklog) != 0) {
    PLOG(ERROR) << "listen";
    return base::ScopedFD();
  }
  return fd;
}

// `address` is copied as given, so it must already be in network byte order; only the port goes
// through htons(). For example, 5900 becomes bytes 0x17 0x0C.
base::ScopedFD CreateIpv4Socket(uint32_t address, uint16_t port) {
  sockaddr_in sin = {};
  sin.sin_family = AF_INET;
  sin.sin_addr.s_addr = address;
  sin.sin_port = htons(port);
  return CreateListeningSocket(AF_INET, reinterpret_cast<sockaddr*>(&sin),
                               sizeof(sin));
}

base::ScopedFD CreateIpv6AnySocket(uint16_t port) {
  sockaddr_in6 sin6 = {};
  sin6.sin6_family = AF_INET6;
  sin6.sin6_addr = in6addr_any;
  sin6.sin6_port = htons(port);
  return CreateListeningSocket(AF_INET6, reinterpret_cast<sockaddr*>(&sin6),
                               sizeof(sin6));
}

// Returns an empty string when PeerAddress cannot read the family or the address in `peer`.
std::string PeerText(const sockaddr_storage& peer) {
  const std::optional<PeerAddress> address = PeerAddress::FromSockaddr(peer);
  return address ? address->ToString() : std::string();
}

}  // namespace

TcpListener::TcpListener() = default;

TcpListener::~TcpListener() {
  Stop();
}

bool TcpListener::Start(uint32_t ipv4_address,
                        uint16_t port,
                        AcceptCallback on_accept) {
  // Stop() runs first, so a second Start() drops the old sockets and callback. On each early
  // return below, the sockets already created close as their ScopedFDs leave scope.
  Stop();
  // Either all three sockets listen or none does.
  base::ScopedFD lan = CreateIpv4Socket(ipv4_address, port);
  if (!lan.is_valid()) {
    return false;
  }
  base::ScopedFD any6 = CreateIpv6AnySocket(port);
  if (!any6.is_valid()) {
    return false;
  }
  base::ScopedFD loopback = CreateIpv4Socket(htonl(INADDR_LOOPBACK), port);
  if (!loopback.is_valid()) {
    return false;
  }
  // The members are filled only after all three sockets exist, so a failed Start() leaves the
  // listener stopped.
  on_accept_ = std::move(on_accept);
  lan_fd_ = std::move(lan);
  any6_fd_ = std::move(any6);
  loopback_fd_ = std::move(loopback);
  // Each watch passes its own descriptor to the shared OnReadable. The controllers belong to this
  // object and are reset in Stop(), which the destructor calls.
  lan_watch_ = base::FileDescriptorWatcher::WatchReadable(
      lan_fd_.get(),
      base::BindRepeating(&TcpListener::OnReadable, base::Unretained(this),
                          lan_fd_.get()));
  any6_watch_ = base::FileDescriptorWatcher::WatchReadable(
      any6_fd_.get(),
      base::BindRepeating(&TcpListener::OnReadable, base::Unretained(this),
                          any6_fd_.get()));
  loopback_watch_ = base::FileDescriptorWatcher::WatchReadable(
      loopback_fd_.get(),
      base::BindRepeating(&TcpListener::OnReadable, base::Unretained(this),
                          loopback_fd_.get()));
  return true;
}

void TcpListener::Stop() {
  // The watches are dropped before the sockets close, so no watch is left on a closed descriptor
  // number.
  lan_watch_.reset();
  any6_watch_.reset();
  loopback_watch_.reset();
  lan_fd_.reset();
  any6_fd_.reset();
  loopback_fd_.reset();
  on_accept_ = AcceptCallback();
}

void TcpListener::OnReadable(int listening_fd) {
  sockaddr_storage peer = {};
  socklen_t peer_length = sizeof(peer);
  // Without SOCK_NONBLOCK, the accepted socket comes out blocking even though the listening socket
  // is non-blocking, as the callback's contract states.
  base::ScopedFD client(
      HANDLE_EINTR(accept4(listening_fd, reinterpret_cast<sockaddr*>(&peer),
                           &peer_length, SOCK_CLOEXEC)));
  if (!client.is_valid()) {
    // EAGAIN means the pending connection had already gone by the time of the call. That is
    // expected, so it is not logged.
    if (errno != EAGAIN) {
      PLOG(WARNING) << "accept4";
    }
    return;
  }
  const int one = 1;
  // Nagle is turned off so that small protocol messages go out at once. A failure here is ignored.
  setsockopt(client.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  // A copy: the callback may stop this listener, which drops on_accept_.
  AcceptCallback on_accept = on_accept_;
  // With no callback set, `client` closes when it leaves scope.
  if (on_accept) {
    on_accept.Run(std::move(client), PeerText(peer));
  }
}

}  // namespace zivera::vnc::net
