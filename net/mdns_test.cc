// MdnsAnnouncement against a real dbus-daemon and the real avahi-daemon,
// inside a network namespace so that nothing reaches this machine's own
// network.

#include "net/mdns.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/functional/bind.h"
#include "base/logging.h"
#include "base/task/single_thread_task_executor.h"
#include "base/time/time.h"
#include "dbus/bus.h"
#include "dbus/message.h"
#include "dbus/object_path.h"
#include "dbus/object_proxy.h"
#include "testing/avahi_daemon.h"
#include "testing/bus_monitor.h"
#include "testing/child_process.h"
#include "testing/dbus_daemon.h"
#include "testing/network_namespace.h"
#include "testing/run_until.h"

namespace zivera::vnc::net {
namespace {

constexpr char kAvahi[] = "org.freedesktop.Avahi";
constexpr char kServer[] = "org.freedesktop.Avahi.Server";
// Where the browser that starts only when asked lives.
constexpr char kServer2[] = "org.freedesktop.Avahi.Server2";
constexpr char kBrowser[] = "org.freedesktop.Avahi.ServiceBrowser";
constexpr int32_t kIpv4 = 0;  // AVAHI_PROTO_INET
constexpr uint16_t kPort = 5900;

// The prefix is 16 bytes, so a 47-byte host name fills the 63-byte label exactly and one more byte
// is dropped.
TEST(RfbServiceNameTest, FitsOneDnsLabel) {
  const std::string a47(47, 'a');
  // With 45 letters, a four-byte character takes bytes 61 to 64 and is dropped whole. In the last
  // case, "é" takes bytes 61 and 62 and "x" is byte 63, so the cut lands on a character start and
  // "é" stays.
  const struct {
    const char* name;
    std::string host_name;
    std::string expected;
  } cases[] = {
      {"short", "board", "ZiveraOS VNC on board"},
      {"empty", "", "ZiveraOS VNC on "},
      {"exactly 63 bytes", a47, "ZiveraOS VNC on " + a47},
      {"one byte over", a47 + "b", "ZiveraOS VNC on " + a47},
      {"two-byte character across the cut", std::string(46, 'a') + "\xC3\xA9x",
       "ZiveraOS VNC on " + std::string(46, 'a')},
      {"four-byte character across the cut",
       std::string(45, 'a') + "\xF0\x9F\x98\x80",
       "ZiveraOS VNC on " + std::string(45, 'a')},
      {"character ending at the cut", std::string(45, 'a') + "\xC3\xA9x",
       "ZiveraOS VNC on " + std::string(45, 'a') + "\xC3\xA9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RfbServiceName(c.host_name), c.expected);
  }
}

// Gives this test process (and the avahi-daemon it starts) a host name of
// its own.
bool SetHostName(const std::string& name) {
  // unshare(CLONE_NEWUTS) gives a UTS namespace of its own, so sethostname changes the name only
  // for this process and the avahi-daemon it starts later; && skips sethostname if unshare fails.
  return unshare(CLONE_NEWUTS) == 0 &&
         sethostname(name.data(), name.size()) == 0;
}

// Sends a legacy unicast DNS query (from a port other than 5353) for the
// TXT record of |instance| to the mDNS group on lan0 and returns the
// strings of the first TXT answer, in wire order.
std::optional<std::vector<std::string>> TxtOnTheWire(
    const std::string& instance) {
  // A 12-byte DNS header: the first two bytes are the query ID that the reply is checked against
  // below, the flags are zero, and the question count is one.
  std::vector<uint8_t> query = {0x5a, 0x17, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0};
  for (const std::string& label : {instance, std::string("_rfb"),
                                   std::string("_tcp"), std::string("local")}) {
    // Each label goes out as its length byte followed by its text.
    query.push_back(static_cast<uint8_t>(label.size()));
    query.insert(query.end(), label.begin(), label.end());
  }
  query.insert(query.end(), {0, 0, 16, 0, 1});  // end of name, TXT, IN

  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return std::nullopt;
  // Binding with port 0 lets the kernel pick a port other than 5353, which makes this a legacy
  // unicast query that is answered directly to this socket.
  sockaddr_in local = {};
  local.sin_family = AF_INET;
  inet_pton(AF_INET, test::kLanAddress, &local.sin_addr);
  sockaddr_in group = {};
  group.sin_family = AF_INET;
  group.sin_port = htons(5353);
  inet_pton(AF_INET, "224.0.0.251", &group.sin_addr);
  // IP_MULTICAST_IF sends the multicast out through the interface that holds kLanAddress.
  if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0 ||
      setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &local.sin_addr,
                 sizeof(local.sin_addr)) != 0) {
    close(fd);
    return std::nullopt;
  }

