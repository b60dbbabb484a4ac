// Copyright 2026 The ZiveraOS Authors

#include "net/vencrypt_session.h"

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/run_loop.h"
#include "base/task/single_thread_task_executor.h"
#include "base/task/single_thread_task_runner.h"
#include "net/password.h"
#include "net/tcp_listener.h"
#include "net/testing/front_end_test_harness.h"
#include "net/testing/vnc_test_client.h"
#include "net/tls.h"
#include "testing/network_namespace.h"
#include "testing/run_until.h"
#include "testing/test_certificate.h"

namespace zivera::vnc::net {
namespace {

using Close = VncTestClient::Close;

// Both the listener and every client in these tests use this port.
constexpr uint16_t kPort = 5900;
constexpr char kPassword[] = "correct horse";
constexpr char kVncPassword[] = "vncpass";
constexpr base::TimeDelta kLogWait = base::Seconds(60);

// Hashed once and kept for the whole test binary; an empty string stands for a failed hash, which
// StartFrontEnd asserts against before any session is made.
const std::string& PasswordHash() {
  static const std::string hash = HashPassword(kPassword).value_or("");
  return hash;
}

std::string Text(const std::optional<std::vector<uint8_t>>& bytes) {
  return bytes ? std::string(bytes->begin(), bytes->end()) : "<none>";
}

// One value for each handshake Authenticate knows how to drive; the three VeNCrypt flows differ
// only in sub-type, TLS and whether credentials follow.
enum class Flow { kNone, kLoopbackPlain, kTlsPlain, kTlsNone, kVncAuth };

// Runs a well-behaved client through the handshake `flow` describes.
void Authenticate(VncTestClient& client,
                  Flow flow,
                  const std::vector<uint8_t>& expected_types) {
  // The server always sends its version first; the client answers with the same version before the
  // security list arrives.
  ASSERT_TRUE(client.ExchangeVersions());
  std::vector<uint8_t> types;
  ASSERT_TRUE(client.ReadSecurityTypes(&types));
  // The offered list is checked exactly, order included, so a path that offers an extra or missing
  // type fails here.
  EXPECT_EQ(types, expected_types);
  switch (flow) {
    case Flow::kNone:
      ASSERT_TRUE(client.WriteU8(kSecurityTypeNone));
      break;
    case Flow::kVncAuth: {
      ASSERT_TRUE(client.WriteU8(kSecurityTypeVncAuth));
      auto challenge = client.Read(kVncAuthChallengeSize);
      ASSERT_TRUE(challenge);
      // The response is computed from the challenge the server just sent, so it only matches if
      // the session checks against kVncPassword.
      const auto response = VncAuthResponse(
          kVncPassword, std::span<const uint8_t, kVncAuthChallengeSize>(
                            challenge->data(), challenge->size()));
      ASSERT_TRUE(
          client.Write(std::vector<uint8_t>(response.begin(), response.end())));
      break;
    }
    case Flow::kLoopbackPlain:
    case Flow::kTlsPlain:
    case Flow::kTlsNone: {
      ASSERT_TRUE(client.WriteU8(kSecurityTypeVencrypt));
      // kLoopbackPlain picks kVencryptPlain, kTlsPlain picks kVencryptX509Plain and kTlsNone picks
      // kVencryptX509None; the server's own proposal must equal the one the flow expects.
      const uint32_t subtype = flow == Flow::kLoopbackPlain ? kVencryptPlain
                               : flow == Flow::kTlsPlain    ? kVencryptX509Plain
                                                            : kVencryptX509None;
      EXPECT_EQ(client.NegotiateVencrypt(), subtype);
      ASSERT_TRUE(client.WriteU32(subtype));
      // Only the X509 sub-types get the one-byte acceptance followed by a TLS handshake; loopback
      // Plain stays on the bare TCP stream.
      if (flow != Flow::kLoopbackPlain) {
        ASSERT_EQ(client.ReadU8(), 1);
        ASSERT_TRUE(client.StartTls());
      }
      // X509None sends no credentials: TLS alone admits the client.
      if (flow != Flow::kTlsNone) {
        ASSERT_TRUE(client.SendPlainCredentials("viewer", kPassword));
      }
      break;
    }
  }
  // A security result of 0 means accepted, and every flow ends with it before the relay starts.
  EXPECT_EQ(client.ReadU32(), 0u);
}

// Writes `bytes` from another thread while the caller reads.
class BackgroundWriter {
 public:
  // bytes_ and ok_ are declared before thread_, so both are initialized before the thread starts
  // and reads them. Join must run before destruction, since destroying a joinable std::thread
  // terminates the process.
  BackgroundWriter(std::function<bool(std::string_view)> write,
                   std::string bytes)
      : bytes_(std::move(bytes)),
        thread_([this, write] { ok_ = write(bytes_); }) {}
  bool Join() {
    thread_.join();
    return ok_;
  }

