// Copyright 2026 The ZiveraOS Authors

#include "net/peer_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

namespace zivera::vnc::net {
namespace {

// Only this exact IPv4 value counts as local in IsLocal.
constexpr uint8_t kLocalIpv4[4] = {127, 0, 0, 1};

}  // namespace

// Copies 4 bytes for AF_INET and 16 otherwise. For IPv4 the remaining 12 bytes of bytes_ stay
// zero.
PeerAddress::PeerAddress(int family, const void* bytes) : family_(family) {
  memcpy(bytes_.data(), bytes,
         family == AF_INET ? sizeof(in_addr) : sizeof(in6_addr));
}

std::optional<PeerAddress> PeerAddress::FromSockaddr(
    const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) {
    const auto* sin = reinterpret_cast<const sockaddr_in*>(&address);
    return PeerAddress(AF_INET, &sin->sin_addr);
  }
  if (address.ss_family == AF_INET6) {
    const auto* sin6 = reinterpret_cast<const sockaddr_in6*>(&address);
    return PeerAddress(AF_INET6, &sin6->sin6_addr);
  }
  return std::nullopt;
}

// in6_addr is big enough for either family's result. AF_INET is tried first.
std::optional<PeerAddress> PeerAddress::FromText(std::string_view text) {
  const std::string terminated(text);
  in6_addr bytes;
  for (int family : {AF_INET, AF_INET6}) {
    if (inet_pton(family, terminated.c_str(), &bytes) == 1) {
      const PeerAddress address(family, &bytes);
      // Only the form the listener writes: no leading zeros, no other
      // spelling of the same address.
      if (address.ToString() == text) {
        return address;
      }
    }
  }
  return std::nullopt;
}

std::string PeerAddress::ToString() const {
  char text[INET6_ADDRSTRLEN] = {};
  // The buffer fits the longest IPv6 text and starts zeroed. If inet_ntop fails, the result is an
  // empty string.
  inet_ntop(family_, bytes_.data(), text, sizeof(text));
  return text;
}

bool PeerAddress::IsLocal() const {
  return family_ == AF_INET &&
         memcmp(bytes_.data(), kLocalIpv4, sizeof(kLocalIpv4)) == 0;
}

}  // namespace zivera::vnc::net