  std::optional<std::vector<std::string>> txt;
  // Datagrams can be lost; ask again a few times.
  for (int attempt = 0; attempt < 10 && !txt; ++attempt) {
    sendto(fd, query.data(), query.size(), 0,
           reinterpret_cast<sockaddr*>(&group), sizeof(group));
    pollfd ready = {fd, POLLIN, 0};
    // Waits up to a second for a reply before asking again.
    if (poll(&ready, 1, 1000) != 1)
      continue;
    uint8_t packet[1500];
    ssize_t length = recv(fd, packet, sizeof(packet), 0);
    // A shorter packet cannot hold a header, and a different ID means a reply to some other query.
    if (length < 12 || packet[0] != 0x5a || packet[1] != 0x17)
      continue;
    size_t pos = 12;
    // Reads a big-endian 16-bit field, or -1 when it would run past the packet.
    auto u16 = [&](size_t at) {
      return at + 2 <= static_cast<size_t>(length)
                 ? (packet[at] << 8) | packet[at + 1]
                 : -1;
    };
    // Walks one name: a zero byte ends it, a byte with both top bits set starts a two-byte
    // compression pointer that also ends it, and any other byte is a label length to skip.
    auto skip_name = [&] {
      while (pos < static_cast<size_t>(length)) {
        uint8_t size = packet[pos];
        if (size == 0) {
          ++pos;
          return;
        }
        if ((size & 0xC0) == 0xC0) {
          pos += 2;
          return;
        }
        pos += 1 + size;
      }
    };
    // The question and answer counts sit at offsets 4 and 6 of the header.
    const int questions = u16(4), answers = u16(6);
    for (int i = 0; i < questions; ++i) {
      skip_name();
      // Skips each question's type and class.
      pos += 4;
    }
    for (int i = 0; i < answers && !txt; ++i) {
      skip_name();
      // After an answer's name come its type, class, a four-byte TTL and the data length, so the
      // length is 8 bytes in and the data starts 10 bytes in.
      const int type = u16(pos);
      const int rdlength = u16(pos + 8);
      pos += 10;
      // A missing or overlong data length stops parsing this packet.
      if (rdlength < 0 || pos + rdlength > static_cast<size_t>(length))
        break;
      if (type == 16) {
        std::vector<std::string> strings;
        // TXT data is a run of strings, each led by its length byte; a string that would pass the
        // end of the data stops the walk.
        for (size_t at = pos; at < pos + rdlength; at += 1 + packet[at]) {
          const size_t size = packet[at];
          if (at + 1 + size > pos + rdlength)
            break;
          strings.emplace_back(reinterpret_cast<char*>(packet + at + 1), size);
        }
        txt = strings;
      }
      pos += rdlength;
    }
  }
  close(fd);
  return txt;
}

// The _rfb._tcp services one avahi-daemon sees, kept up to date from its
// browser's signals while the task loop runs.
class RfbBrowser {
 public:
  // The browser is only prepared here and is started after its signals are connected, so no
  // ItemNew sent at start is missed.
  bool Start(dbus::Bus* bus) {
    names_.clear();
    dbus::ObjectProxy* server =
        bus->GetObjectProxy(kAvahi, dbus::ObjectPath("/"));
    dbus::MethodCall prepare(kServer2, "ServiceBrowserPrepare");
    dbus::MessageWriter writer(&prepare);
    // Any interface, IPv4 only, the default domain, no flags.
    writer.AppendInt32(-1);
    writer.AppendInt32(kIpv4);
    writer.AppendString("_rfb._tcp");
    writer.AppendString("");
    writer.AppendUint32(0);
    std::unique_ptr<dbus::Response> response =
        server->CallMethodAndBlock(&prepare, 5000);
    dbus::ObjectPath path;
    if (!response || !dbus::MessageReader(response.get()).PopObjectPath(&path))
      return false;
    dbus::ObjectProxy* browser = bus->GetObjectProxy(kAvahi, path);
    for (const char* signal : {"ItemNew", "ItemRemove"}) {
      // The bound flag tells OnItem whether to add or remove the name.
      browser->ConnectToSignal(
          kBrowser, signal,
          base::BindRepeating(&RfbBrowser::OnItem, base::Unretained(this),
                              std::string(signal) == "ItemNew"),
          {});
    }
    dbus::MethodCall start(kBrowser, "Start");
    return browser->CallMethodAndBlock(&start, 5000) != nullptr;
  }