 private:
  const std::string bytes_;
  bool ok_ = false;
  std::thread thread_;
};

// Deterministic bytes whose order matters: seed 'd' gives 'd' at index 0 and 'd'+31 at index 1.
// The i/251 term shifts the values by 1 or 2 between indexes 256 apart, so a chunk dropped or
// repeated at a 256-byte offset still changes the text.
std::string Pattern(size_t size, char seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<char>(seed + i * 31 + i / 251);
  }
  return bytes;
}

// Waits until the other end of the Unix socket `fd` has read everything
// written to it; false after a safety bound.
bool WaitUntilPeerHasRead(int fd) {
  // kLogWait doubles as the safety bound here, so a stuck relay fails the test after 60 seconds
  // rather than hanging it.
  const base::TimeTicks deadline = base::TimeTicks::Now() + kLogWait;
  for (;;) {
    int unread = 0;
    // SIOCOUTQ on a Unix stream socket gives the bytes written but not yet taken by the other end;
    // a failing ioctl counts as not read.
    if (ioctl(fd, SIOCOUTQ, &unread) != 0) {
      return false;
    }
    if (unread == 0) {
      return true;
    }
    if (base::TimeTicks::Now() > deadline) {
      return false;
    }
    // Yields instead of sleeping, so the check returns soon after the relay drains the socket.
    std::this_thread::yield();
  }
}

// Both directions of an authenticated connection, then the RFB server's end
// closing it: a TLS client must see close_notify before the end.
void CheckRelay(VncTestClient& client,
                FrontEndTestHarness& harness,
                const std::string& expected_peer) {
  // The session hands over its end of the socket pair only after the client's security result, so
  // this blocks until then.
  auto server = harness.WaitForAuthenticated();
  ASSERT_TRUE(server);
  EXPECT_EQ(server->peer, expected_peer);
  // The raw descriptor stays owned by server->fd, which is reset at the end to close the RFB side.
  const int fd = server->fd.get();

  // libvncserver's own version message goes first and must never reach the
  // client, however it is split: each piece is read by the relay before the
  // next is written.
  for (std::string_view piece : {"RFB 0", "03.0", "08\nServer", "Init"}) {
    ASSERT_TRUE(WriteToFd(fd, piece));
    ASSERT_TRUE(WaitUntilPeerHasRead(fd)) << "the relay did not read " << piece;
  }
  EXPECT_EQ(Text(client.Read(10)), "ServerInit");
  ASSERT_TRUE(client.Write("ClientInit"));
  EXPECT_EQ(ReadFromFd(fd, 10).value_or(""), "ClientInit");

  // More than the relay buffers hold, each way.
  const std::string down = Pattern(1 << 20, 'd');
  // The server side writes from a thread because a single blocking write of 1 MiB would fill the
  // socket buffers before anyone read.
  BackgroundWriter server_writer(
      [fd](std::string_view b) { return WriteToFd(fd, b); }, down);
  // EXPECT_TRUE on the comparison keeps a failure from printing a megabyte of text.
  EXPECT_TRUE(Text(client.Read(down.size())) == down);
  EXPECT_TRUE(server_writer.Join());
  const std::string up = Pattern(300000, 'u');
  BackgroundWriter client_writer(
      [&client](std::string_view b) { return client.Write(b); }, up);
  EXPECT_TRUE(ReadFromFd(fd, up.size()) == up);
  EXPECT_TRUE(client_writer.Join());

  // Closing the RFB end is what ends the relay here; the expected close depends on whether the
  // client negotiated TLS.
  server->fd.reset();
  EXPECT_EQ(CloseName(client.WaitForClose()),
            CloseName(client.tls() ? Close::kCleanTls : Close::kCleanTcp));
}

class VencryptSessionTest : public testing::Test {
 protected:
  // Call after entering the network namespace.
  void StartFrontEnd() {
    // All fixtures share one certificate; an empty one means it could not be made.
    const test::TestCertificate& pair = test::SharedTestCertificate();
    ASSERT_FALSE(pair.cert.empty());
    ssl_ctx_ = MakeServerSSLContext(pair.cert, pair.key);
    ASSERT_TRUE(ssl_ctx_);
    ASSERT_FALSE(PasswordHash().empty());
    // TearDown resets in the reverse of this order: the listener first, because its accept
    // callback holds the harness through base::Unretained and must not run once the harness is
    // gone, then the executor last.
    executor_ = std::make_unique<base::SingleThreadTaskExecutor>();
    harness_ = std::make_unique<FrontEndTestHarness>(ssl_ctx_.get());
    listener_ = std::make_unique<TcpListener>();
    in_addr lan = {};
    // inet_pton returns 1 only for a valid address string.
    ASSERT_EQ(inet_pton(AF_INET, test::kLanAddress, &lan), 1);
    ASSERT_TRUE(listener_->Start(
        lan.s_addr, kPort,
        base::BindRepeating(&FrontEndTestHarness::OnAccept,
                            base::Unretained(harness_.get()))));
  }

  void TearDown() override {
    listener_.reset();
    harness_.reset();
    executor_.reset();
  }

