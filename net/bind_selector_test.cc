// Copyright 2026 The ZiveraOS Authors

#include "net/bind_selector.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>

#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/logging.h"

namespace zivera::vnc::net {
namespace {

// An address that parses as neither IPv4 nor IPv6, such as the empty string, leaves the entry with
// a null ifa_addr.
struct FakeInterface {
  std::string name;
  std::string address;  // IPv4 or IPv6 literal; empty for no address
  bool up = true;
  bool loopback = false;
};

// A getifaddrs()-shaped list over storage it owns.
class FakeIfaddrs {
 public:
  // Deques keep every element in place as more are appended, so the name and address pointers
  // stored in earlier entries stay valid while the list grows.
  explicit FakeIfaddrs(const std::vector<FakeInterface>& interfaces) {
    for (const FakeInterface& fake : interfaces) {
      names_.push_back(fake.name);
      auto& storage = addresses_.emplace_back();
      // emplace_back() value-initializes the entry, so ifa_addr and ifa_next stay null unless they
      // are set below.
      ifaddrs& entry = entries_.emplace_back();
      entry.ifa_name = names_.back().data();
      entry.ifa_flags =
          (fake.up ? IFF_UP : 0) | (fake.loopback ? IFF_LOOPBACK : 0);
      // Both views share one sockaddr_storage, which is large enough for either family.
      auto* sin = reinterpret_cast<sockaddr_in*>(&storage);
      auto* sin6 = reinterpret_cast<sockaddr_in6*>(&storage);
      // IPv4 is tried first, so a dotted literal never becomes an IPv6 entry.
      if (inet_pton(AF_INET, fake.address.c_str(), &sin->sin_addr) == 1) {
        sin->sin_family = AF_INET;
        entry.ifa_addr = reinterpret_cast<sockaddr*>(&storage);
      } else if (inet_pton(AF_INET6, fake.address.c_str(), &sin6->sin6_addr) ==
                 1) {
        sin6->sin6_family = AF_INET6;
        entry.ifa_addr = reinterpret_cast<sockaddr*>(&storage);
      }
    }
    // Entries are linked only after all of them are appended; the last one keeps its null
    // ifa_next, and the i + 1 bound cannot underflow on an empty list.
    for (size_t i = 0; i + 1 < entries_.size(); ++i) {
      entries_[i].ifa_next = &entries_[i + 1];
    }
  }

  // An empty fake gives a null head, which ListLanInterfaces treats as an empty list.
  const ifaddrs* head() const {
    return entries_.empty() ? nullptr : &entries_.front();
  }

 private:
  std::deque<std::string> names_;
  std::deque<sockaddr_storage> addresses_;
  std::deque<ifaddrs> entries_;
};

struct SelectionCase {
  const char* name;
  std::vector<FakeInterface> interfaces;
  std::vector<LanInterface> expected_list;
  std::string expected_interface;
  std::string expected_address;  // empty: nothing qualifies
};

TEST(BindSelectorTest, ChoosesTheFirstLanClassInterfaceByName) {
  const std::vector<SelectionCase> cases = {
      {"eth0 sorts before wlan0, though both are private",
       {{"wlan0", "10.0.0.7"}, {"eth0", "192.168.1.5"}},
       {{"eth0", "192.168.1.5"}, {"wlan0", "10.0.0.7"}},
       "eth0",
       "192.168.1.5"},
      {"a public address alone gives nothing",
       {{"eth0", "203.0.113.9"}},
       {},
       "",
       ""},
      {"link-local qualifies",
       {{"eth0", "169.254.10.20"}},
       {{"eth0", "169.254.10.20"}},
       "eth0",
       "169.254.10.20"},
      {"172.16/12 edges",
       {{"a", "172.15.255.255"}, {"b", "172.32.0.1"}, {"c", "172.31.0.1"}},
       {{"c", "172.31.0.1"}},
       "c",
       "172.31.0.1"},
      {"virtual interfaces are never used",
       {{"docker0", "172.17.0.1"},
        {"veth1234", "10.1.1.1"},
        {"br-5f2a", "192.168.50.1"},
        {"tun0", "10.8.0.2"},
        {"tap0", "10.9.0.2"},
        {"lo", "10.0.0.1"}},
       {},
       "",
       ""},
      {"down and loopback interfaces are ignored",
       {{"eth0", "192.168.1.5", /*up=*/false},
        {"lo0", "10.0.0.1", true, /*loopback=*/true},
        {"wlan0", "10.0.0.7"}},
       {{"wlan0", "10.0.0.7"}},
       "wlan0",
       "10.0.0.7"},
      {"IPv6 and address-less entries are skipped",
       {{"eth0", "fd00::5"}, {"eth0", ""}, {"eth1", "192.168.2.2"}},
       {{"eth1", "192.168.2.2"}},
       "eth1",
       "192.168.2.2"},
      {"the last private address of an interface wins",
       {{"eth0", "192.168.1.5"}, {"eth0", "8.8.8.8"}, {"eth0", "10.2.3.4"}},
       {{"eth0", "10.2.3.4"}},
       "eth0",
       "10.2.3.4"},
      {"no interfaces at all", {}, {}, "", ""},
  };
  for (const SelectionCase& c : cases) {
    // Labels each failure with the case it came from.
    SCOPED_TRACE(c.name);
    const FakeIfaddrs fake(c.interfaces);
    const std::vector<LanInterface> list = ListLanInterfaces(fake.head());
    EXPECT_EQ(list, c.expected_list);
    EXPECT_EQ(SelectBindInterface(list), c.expected_interface);

    // The capture starts after the list and interface checks, so it holds only what
    // SelectBindAddress logs, and no line at all is expected when nothing qualifies.
    logging::ScopedLogCapture capture;
    const uint32_t address = SelectBindAddress(list);
    if (c.expected_address.empty()) {
      EXPECT_EQ(address, 0u);
      EXPECT_TRUE(capture.Lines().empty());
    } else {
      char text[INET_ADDRSTRLEN] = {};
      // The selected value is in network byte order, which inet_ntop reads directly, so it can be
      // compared as text with the expected literal.
      inet_ntop(AF_INET, &address, text, sizeof(text));
      EXPECT_EQ(text, c.expected_address);
      EXPECT_TRUE(capture.Contains("Binding RFB to " + c.expected_interface +
                                   " (" + c.expected_address + ")"));
    }
  }
}

// eth0's text fails inet_pton, so the address comes from eth1.
TEST(BindSelectorTest, UnparsableAddressTextIsPassedOver) {
  const std::vector<LanInterface> list = {{"eth0", "not-an-address"},
                                          {"eth1", "10.0.0.9"}};
  in_addr expected = {};
  inet_pton(AF_INET, "10.0.0.9", &expected);
  EXPECT_EQ(SelectBindAddress(list), expected.s_addr);
  // The interface choice only looks for a non-empty text.
  EXPECT_EQ(SelectBindInterface(list), "eth0");
}

}  // namespace
}  // namespace zivera::vnc::net