  bool Sees(const std::string& name) const { return names_.count(name) > 0; }

 private:
  void OnItem(bool added, dbus::Signal* signal) {
    dbus::MessageReader reader(signal);
    int32_t interface = 0, protocol = 0;
    std::string name;
    // Interface and protocol are read only to reach the name that follows them.
    if (!reader.PopInt32(&interface) || !reader.PopInt32(&protocol) ||
        !reader.PopString(&name)) {
      return;
    }
    if (added)
      names_.insert(name);
    else
      names_.erase(name);
  }

  std::set<std::string> names_;
};

struct Resolved {
  std::string host;
  std::string address;
  uint16_t port = 0;
};

// Blocks for up to 10 s. The reply's interface, protocol, name, type and domain are read into
// scratch variables and dropped, then the host is kept, the address protocol is dropped, and the
// address and port are kept.
std::optional<Resolved> Resolve(dbus::Bus* bus, const std::string& name) {
  dbus::ObjectProxy* server =
      bus->GetObjectProxy(kAvahi, dbus::ObjectPath("/"));
  dbus::MethodCall call(kServer, "ResolveService");
  dbus::MessageWriter writer(&call);
  writer.AppendInt32(-1);
  writer.AppendInt32(kIpv4);
  writer.AppendString(name);
  writer.AppendString("_rfb._tcp");
  writer.AppendString("local");
  writer.AppendInt32(kIpv4);
  writer.AppendUint32(0);
  std::unique_ptr<dbus::Response> response =
      server->CallMethodAndBlock(&call, 10000);
  if (!response)
    return std::nullopt;
  dbus::MessageReader reader(response.get());
  int32_t number = 0;
  std::string text;
  Resolved resolved;
  if (reader.PopInt32(&number) && reader.PopInt32(&number) &&
      reader.PopString(&text) && reader.PopString(&text) &&
      reader.PopString(&text) && reader.PopString(&resolved.host) &&
      reader.PopInt32(&number) && reader.PopString(&resolved.address) &&
      reader.PopUint16(&resolved.port)) {
    return resolved;
  }
  return std::nullopt;
}

scoped_refptr<dbus::Bus> ConnectTo(const std::string& address) {
  dbus::Bus::Options options;
  options.bus_type = dbus::Bus::CUSTOM_ADDRESS;
  options.address = address;
  auto bus = base::MakeRefCounted<dbus::Bus>(options);
  // Null when the connection fails, which SetUp asserts against.
  return bus->Connect() ? bus : nullptr;
}

class MdnsTest : public test::DBusDaemonTest {
 protected:
  void SetUp() override {
    DBusDaemonTest::SetUp();
    bus_ = ConnectTo(bus_address());
    ASSERT_TRUE(bus_);
    // Tests that run in a network namespace child see the host name "board", which the service
    // names they expect are built from.
    if (test::InNetworkNamespaceChild()) {
      ASSERT_TRUE(SetHostName("board"));
    }
  }

