// Copyright 2026 The ZiveraOS Authors

#include "net/tcp_listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/functional/bind.h"
#include "base/logging.h"
#include "base/run_loop.h"
#include "base/task/single_thread_task_executor.h"
#include "net/bind_selector.h"
#include "net/testing/vnc_test_client.h"
#include "testing/network_namespace.h"

namespace zivera::vnc::net {
namespace {

constexpr uint16_t kPort = 5900;

// One accepted connection as the callback handed it over. The fd is kept open so the test can
// inspect its flags.
struct Accepted {
  base::ScopedFD fd;
  std::string peer;
};

// inet_pton writes the address in network byte order, which is the form Start() expects for its
// first argument.
uint32_t LanAddress() {
  in_addr address = {};
  inet_pton(AF_INET, test::kLanAddress, &address);
  return address.s_addr;
}

// Binds and listens on one address, as a program holding the port would.
base::ScopedFD Occupy(int family, const char* address, uint16_t port) {
  // No SO_REUSEADDR here, so the bind fails whenever a listener already holds the exact address
  // and port.
  base::ScopedFD fd(socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_storage storage = {};
  socklen_t length;
  if (family == AF_INET) {
    auto* sin = reinterpret_cast<sockaddr_in*>(&storage);
    sin->sin_family = AF_INET;
    sin->sin_port = htons(port);
    inet_pton(AF_INET, address, &sin->sin_addr);
    length = sizeof(*sin);
  } else {
    auto* sin6 = reinterpret_cast<sockaddr_in6*>(&storage);
    sin6->sin6_family = AF_INET6;
    sin6->sin6_port = htons(port);
    inet_pton(AF_INET6, address, &sin6->sin6_addr);
    const int one = 1;
    // v6-only, so occupying "::" blocks only the listener's IPv6 socket and leaves both IPv4 binds
    // free.
    setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof(one));
    length = sizeof(*sin6);
  }
  // Returns an invalid fd if either step fails; callers assert on is_valid().
  if (bind(fd.get(), reinterpret_cast<sockaddr*>(&storage), length) != 0 ||
      listen(fd.get(), 1) != 0) {
    return base::ScopedFD();
  }
  return fd;
}

TEST(TcpListenerTest, AcceptsOnLanIpv6AndLoopbackWithPeerTexts) {
  // Runs in a private network namespace, so its LAN bridge and port 5900 belong to this test
  // alone.
  ZIVERA_RUN_IN_NETWORK_NAMESPACE();
  base::SingleThreadTaskExecutor executor;

  // The namespace's LAN bridge is what address selection picks.
  EXPECT_EQ(SelectBindInterface(), test::kLanInterface);
  ASSERT_EQ(SelectBindAddress(), LanAddress());

  std::vector<Accepted> accepted;
  base::RunLoop loop;
  TcpListener listener;
  // The callback quits the loop on the third accept, once every socket has handed over one
  // connection.
  ASSERT_TRUE(
      listener.Start(LanAddress(), kPort,
                     base::BindRepeating(
                         [](std::vector<Accepted>* out, base::RunLoop* loop,
                            base::ScopedFD fd, std::string peer) {
                           out->push_back({std::move(fd), std::move(peer)});
                           if (out->size() == 3) {
                             loop->Quit();
                           }
                         },
                         &accepted, &loop)));

  std::vector<std::unique_ptr<VncTestClient>> clients;
  // One connection per listening socket: the LAN address, the IPv4 loopback, and "::1", which
  // reaches the IPv6 any-address socket.
  for (const char* address : {test::kLanAddress, "127.0.0.1", "::1"}) {
    clients.push_back(VncTestClient::Connect(address, kPort));
    ASSERT_TRUE(clients.back()) << address;
  }
  // The connects complete in the kernel backlog; the accepts happen only while the loop runs the
  // watchers.
  loop.Run();

  // A multiset, because the three sockets may become readable in any order.
  std::multiset<std::string> peers;
  for (const Accepted& a : accepted) {
    peers.insert(a.peer);
    // Blocking, with Nagle off.
    EXPECT_FALSE(fcntl(a.fd.get(), F_GETFL) & O_NONBLOCK);
    int nodelay = 0;
    socklen_t length = sizeof(nodelay);
    getsockopt(a.fd.get(), IPPROTO_TCP, TCP_NODELAY, &nodelay, &length);
    EXPECT_EQ(nodelay, 1);
  }
  EXPECT_EQ(peers, (std::multiset<std::string>{test::kLanAddress, "127.0.0.1",
                                               "::1"}));

  // Stopped, nothing listens any more.
  listener.Stop();
  // After Stop() each connect is refused, which shows that all three sockets were closed and not
  // only unwatched.
  EXPECT_FALSE(VncTestClient::Connect("127.0.0.1", kPort));
  EXPECT_FALSE(VncTestClient::Connect("::1", kPort));
  EXPECT_FALSE(VncTestClient::Connect(test::kLanAddress, kPort));
}

TEST(TcpListenerTest, OnePortTakenMeansNoSocketAtAll) {
  ZIVERA_RUN_IN_NETWORK_NAMESPACE();
  base::SingleThreadTaskExecutor executor;
  struct Taken {
    const char* name;
    int family;
    const char* address;
    std::string log;
  };
  // The logged family is the raw integer: 2 for AF_INET and 10 for AF_INET6 on Linux. Start()
  // binds the LAN, IPv6 and loopback sockets in that order, so these cases fail after two, one and
  // zero sockets were already open.
  const std::vector<Taken> cases = {
      {"loopback taken", AF_INET, "127.0.0.1", "bind(family=2): "},
      {"IPv6 taken", AF_INET6, "::", "bind(family=10): "},
      {"LAN address taken", AF_INET, test::kLanAddress, "bind(family=2): "},
  };
  for (const Taken& taken : cases) {
    SCOPED_TRACE(taken.name);
    base::ScopedFD holder = Occupy(taken.family, taken.address, kPort);
    ASSERT_TRUE(holder.is_valid());
    logging::ScopedLogCapture capture;
    TcpListener listener;
    EXPECT_FALSE(listener.Start(
        LanAddress(), kPort,
        base::BindRepeating([](base::ScopedFD, std::string) {})));
    EXPECT_TRUE(capture.ContainsSubstring(taken.log));
    // The holder is released first, so any bind that fails below must be blocked by a socket the
    // listener left open.
    holder.reset();
    // Whatever it had opened is closed again: every address binds.
    EXPECT_TRUE(Occupy(AF_INET, test::kLanAddress, kPort).is_valid());
    EXPECT_TRUE(Occupy(AF_INET6, "::", kPort).is_valid());
    EXPECT_TRUE(Occupy(AF_INET, "127.0.0.1", kPort).is_valid());
  }
}

}  // namespace
}  // namespace zivera::vnc::net