  // Runs `body` on a client thread while the task loop serves the front end.
  void RunClient(std::function<void()> body) {
    // The test thread runs the task loop that serves the front end while the client runs on its
    // own thread; a blocking client on the loop thread would stall the server it talks to.
    base::RunLoop loop;
    auto runner = base::SingleThreadTaskRunner::GetCurrentDefault();
    std::thread client([&] {
      // An ASSERT failing inside body returns from it early, yet the quit task below is still
      // posted, so the loop never waits forever on a failed client.
      body();
      runner->PostTask(FROM_HERE, loop.QuitClosure());
    });
    loop.Run();
    client.join();
  }

  // Runs `task` on the task loop from the client thread and waits for it.
  void RunOnLoop(std::function<void()> task) {
    std::mutex lock;
    std::condition_variable done_changed;
    bool done = false;
    // Posted from the client thread; calling this on the loop thread itself would deadlock, since
    // the wait below blocks the only thread that could run the task.
    executor_->task_runner()->PostTask(FROM_HERE, base::BindOnce([&] {
                                         task();
                                         std::lock_guard<std::mutex> hold(lock);
                                         done = true;
                                         done_changed.notify_all();
                                       }));
    // The locals captured by reference stay valid because this function does not return until the
    // task has set done.
    std::unique_lock<std::mutex> hold(lock);
    done_changed.wait(hold, [&] { return done; });
  }

  void SetPasswords(bool password, bool vnc_auth) {
    RunOnLoop([&] {
      // Each password is passed as an empty string when it is turned off.
      harness_->front_end().SetPasswords(password ? PasswordHash() : "",
                                         vnc_auth ? kVncPassword : "");
    });
  }

  void SetHandshakeTimeout(base::TimeDelta timeout) {
    // Like SetPasswords, the change is made on the loop thread, where the front end lives.
    RunOnLoop([&] { harness_->front_end().set_handshake_timeout(timeout); });
  }

  // A client that gets in and is relayed; proves the front end still serves.
  void GoodRemoteClient(bool password, bool vnc_auth) {
    auto client = VncTestClient::Connect("::1", kPort);
    ASSERT_TRUE(client);
    // VncAuth joins the offered list after VeNCrypt only when its password is on.
    std::vector<uint8_t> types = {kSecurityTypeVencrypt};
    if (vnc_auth) {
      types.push_back(kSecurityTypeVncAuth);
    }
    // With a password the client must use X509Plain; without one, X509None.
    Authenticate(*client, password ? Flow::kTlsPlain : Flow::kTlsNone, types);
    CheckRelay(*client, *harness_, "::1");
  }

