// Copyright 2026 The ZiveraOS Authors
// Chooses the LAN-class IPv4 address the RFB listener binds to: the daemon
// serves only its local network segment and never a public wildcard address.

#ifndef NET_BIND_SELECTOR_H_
#define NET_BIND_SELECTOR_H_

#include <ifaddrs.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zivera::vnc::net {

struct LanInterface {
  std::string name;
  std::string ipv4;  // dotted decimal; may be empty

  bool operator==(const LanInterface&) const = default;
};

// Up, non-loopback, non-virtual interfaces with a private or link-local IPv4
// address (10/8, 172.16/12, 192.168/16, 169.254/16), one record per
// interface (its last such address), ordered by name.
std::vector<LanInterface> ListLanInterfaces();
// The same over a given getifaddrs() list.
std::vector<LanInterface> ListLanInterfaces(const ifaddrs* list);

// The address of the first interface that has one, in network byte order;
// 0 when none qualifies.
uint32_t SelectBindAddress();
uint32_t SelectBindAddress(const std::vector<LanInterface>& interfaces);

// The name of the interface SelectBindAddress() would choose; empty when none.
std::string SelectBindInterface();
std::string SelectBindInterface(const std::vector<LanInterface>& interfaces);

}  // namespace zivera::vnc::net

#endif  // NET_BIND_SELECTOR_H_
