// Copyright 2026 The ZiveraOS Authors

#include "net/peer_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <gtest/gtest.h>

namespace zivera::vnc::net {
namespace {

// Each row states whether the text must parse, and if so whether it counts as local.
TEST(PeerAddressTest, OnlyIpv4LoopbackOneIsLocal) {
  struct Case {
    const char* text;
    bool parses;
    bool local;
  };
  const Case cases[] = {
      {"127.0.0.1", true, true},
      {"::1", true, false},
      {"127.0.0.2", true, false},
      {"127.1.2.3", true, false},
      {"127.255.255.255", true, false},
      {"::ffff:127.0.0.1", true, false},
      {"0.0.0.0", true, false},
      {"192.168.77.2", true, false},
      {"fe80::1", true, false},
      // Other spellings are no peer the listener reports.
      {"127.000.000.001", false, false},
      {"127.1", false, false},
      {"::0:1", false, false},
      {" 127.0.0.1", false, false},
      {"127.0.0.1 ", false, false},
      {"localhost", false, false},
      {"", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<PeerAddress> address = PeerAddress::FromText(c.text);
    ASSERT_EQ(address.has_value(), c.parses);
    if (address) {
      // Every address that parses must print back as exactly the same text, since FromText only
      // accepts that form.
      EXPECT_EQ(address->ToString(), c.text);
      EXPECT_EQ(address->IsLocal(), c.local);
    }
  }
}

TEST(PeerAddressTest, FromTheKernelsRecord) {
  sockaddr_storage storage = {};
  auto* sin = reinterpret_cast<sockaddr_in*>(&storage);
  sin->sin_family = AF_INET;
  // sockaddr_in stores the address in network order, hence htonl.
  sin->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::optional<PeerAddress> address = PeerAddress::FromSockaddr(storage);
  ASSERT_TRUE(address);
  EXPECT_EQ(address->ToString(), "127.0.0.1");
  EXPECT_TRUE(address->IsLocal());

  storage = {};
  auto* sin6 = reinterpret_cast<sockaddr_in6*>(&storage);
  sin6->sin6_family = AF_INET6;
  sin6->sin6_addr = in6addr_loopback;
  address = PeerAddress::FromSockaddr(storage);
  ASSERT_TRUE(address);
  EXPECT_EQ(address->ToString(), "::1");
  // An IPv6 loopback from the kernel is still remote.
  EXPECT_FALSE(address->IsLocal());

  storage = {};
  // Families other than AF_INET and AF_INET6 give no address.
  storage.ss_family = AF_UNIX;
  EXPECT_FALSE(PeerAddress::FromSockaddr(storage));
}

}  // namespace
}  // namespace zivera::vnc::net
