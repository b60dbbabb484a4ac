// Copyright 2026 The ZiveraOS Authors
// The address of a connection's peer, IPv4 or IPv6, as the listener accepts
// it and as the logs show it.

#ifndef NET_PEER_ADDRESS_H_
#define NET_PEER_ADDRESS_H_

#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zivera::vnc::net {

class PeerAddress {
 public:
  // Null for families other than AF_INET and AF_INET6.
  static std::optional<PeerAddress> FromSockaddr(
      const sockaddr_storage& address);
  // Null unless `text` is an address in the form ToString() gives.
  static std::optional<PeerAddress> FromText(std::string_view text);

  // "192.168.77.3", "::1".
  std::string ToString() const;

  // The one peer that counts as this machine itself: the IPv4 address
  // 127.0.0.1. The IPv6 loopback ::1, IPv4-mapped forms and the rest of
  // 127/8 count as remote.
  bool IsLocal() const;

 private:
  PeerAddress(int family, const void* bytes);

  int family_;
  std::array<uint8_t, 16> bytes_ = {};  // network order; IPv4 uses 4
};

}  // namespace zivera::vnc::net

#endif  // NET_PEER_ADDRESS_H_