  ScopedSslCtx ssl_ctx_;
  std::unique_ptr<base::SingleThreadTaskExecutor> executor_;
  std::unique_ptr<FrontEndTestHarness> harness_;
  std::unique_ptr<TcpListener> listener_;
};

// One client path: where it connects from, which passwords are set, what it must be offered and
// the log lines that prove the server took that path.
struct PathCase {
  const char* name;
  const char* address;
  bool password;
  bool vnc_auth;
  Flow flow;
  std::vector<uint8_t> types;
  std::vector<std::string> logs;
};

TEST_F(VencryptSessionTest, EverySecurityPathAuthenticatesAndRelays) {
  ZIVERA_RUN_IN_NETWORK_NAMESPACE();
  StartFrontEnd();
  // Kept in a named string so the c_str() pointers stored in cases stay valid for the whole loop.
  const std::string lan = test::kLanAddress;
  const std::vector<PathCase> cases = {
      {"loopback without password: None",
       "127.0.0.1",
       false,
       false,
       Flow::kNone,
       {kSecurityTypeNone},
       {"loopback: SecTypeNone (no password) accepted for 127.0.0.1"}},
      {"loopback with password: VeNCrypt Plain without TLS",
       "127.0.0.1",
       true,
       false,
       Flow::kLoopbackPlain,
       {kSecurityTypeVencrypt},
       {"VeNCrypt Plain (loopback): auth OK for 127.0.0.1"}},
      {"loopback with VncAuth on still offers Plain first",
       "127.0.0.1",
       true,
       true,
       Flow::kLoopbackPlain,
       {kSecurityTypeVencrypt, kSecurityTypeVncAuth},
       {"VeNCrypt Plain (loopback): auth OK for 127.0.0.1"}},
      {"IPv6 loopback is remote: X509Plain",
       "::1",
       true,
       false,
       Flow::kTlsPlain,
       {kSecurityTypeVencrypt},
       {"VeNCrypt Plain: auth OK for ::1",
        "VeNCrypt: TLS handshake complete with ::1"}},
      {"LAN without password: X509None",
       lan.c_str(),
       false,
       false,
       Flow::kTlsNone,
       {kSecurityTypeVencrypt},
       {"VeNCrypt: TLS handshake complete with " + lan}},
      {"LAN with password: X509Plain",
       lan.c_str(),
       true,
       false,
       Flow::kTlsPlain,
       {kSecurityTypeVencrypt},
       {"VeNCrypt Plain: auth OK for " + lan,
        "VeNCrypt: TLS handshake complete with " + lan}},
      {"VncAuth when its password is set",
       "::1",
       true,
       true,
       Flow::kVncAuth,
       {kSecurityTypeVencrypt, kSecurityTypeVncAuth},
       {"VncAuth: auth OK for ::1 (insecure mode; RFB traffic is PLAINTEXT)"}},
  };
  // Finished sessions are counted across cases, so each case waits for one more than the case
  // before it.
  size_t sessions = 0;
  for (const PathCase& path : cases) {
    SCOPED_TRACE(path.name);
    // A fresh capture per case, so a log line from an earlier case cannot satisfy a later one.
    logging::ScopedLogCapture capture;
    RunClient([&] {
      SetPasswords(path.password, path.vnc_auth);
      auto client = VncTestClient::Connect(path.address, kPort);
      ASSERT_TRUE(client);
      Authenticate(*client, path.flow, path.types);
      CheckRelay(*client, *harness_, path.address);
    });
    EXPECT_TRUE(harness_->WaitForFinished(++sessions));
    for (const std::string& line : path.logs) {
      EXPECT_TRUE(capture.Contains(line)) << line;
    }
    // Waited for, up to kLogWait, rather than checked at once.
    EXPECT_TRUE(capture.WaitFor(
        std::string("VeNCrypt: relay ended for ") + path.address, kLogWait));
  }
}

struct BadInputCase {
  const char* name;
  const char* address;
  bool password;
  bool vnc_auth;
  // The handshake time-out set for this case's client only; the good client that follows runs with
  // the normal one.
  base::TimeDelta timeout;
  // The client's part; checks every byte the server sends and the end.
  std::function<void(VncTestClient&, FrontEndTestHarness&)> script;
  // Empty when the refusal is silent.
  std::string log;
};

// Reads the version and the security list, then picks `type`.
void PickSecurity(VncTestClient& client, uint8_t type) {
  ASSERT_TRUE(client.ExchangeVersions());
  std::vector<uint8_t> types;
  ASSERT_TRUE(client.ReadSecurityTypes(&types));
  ASSERT_TRUE(client.WriteU8(type));
}

// Up to the TLS handshake of sub-type `subtype`, exclusive.
void UpToTls(VncTestClient& client, uint32_t subtype) {
  PickSecurity(client, kSecurityTypeVencrypt);
  ASSERT_TRUE(client.NegotiateVencrypt());
  ASSERT_TRUE(client.WriteU32(subtype));
  ASSERT_EQ(client.ReadU8(), 1);
}

void ExpectClose(VncTestClient& client, Close expected) {
  EXPECT_EQ(CloseName(client.WaitForClose()), CloseName(expected));
}

void ExpectPasswordIncorrect(VncTestClient& client) {
  EXPECT_EQ(client.ReadU32(), 1u);
  EXPECT_EQ(client.ReadU32(), 18u);
  EXPECT_EQ(Text(client.Read(18)), "Password incorrect");
}

TEST_F(VencryptSessionTest, BadInputIsRefusedAndTheNextClientServed) {
  ZIVERA_RUN_IN_NETWORK_NAMESPACE();
  StartFrontEnd();
  const base::TimeDelta normal =
      base::Seconds(VencryptSession::kHandshakeTimeoutSeconds);
  // The explicit length of 16 (5 escaped bytes plus "garbagebyte") is needed because the literal
  // holds a zero byte, at which a plain C string would end.
  const std::string tls_garbage(
      "\x16\x03\x01\x00\x0b"
      "garbagebyte",
      16);
  const std::vector<BadInputCase> cases = {
      {"unexpected security type", "::1", true, false, normal,
       [](VncTestClient& c, FrontEndTestHarness&) {
         // None is not offered to a remote client with a password, so the session closes the TCP
         // connection without a result.
         PickSecurity(c, kSecurityTypeNone);
         ExpectClose(c, Close::kCleanTcp);
       },
       "VeNCrypt: client picked unexpected security 1"},
      {"loopback without password refuses all but None", "127.0.0.1", false,
       false, normal,
       [](VncTestClient& c, FrontEndTestHarness&) {
         // With no password on loopback only None is offered; picking VeNCrypt (19 in the log) is
         // refused.
         PickSecurity(c, kSecurityTypeVencrypt);
         ExpectClose(c, Close::kCleanTcp);
       },
       "loopback: client picked unexpected security 19"},
      {"VeNCrypt version 0.1", "::1", true, false, normal,
       [](VncTestClient& c, FrontEndTestHarness&) {
         PickSecurity(c, kSecurityTypeVencrypt);
         // The server proposes its VeNCrypt version as two bytes; the client answers 0.1, and the
         // nonzero reply byte refuses it before the close.
         EXPECT_EQ(Text(c.Read(2)), std::string("\0\2", 2));
         ASSERT_TRUE(c.Write(std::vector<uint8_t>{0, 1}));
         EXPECT_EQ(c.ReadU8(), 1);
         ExpectClose(c, Close::kCleanTcp);
       },
       "VeNCrypt: client requested version 0.1 not supported"},
      {"X509None while a password is set", "::1", true, false, normal,
       [](VncTestClient& c, FrontEndTestHarness&) {
         PickSecurity(c, kSecurityTypeVencrypt);
         EXPECT_EQ(c.NegotiateVencrypt(), kVencryptX509Plain);
         ASSERT_TRUE(c.WriteU32(kVencryptX509None));
         // A zero acknowledgement byte refuses the sub-type; X509None is not allowed while a
         // password is required.
         EXPECT_EQ(c.ReadU8(), 0);
         ExpectClose(c, Close::kCleanTcp);
       },
       "VeNCrypt: client picked unsupported sub-type 260 "
       "(password_required=1)"},
      {"TLS sub-type on loopback", "127.0.0.1", true, false, normal,
       [](VncTestClient& c, FrontEndTestHarness&) {
         PickSecurity(c, kSecurityTypeVencrypt);
         EXPECT_EQ(c.NegotiateVencrypt(), kVencryptPlain);
         ASSERT_TRUE(c.WriteU32(kVencryptX509Plain));
         // Loopback offers only Plain without TLS, so an X509 sub-type is refused the same way.
         EXPECT_EQ(c.ReadU8(), 0);
         ExpectClose(c, Close::kCleanTcp);
       },
       "VeNCrypt: client picked unsupported sub-type 262 "
       "(password_required=1)"},
      {"TLS 1.0 only client", "::1", true, false, normal,
       [](VncTestClient& c, FrontEndTestHarness&) {
         UpToTls(c, kVencryptX509Plain);
         // The server's TLS context refuses a client limited to TLS 1.0; since no TLS session was
         // set up, the end is a plain TCP close with no close_notify.
         EXPECT_FALSE(c.StartTls({TLS1_VERSION, TLS1_VERSION}));
         ExpectClose(c, Close::kCleanTcp);
       },
       "VeNCrypt: SSL_accept failed err=1"},
      {"TLS 1.1 only client", "::1", true, false, normal,
       [](VncTestClient& c, FrontEndTestHarness&) {
         UpToTls(c, kVencryptX509Plain);
         EXPECT_FALSE(c.StartTls({TLS1_1_VERSION, TLS1_1_VERSION}));
         ExpectClose(c, Close::kCleanTcp);
       },
       "VeNCrypt: SSL_accept failed err=1"},
      {"garbage instead of a ClientHello", "::1", true, false, normal,
       [&tls_garbage](VncTestClient& c, FrontEndTestHarness&) {
         UpToTls(c, kVencryptX509Plain);
         // Not a TLS handshake at all; the client only checks that the connection reaches its end,
         // whatever bytes come before it.
         ASSERT_TRUE(c.Write(tls_garbage));
         EXPECT_TRUE(c.ReadsToEnd());
       },
       "VeNCrypt: SSL_accept failed err=1"},
      {"plain text instead of a ClientHello", "::1", true, false, normal,
       [](VncTestClient& c, FrontEndTestHarness&) {
         UpToTls(c, kVencryptX509Plain);
         ASSERT_TRUE(c.Write("GET /"));
         EXPECT_TRUE(c.ReadsToEnd());
       },
       "VeNCrypt: SSL_accept failed err=1"},
      {"wrong password over TLS", "::1", true, false, normal,
       [](VncTestClient& c, FrontEndTestHarness&) {
         UpToTls(c, kVencryptX509Plain);
         ASSERT_TRUE(c.StartTls());
         ASSERT_TRUE(c.SendPlainCredentials("viewer", "wrong"));
         // A refusal carries result 1, then an 18-byte length and the reason text.
         ExpectPasswordIncorrect(c);
         ExpectClose(c, Close::kCleanTls);
       },
       "VeNCrypt Plain: auth failed for ::1"},
      {"any password while none is set", "::1", false, false, normal,
       [](VncTestClient& c, FrontEndTestHarness&) {
         UpToTls(c, kVencryptX509Plain);
         ASSERT_TRUE(c.StartTls());
         // With no password set, X509Plain still runs to the credential check, and even the right
         // password is refused.
         ASSERT_TRUE(c.SendPlainCredentials("viewer", kPassword));
         ExpectPasswordIncorrect(c);
         ExpectClose(c, Close::kCleanTls);
       },
       "VeNCrypt Plain: auth failed for ::1"},
      {"wrong password on loopback", "127.0.0.1", true, false, normal,
       [](VncTestClient& c, FrontEndTestHarness&) {
         PickSecurity(c, kSecurityTypeVencrypt);
         ASSERT_EQ(c.NegotiateVencrypt(), kVencryptPlain);
         ASSERT_TRUE(c.WriteU32(kVencryptPlain));
         // An empty user name is accepted on the wire; only the password decides.
         ASSERT_TRUE(c.SendPlainCredentials("", "wrong"));
         ExpectPasswordIncorrect(c);
         ExpectClose(c, Close::kCleanTcp);
       },
       "VeNCrypt Plain (loopback): auth failed for 127.0.0.1"},
      {"wrong VncAuth response", "::1", true, true, normal,
       [](VncTestClient& c, FrontEndTestHarness&) {
         PickSecurity(c, kSecurityTypeVncAuth);
         ASSERT_TRUE(c.Read(kVncAuthChallengeSize));
         ASSERT_TRUE(c.Write(std::vector<uint8_t>(kVncAuthChallengeSize, 0)));
         EXPECT_EQ(c.ReadU32(), 1u);
         ExpectClose(c, Close::kCleanTcp);
       },
       "VncAuth: bad password for ::1"},
      {"user name of 4096 bytes is read", "::1", true, false, normal,
       [](VncTestClient& c, FrontEndTestHarness& harness) {
         // 4096 bytes is the largest user name accepted; the session then goes on to hand over its
         // server end.
         UpToTls(c, kVencryptX509Plain);
         ASSERT_TRUE(c.StartTls());
         ASSERT_TRUE(c.SendPlainCredentials(std::string(4096, 'u'), kPassword));
         EXPECT_EQ(c.ReadU32(), 0u);
         auto server = harness.WaitForAuthenticated();
         ASSERT_TRUE(server);
         // Closing the server end ends the relay, which must finish with close_notify.
         server->fd.reset();
         ExpectClose(c, Close::kCleanTls);
       },
       "VeNCrypt Plain: auth OK for ::1"},
      {"user name of 4097 bytes", "::1", true, false, normal,
       [](VncTestClient& c, FrontEndTestHarness&) {
         UpToTls(c, kVencryptX509Plain);
         ASSERT_TRUE(c.StartTls());
         // Only the two lengths are sent, with no name or password after them: the session refuses
         // at the lengths alone, inside TLS.
         ASSERT_TRUE(c.WriteU32(4097));
         ASSERT_TRUE(c.WriteU32(2));
         ExpectClose(c, Close::kCleanTls);
       },
       "VeNCrypt Plain: oversized username/password lengths 4097/2"},
      {"password of 4097 bytes on loopback", "127.0.0.1", true, false, normal,
       [](VncTestClient& c, FrontEndTestHarness&) {
         PickSecurity(c, kSecurityTypeVencrypt);
         ASSERT_EQ(c.NegotiateVencrypt(), kVencryptPlain);
         ASSERT_TRUE(c.WriteU32(kVencryptPlain));
         ASSERT_TRUE(c.WriteU32(4));
         // The same limit holds for the password, and on the loopback path without TLS.
         ASSERT_TRUE(c.WriteU32(4097));
         ExpectClose(c, Close::kCleanTcp);
       },
       "VeNCrypt Plain (loopback): oversized credentials 4/4097"},
      {"client hangs up mid-way", "::1", true, false, normal,
       [](VncTestClient& c, FrontEndTestHarness&) {
         PickSecurity(c, kSecurityTypeVencrypt);
         // A half-close mid-handshake ends the session without any logged refusal, hence the empty
         // log.
         c.CloseWrite();
         EXPECT_TRUE(c.ReadsToEnd());
       },
       ""},
      {"client stops mid-way inside TLS", "::1", true, false, base::Seconds(5),
       [](VncTestClient& c, FrontEndTestHarness&) {
         UpToTls(c, kVencryptX509Plain);
         ASSERT_TRUE(c.StartTls());
         ExpectClose(c, Close::kCleanTls);
       },
       "VeNCrypt: SSL_read: Connection timed out"},
      {"silent client", "::1", true, false, base::Seconds(1),
       [](VncTestClient& c, FrontEndTestHarness&) {
         // The client reads the server's version and never answers, so the first read times out
         // after 1 second.
         EXPECT_EQ(Text(c.Read(12)), "RFB 003.008\n");
         ExpectClose(c, Close::kCleanTcp);
       },
       "ReadAllFromFd: Connection timed out"},
  };

  size_t sessions = 0;
  for (const BadInputCase& bad : cases) {
    SCOPED_TRACE(bad.name);
    logging::ScopedLogCapture capture;
    RunClient([&] {
      SetPasswords(bad.password, bad.vnc_auth);
      SetHandshakeTimeout(bad.timeout);
      auto client = VncTestClient::Connect(bad.address, kPort);
      ASSERT_TRUE(client);
      // The script receives the harness so a case that authenticates can take and close the server
      // end itself.
      bad.script(*client, *harness_);
    });
    EXPECT_TRUE(harness_->WaitForFinished(++sessions));
    if (!bad.log.empty()) {
      EXPECT_TRUE(capture.Contains(bad.log)) << bad.log;
    }

    // After every bad client a good one with the same passwords must still get in, which counts as
    // a second finished session.
    RunClient([&] {
      SetHandshakeTimeout(normal);
      GoodRemoteClient(bad.password, bad.vnc_auth);
    });
    EXPECT_TRUE(harness_->WaitForFinished(++sessions));
  }
  // Every session, refused or relayed, has been destroyed by the end.
  EXPECT_EQ(harness_->front_end().live_sessions(), 0u);
}

TEST_F(VencryptSessionTest, SilentFloodDoesNotHoldUpAGoodClient) {
  ZIVERA_RUN_IN_NETWORK_NAMESPACE();
  StartFrontEnd();
  // Each silent client holds a session waiting in its handshake; the good client must be served
  // regardless.
  constexpr size_t kSilent = 64;
  std::vector<std::unique_ptr<VncTestClient>> silent;
  logging::ScopedLogCapture capture;
  RunClient([&] {
    SetPasswords(true, false);
    for (size_t i = 0; i < kSilent; ++i) {
      auto client =
          VncTestClient::Connect(i % 2 ? "::1" : test::kLanAddress, kPort);
      ASSERT_TRUE(client);
      silent.push_back(std::move(client));
    }
    GoodRemoteClient(true, false);
  });
  EXPECT_TRUE(capture.Contains("VeNCrypt Plain: auth OK for ::1"));
  // Every silent connection plus the good one was accepted.
  EXPECT_EQ(harness_->accepted(), kSilent + 1);
  // Each accepted connection is either still live or has finished.
  EXPECT_EQ(harness_->front_end().live_sessions() + harness_->finished(),
            kSilent + 1);
  // Destroying them all ends every worker, mid-handshake.
  harness_->front_end().CloseAll();
  for (auto& client : silent) {
    // Each destroyed session has closed its client, so every silent client sees the end.
    EXPECT_TRUE(client->ReadsToEnd());
  }
}

TEST_F(VencryptSessionTest, HandshakeHasAWholeDeadlineNotJustPerRead) {
  ZIVERA_RUN_IN_NETWORK_NAMESPACE();
  StartFrontEnd();
  logging::ScopedLogCapture capture;
  size_t sent = 0;
  RunClient([&] {
    // Twelve bytes at about 250 ms each take about 3 seconds, past the 2-second handshake
    // deadline, while no single wait comes near 2 seconds.
    SetHandshakeTimeout(base::Seconds(2));
    auto client = VncTestClient::Connect("::1", kPort);
    ASSERT_TRUE(client);
    ASSERT_EQ(Text(client->Read(12)), "RFB 003.008\n");
    // One byte every 250 ms: each read is far inside its time-out, yet the
    // whole version takes longer than the handshake may.
    const std::string version = "RFB 003.008\n";
    for (; sent < version.size(); ++sent) {
      pollfd closed = {client->fd(), POLLIN, 0};
      // Readable means the server has closed the connection, so the client stops sending there.
      if (poll(&closed, 1, 250) > 0) {
        break;
      }
      ASSERT_TRUE(client->Write(version.substr(sent, 1)));
    }
    EXPECT_TRUE(client->ReadsToEnd());
  });
  EXPECT_TRUE(harness_->WaitForFinished(1));
  // The session gave up before the twelfth byte, proving the whole-handshake deadline and not a
  // per-read one ended it.
  EXPECT_LT(sent, 12u);
  EXPECT_TRUE(capture.Contains("ReadAllFromFd: Connection timed out"));
}

TEST_F(VencryptSessionTest, DestroyingASessionMidRelayEndsItCleanly) {
  ZIVERA_RUN_IN_NETWORK_NAMESPACE();
  StartFrontEnd();
  logging::ScopedLogCapture capture;
  RunClient([&] {
    SetPasswords(false, false);
    auto client = VncTestClient::Connect("::1", kPort);
    ASSERT_TRUE(client);
    Authenticate(*client, Flow::kTlsNone, {kSecurityTypeVencrypt});
    auto server = harness_->WaitForAuthenticated();
    ASSERT_TRUE(server);
    // Version and ServerInit arrive in one write; the relay drops the first 12 bytes and passes
    // the other 10.
    ASSERT_TRUE(WriteToFd(server->fd.get(), "RFB 003.008\nServerInit"));
    EXPECT_EQ(Text(client->Read(10)), "ServerInit");
    const std::string up = Pattern(20000, 'x');
    // 20000 bytes were sent and received, so the relay is running both ways when the sessions are
    // destroyed.
    ASSERT_TRUE(client->Write(up));
    EXPECT_TRUE(ReadFromFd(server->fd.get(), up.size()) == up);
    // The RFB server stops while the relay is running.
    RunOnLoop([&] { harness_->front_end().CloseAll(); });
    EXPECT_EQ(harness_->front_end().live_sessions(), 0u);
    // The destroyed session still sent its close_notify before closing.
    EXPECT_EQ(CloseName(client->WaitForClose()), CloseName(Close::kCleanTls));
  });
  EXPECT_TRUE(capture.Contains("VeNCrypt: relay ended for ::1"));
}

TEST_F(VencryptSessionTest, ClientCloseNotifyEndsTheRelayAfterItsLastBytes) {
  ZIVERA_RUN_IN_NETWORK_NAMESPACE();
  StartFrontEnd();
  logging::ScopedLogCapture capture;
  RunClient([&] {
    SetPasswords(false, false);
    auto client = VncTestClient::Connect("::1", kPort);
    ASSERT_TRUE(client);
    Authenticate(*client, Flow::kTlsNone, {kSecurityTypeVencrypt});
    auto server = harness_->WaitForAuthenticated();
    ASSERT_TRUE(server);
    const std::string last = Pattern(100000, 'z');
    // 100000 bytes are more than the relay buffer holds, so several reads are still pending when
    // the client half-closes.
    ASSERT_TRUE(client->Write(last));
    client->CloseWrite();
    // Every byte written before the close must arrive before the relay ends.
    EXPECT_TRUE(ReadFromFd(server->fd.get(), last.size()) == last);
    // Then the end, in both directions.
    EXPECT_FALSE(ReadFromFd(server->fd.get(), 1));
    EXPECT_EQ(CloseName(client->WaitForClose()), CloseName(Close::kCleanTls));
  });
  EXPECT_TRUE(capture.WaitFor("VeNCrypt: relay ended for ::1", kLogWait));
}

// Read-type system calls made by this process so far.
uint64_t ProcessReadCalls() {
  // Reads the syscr counter of this process from /proc/self/io; 0 when the file or key is missing.
  std::ifstream io("/proc/self/io");
  std::string key;
  uint64_t value = 0;
  while (io >> key >> value) {
    if (key == "syscr:") {
      return value;
    }
  }
  return 0;
}

TEST_F(VencryptSessionTest, HalfATlsRecordIsWaitedForWithoutSpinning) {
  ZIVERA_RUN_IN_NETWORK_NAMESPACE();
  StartFrontEnd();
  RunClient([&] {
    SetPasswords(false, false);
    auto client = VncTestClient::Connect("::1", kPort);
    ASSERT_TRUE(client);
    Authenticate(*client, Flow::kTlsNone, {kSecurityTypeVencrypt});
    auto server = harness_->WaitForAuthenticated();
    ASSERT_TRUE(server);
    const std::optional<std::string> record =
        client->SealWithoutSending("PointerEvent");
    ASSERT_TRUE(record);
    const size_t half = record->size() / 2;
    // Half the record goes straight onto the socket, bypassing the client's TLS layer.
    ASSERT_TRUE(WriteToFd(client->fd(), record->substr(0, half)));
    // While the rest is missing the relay has nothing to read from the
    // client. A fixed amount of work in the other direction, one byte at a
    // time, costs a waiting relay a few reads per byte (the relay's, the
    // client's and this test's); a relay that retries the half record
    // spins through thousands between two bytes.
    // libvncserver's version message first: the relay drops it.
    ASSERT_TRUE(WriteToFd(server->fd.get(), "RFB 003.008\n"));
    // The budget is 20 reads per byte, 4000 in all, far above a waiting relay's few per byte and
    // far below a spinning one.
    constexpr int kBytes = 200;
    const uint64_t before = ProcessReadCalls();
    for (int i = 0; i < kBytes; ++i) {
      ASSERT_TRUE(WriteToFd(server->fd.get(), "x"));
      ASSERT_EQ(Text(client->Read(1)), "x");
    }
    EXPECT_LT(ProcessReadCalls() - before, 20u * kBytes);
    // The rest of the record completes it, and the relay must then pass its plaintext on.
    ASSERT_TRUE(WriteToFd(client->fd(), record->substr(half)));
    EXPECT_EQ(ReadFromFd(server->fd.get(), 12).value_or(""), "PointerEvent");
  });
}

// The front end needs no TCP: a socket pair stands in for a loopback client
// that picks a security type it was not offered.
std::unique_ptr<VencryptSession> StartRefusedSession(bool* finished,
                                                     base::ScopedFD* client) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
    return nullptr;
  }
  client->reset(fds[0]);
  // A null SSL context and empty passwords suffice, since loopback without a password never
  // reaches TLS or a password check; on_authenticated failing the test proves the refused session
  // never hands over its server end.
  auto session = std::make_unique<VencryptSession>(
      base::ScopedFD(fds[1]), "127.0.0.1", nullptr, "", "",
      base::BindOnce([](base::ScopedFD, std::string) { ADD_FAILURE(); }),
      base::BindOnce([](bool* finished, VencryptSession*) { *finished = true; },
                     finished));
  session->Start();
  // The 12-byte version plus one byte picking security type 5, which the refusal log names; the
  // explicit length of 13 keeps every byte.
  WriteToFd(client->get(), std::string("RFB 003.008\n\x05", 13));
  return session;
}

