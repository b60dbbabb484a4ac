// Copyright 2026 The ZiveraOS Authors

#include "net/bind_selector.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>

#include <array>
#include <map>
#include <string_view>

#include "base/logging.h"

namespace zivera::vnc::net {
namespace {

// Tunnels, containers and bridges built on top of the real links.
constexpr std::array<std::string_view, 5> kVirtualPrefixes = {
    "tun", "tap", "docker", "veth", "br-"};

// "lo" is matched by its exact name and the rest by prefix, so "docker0", "veth1234" and "br-5f2a"
// count as virtual, while "bridge0" does not because it lacks the hyphen.
bool IsVirtualInterface(std::string_view name) {
  if (name == "lo") {
    return true;
  }
  for (std::string_view prefix : kVirtualPrefixes) {
    if (name.starts_with(prefix)) {
      return true;
    }
  }
  return false;
}

// `address` in host byte order.
bool IsLanClass(uint32_t address) {
  return (address & 0xff000000u) == 0x0a000000u ||  // 10.0.0.0/8
         (address & 0xfff00000u) == 0xac100000u ||  // 172.16.0.0/12
         (address & 0xffff0000u) == 0xc0a80000u ||  // 192.168.0.0/16
         (address & 0xffff0000u) == 0xa9fe0000u;    // 169.254.0.0/16
}

}  // namespace

// Qualifying entries go into a map keyed by name, so each name appears once and the result comes
// out sorted by name whatever order the list is in.
std::vector<LanInterface> ListLanInterfaces(const ifaddrs* list) {
  std::map<std::string, std::string> by_name;
  for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    // Entries without an address or name, links that are down and links flagged as loopback are
    // dropped before the name and family are checked.
    if (!entry->ifa_addr || !entry->ifa_name || !(entry->ifa_flags & IFF_UP) ||
        (entry->ifa_flags & IFF_LOOPBACK)) {
      continue;
    }
    if (IsVirtualInterface(entry->ifa_name) ||
        entry->ifa_addr->sa_family != AF_INET) {
      continue;
    }
    const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
    // s_addr is in network byte order; ntohl turns it into the host order that IsLanClass's masks
    // are written for.
    if (!IsLanClass(ntohl(ipv4->sin_addr.s_addr))) {
      continue;
    }
    char text[INET_ADDRSTRLEN] = {};
    if (!inet_ntop(AF_INET, &ipv4->sin_addr, text, sizeof(text))) {
      continue;
    }
    // A later qualifying address of the same interface replaces the earlier one, while addresses
    // that fail a check leave the stored one alone.
    by_name[entry->ifa_name] = text;
  }
  std::vector<LanInterface> interfaces;
  interfaces.reserve(by_name.size());
  for (auto& [name, address] : by_name) {
    interfaces.push_back({name, address});
  }
  return interfaces;
}

// On failure errno is logged and the result is empty; on success the strings are copied into the
// result before the list is freed.
std::vector<LanInterface> ListLanInterfaces() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) {
    PLOG(ERROR) << "getifaddrs";
    return {};
  }
  std::vector<LanInterface> interfaces = ListLanInterfaces(list);
  freeifaddrs(list);
  return interfaces;
}

// The first entry whose text parses as IPv4 wins, in the order given, which ListLanInterfaces
// makes name order; the value stays in network byte order and can be put into a sockaddr_in as it
// is.
uint32_t SelectBindAddress(const std::vector<LanInterface>& interfaces) {
  for (const LanInterface& interface : interfaces) {
    in_addr address = {};
    if (interface.ipv4.empty() ||
        inet_pton(AF_INET, interface.ipv4.c_str(), &address) != 1) {
      continue;
    }
    LOG(INFO) << "Binding RFB to " << interface.name << " (" << interface.ipv4
              << ")";
    return address.s_addr;
  }
  return 0;
}

uint32_t SelectBindAddress() {
  return SelectBindAddress(ListLanInterfaces());
}

// Only a non-empty text is required here; it is not parsed.
std::string SelectBindInterface(const std::vector<LanInterface>& interfaces) {
  for (const LanInterface& interface : interfaces) {
    if (!interface.ipv4.empty()) {
      return interface.name;
    }
  }
  return std::string();
}

std::string SelectBindInterface() {
  return SelectBindInterface(ListLanInterfaces());
}

}  // namespace zivera::vnc::net