  // Starts avahi-daemon on the test bus and a browser that watches it.
  void StartAvahi() {
    std::string error;
    ASSERT_TRUE(avahi_.Start(&error)) << error;
    ASSERT_TRUE(browser_.Start(bus_.get()));
  }

  void TearDown() override {
    // The bus is shut down while its daemon is still running.
    bus_->ShutdownAndBlock();
    DBusDaemonTest::TearDown();
  }

  // Members are destroyed in reverse order, so the browser and avahi-daemon go before the bus, and
  // the task executor goes last.
  base::SingleThreadTaskExecutor executor_;
  scoped_refptr<dbus::Bus> bus_;
  test::ScopedAvahiDaemon avahi_;
  RfbBrowser browser_;
};

TEST_F(MdnsTest, AnnouncesAndWithdrawsTheService) {
  ZIVERA_RUN_IN_NETWORK_NAMESPACE();
  ASSERT_NO_FATAL_FAILURE(StartAvahi());

  logging::ScopedLogCapture capture;
  std::unique_ptr<MdnsAnnouncement> announcement =
      AnnounceRfbService(bus_, kPort, "zivera");
  ASSERT_TRUE(announcement);
  // The name joins the prefix with the "board" host name set up earlier, and the port comes from
  // kPort.
  EXPECT_TRUE(
      capture.Contains(logging::LOGGING_INFO,
                       "mDNS: announced ZiveraOS VNC on board _rfb._tcp on "
                       ":5900"));
  // The browser's signals arrive only while the task loop runs, so RunUntil waits for them.
  ASSERT_TRUE(
      test::RunUntil([&] { return browser_.Sees("ZiveraOS VNC on board"); }));
  std::optional<Resolved> resolved =
      Resolve(bus_.get(), "ZiveraOS VNC on board");
  ASSERT_TRUE(resolved);
  // The host is "board" in the .local domain, and the address is the one on lan0 inside the
  // namespace.
  EXPECT_EQ(resolved->host, "board.local");
  EXPECT_EQ(resolved->address, test::kLanAddress);
  EXPECT_EQ(resolved->port, kPort);
  // The TXT strings come back in the order Publish writes them.
  EXPECT_EQ(
      TxtOnTheWire("ZiveraOS VNC on board"),
      std::vector<std::string>({"txtvers=1", "u=zivera", "model=zivera"}));

  WithdrawRfbService(announcement.get());
  EXPECT_TRUE(capture.Contains(logging::LOGGING_INFO,
                               "mDNS: withdrew _rfb._tcp service"));
  // The withdrawal reaches the browser as ItemRemove.
  EXPECT_TRUE(
      test::RunUntil([&] { return !browser_.Sees("ZiveraOS VNC on board"); }));

  // A host name too long for one DNS label is cut to fit, at a character
  // boundary: "ZiveraOS VNC on " and 46 letters make 62 bytes, and the "é"
  // that follows would end past byte 63.
  const std::string long_name =
      std::string(46, 'b') + "\xC3\xA9" + std::string(12, 'c');
  // 46 letters, the two bytes of "é" and 12 more letters.
  ASSERT_EQ(long_name.size(), 60u);
  ASSERT_EQ(sethostname(long_name.data(), long_name.size()), 0);
  const std::string cut_name = "ZiveraOS VNC on " + std::string(46, 'b');
  // The assignment destroys the earlier announcement, which is already withdrawn, so its
  // destructor sends no second Free.
  announcement = AnnounceRfbService(bus_, kPort, "zivera");
  ASSERT_TRUE(announcement);
  EXPECT_EQ(announcement->name(), cut_name);
  EXPECT_TRUE(test::RunUntil([&] { return browser_.Sees(cut_name); }));
}

TEST_F(MdnsTest, AbsentAvahiFailsAtOnce) {
  logging::ScopedLogCapture capture;
  // No avahi-daemon was started on this bus, so EntryGroupNew gets an error reply at once.
  EXPECT_FALSE(AnnounceRfbService(bus_, kPort, "zivera"));
  EXPECT_TRUE(
      capture.Contains(logging::LOGGING_WARNING,
                       "avahi EntryGroupNew failed (avahi-daemon down?)"));
  // The bus answered for the absent daemon; nothing waited for a time-out.
  EXPECT_TRUE(
      capture.ContainsSubstring("org.freedesktop.DBus.Error.ServiceUnknown"));
  // A null bus returns before any D-Bus call.
  EXPECT_FALSE(AnnounceRfbService(nullptr, kPort, "zivera"));
}

TEST_F(MdnsTest, TakenNameFreesTheGroup) {
  ZIVERA_RUN_IN_NETWORK_NAMESPACE();
  ASSERT_NO_FATAL_FAILURE(StartAvahi());
  std::string error;
  test::ChildProcess publisher;
  // avahi-publish holds the name on this host's avahi-daemon, so AddService itself is refused with
  // a collision error instead of a later StateChanged signal.
  ASSERT_TRUE(publisher.Start({"/usr/bin/avahi-publish", "-s",
                               "ZiveraOS VNC on board", "_rfb._tcp", "5901"},
                              {}, &error))
      << error;
  ASSERT_TRUE(
      test::RunUntil([&] { return browser_.Sees("ZiveraOS VNC on board"); }));

  test::BusMonitor monitor;
  // The monitor starts only after the publisher's service is visible, and it watches only
  // EntryGroup method calls.
  ASSERT_TRUE(monitor.Start(
      bus_address(),
      {"type='method_call',interface='org.freedesktop.Avahi.EntryGroup'"},
      &error))
      << error;
  logging::ScopedLogCapture capture;
  EXPECT_FALSE(AnnounceRfbService(bus_, kPort, "zivera"));
  EXPECT_TRUE(
      capture.Contains(logging::LOGGING_WARNING,
                       "avahi AddService failed for ZiveraOS VNC on board"));
  EXPECT_TRUE(
      capture.ContainsSubstring("org.freedesktop.Avahi.CollisionError"));
  std::string added, freed;
  ASSERT_TRUE(monitor.WaitForMethodCall("org.freedesktop.Avahi.EntryGroup",
                                        "AddService", &added));
  ASSERT_TRUE(monitor.WaitForMethodCall("org.freedesktop.Avahi.EntryGroup",
                                        "Free", &freed));
  // The Free has to match what the monitor reported for AddService, so the group that was refused
  // is the one freed.
  EXPECT_EQ(freed, added);
}

TEST_F(MdnsTest, SurvivesAvahiRestart) {
  ZIVERA_RUN_IN_NETWORK_NAMESPACE();
  ASSERT_NO_FATAL_FAILURE(StartAvahi());
  std::unique_ptr<MdnsAnnouncement> announcement =
      AnnounceRfbService(bus_, kPort, "zivera");
  ASSERT_TRUE(announcement);

  // With avahi stopped, the Free gets no useful reply, yet the withdrawal still completes and is
  // logged because that reply is not checked.
  avahi_.Stop();
  logging::ScopedLogCapture capture;
  WithdrawRfbService(announcement.get());
  EXPECT_TRUE(capture.Contains(logging::LOGGING_INFO,
                               "mDNS: withdrew _rfb._tcp service"));
  // Already withdrawn, so destroying it sends nothing.
  announcement.reset();

  ASSERT_NO_FATAL_FAILURE(StartAvahi());
  // The new daemon accepts a new group and the same name again.
  announcement = AnnounceRfbService(bus_, kPort, "zivera");
  ASSERT_TRUE(announcement);
  EXPECT_TRUE(
      test::RunUntil([&] { return browser_.Sees("ZiveraOS VNC on board"); }));
}

// A second host on lan0 holds the name already: it is in a namespace of
// its own, joined to the bridge by a veth pair, with its own bus and
// avahi-daemon.
TEST_F(MdnsTest, AnnouncesAgainWhenTheNameIsTakenOnTheNetwork) {
  ZIVERA_RUN_IN_NETWORK_NAMESPACE();
  std::string error;

  // A sleeping child holds a new network namespace; "ready" shows that the namespace exists before
  // the link is set up.
  test::ChildProcess peer_namespace;
  ASSERT_TRUE(peer_namespace.Start({"/usr/bin/unshare", "-n", "--", "/bin/sh",
                                    "-c", "echo ready && exec sleep 1000"},
                                   {}, &error))
      << error;
  ASSERT_TRUE(peer_namespace.WaitFor("ready", base::Seconds(30)));
  const std::string peer = std::to_string(peer_namespace.pid());
  test::ChildProcess link;
  ASSERT_TRUE(
      link.Start({"/bin/sh", "-c",
                  "set -e\n"
                  "ip link add veth-peer type veth peer name lan0 netns $0\n"
                  "ip link set veth-peer master lan0 up\n"
                  "nsenter -t $0 -n ip addr add 192.168.77.3/24 dev lan0\n"
                  "nsenter -t $0 -n ip link set lan0 up\n"
                  "nsenter -t $0 -n ip link set lo up\n",
                  peer},
                 {}, &error))
      << error;
  ASSERT_EQ(link.WaitForExit(base::Seconds(30)), 0) << link.Transcript();

  test::ScopedDBusDaemon peer_bus_daemon(
      test::ScopedDBusDaemon::Role::kOtherBus);
  ASSERT_TRUE(peer_bus_daemon.Start(&error)) << error;
  test::ScopedAvahiDaemon peer_avahi;
  test::ScopedAvahiDaemon::Options peer_options;
  peer_options.bus_address = peer_bus_daemon.address();
  peer_options.host_name = "peer";
  // The peer's avahi-daemon runs in the peer namespace, under host name "peer" and on its own bus.
  peer_options.network_namespace_of = peer_namespace.pid();
  ASSERT_TRUE(peer_avahi.Start(peer_options, &error)) << error;
  ASSERT_NO_FATAL_FAILURE(StartAvahi());

  scoped_refptr<dbus::Bus> peer_bus = ConnectTo(peer_bus_daemon.address());
  ASSERT_TRUE(peer_bus);
  // This process makes the peer's announcement too, so it is also named after this process's host
  // name "board", though its daemon runs as "peer".
  std::unique_ptr<MdnsAnnouncement> first =
      AnnounceRfbService(peer_bus, kPort, "zivera");
  ASSERT_TRUE(first);
  // The browser on this namespace's avahi-daemon sees the peer's service across the veth link.
  ASSERT_TRUE(
      test::RunUntil([&] { return browser_.Sees("ZiveraOS VNC on board"); }));

  logging::ScopedLogCapture capture;
  // This AddService and Commit succeed; the clash is found on the network afterwards, arrives as a
  // collision StateChanged, and is handled by announcing under Avahi's proposal.
  std::unique_ptr<MdnsAnnouncement> second =
      AnnounceRfbService(bus_, kPort, "zivera");
  ASSERT_TRUE(second);
  const std::string renamed = "ZiveraOS VNC on board #2";
  EXPECT_TRUE(test::RunUntil([&] { return browser_.Sees(renamed); }));
  EXPECT_EQ(second->name(), renamed);
  EXPECT_TRUE(
      capture.Contains(logging::LOGGING_WARNING,
                       "mDNS: service name ZiveraOS VNC on board is taken on "
                       "the network; announcing as " +
                           renamed));
  // The peer keeps the original name.
  EXPECT_EQ(first->name(), "ZiveraOS VNC on board");

  // Both announcements go before the peer bus shuts down, since their destructors still send Free
  // over their buses.
  second.reset();
  first.reset();
  peer_bus->ShutdownAndBlock();
}

}  // namespace
}  // namespace zivera::vnc::net