TEST(VencryptSessionLifetimeTest, NoCallbackRunsAfterDestruction) {
  base::SingleThreadTaskExecutor executor;
  constexpr char kRefusal[] = "loopback: client picked unexpected security 5";
  {
    logging::ScopedLogCapture capture;
    bool finished = false;
    base::ScopedFD client;
    auto session = StartRefusedSession(&finished, &client);
    ASSERT_TRUE(session);
    // The refusal is logged before the worker posts its finished report, so the report is pending
    // or about to be.
    ASSERT_TRUE(capture.WaitFor(kRefusal, kLogWait));
    // The worker has posted its report by the time it is joined.
    session.reset();
    // Runs whatever the worker posted; the finished callback must not run because its session is
    // gone.
    base::RunLoop().RunUntilIdle();
    EXPECT_FALSE(finished);
  }
  {
    logging::ScopedLogCapture capture;
    bool finished = false;
    base::ScopedFD client;
    auto session = StartRefusedSession(&finished, &client);
    ASSERT_TRUE(session);
    ASSERT_TRUE(capture.WaitFor(kRefusal, kLogWait));
    // Kept alive, the same refused session does report finished on the loop.
    EXPECT_TRUE(test::RunUntil([&] { return finished; }))
        << "the finished session never reported";
  }
}

}  // namespace
}  // namespace zivera::vnc::net
