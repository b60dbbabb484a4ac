// Copyright 2026 The ZiveraOS Authors
// Throughput of an authenticated session's relay (client <-> TLS <-> session
// <-> socket pair) against plain OpenSSL between two loopback sockets, both
// measured in this run with the same server context. Prints the ratios.

#include <netinet/in.h>
#include <openssl/err.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/posix/eintr_wrapper.h"
#include "base/threading/thread.h"
#include "bench/ratio_harness.h"
#include "net/password.h"
#include "net/testing/front_end_test_harness.h"
#include "net/testing/vnc_test_client.h"
#include "net/tls.h"
#include "testing/scoped_temp_dir.h"

namespace zivera::vnc::net {
namespace {

// Each transfer moves 8 << 20 = 8,388,608 bytes, which Rate turns into decimal megabytes per
// second.
constexpr size_t kTransfer = 8 << 20;
constexpr char kPassword[] = "bench password";

// Binds to port 0 of ::1, so the kernel picks a free port, which getsockname reads back into
// *port. On any failure an empty descriptor comes back and *port is left unchanged.
base::ScopedFD ListenOnIpv6Loopback(uint16_t* port) {
  base::ScopedFD fd(socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in6 address = {};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_loopback;
  socklen_t length = sizeof(address);
  if (bind(fd.get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      listen(fd.get(), 4) != 0 ||
      getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length) !=
          0) {
    return base::ScopedFD();
  }
  *port = ntohs(address.sin6_port);
  return fd;
}

// Loops until every byte is accepted, resuming after a partial write. Any return of zero or less
// fails at once.
bool SslWriteAll(SSL* ssl, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const int n = SSL_write(ssl, bytes.data() + done,
                            static_cast<int>(bytes.size() - done));
    if (n <= 0) {
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// Drains exactly length bytes into a static 64 KiB scratch buffer whose contents are never looked
// at, at most 65,536 bytes per call, so 8 MiB takes at least 128 calls.
bool SslReadAll(SSL* ssl, size_t length) {
  static char buffer[1 << 16];
  size_t done = 0;
  while (done < length) {
    const int n = SSL_read(
        ssl, buffer, static_cast<int>(std::min(sizeof(buffer), length - done)));
    if (n <= 0) {
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// Same drain on a plain descriptor. HANDLE_EINTR retries reads interrupted by a signal, and end of
// stream (0) counts as failure.
bool FdReadAll(int fd, size_t length) {
  static char buffer[1 << 16];
  size_t done = 0;
  while (done < length) {
    const ssize_t n =
        HANDLE_EINTR(read(fd, buffer, std::min(sizeof(buffer), length - done)));
    if (n <= 0) {
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// Everything both measurements share: the certificate, the context and one
// connection of each kind, set up once.
class Bench {
 public:
  // Built on first use and never destroyed, so the connections and thread set up once serve every
  // benchmark and every round.
  static Bench& Get() {
    static Bench* bench = new Bench();
    return *bench;
  }

  bool ok() const { return ok_; }
  const std::string& payload() const { return payload_; }

  // Relay: the client's TLS and the RFB server's end of the socket pair.
  VncTestClient& relay_client() { return *relay_client_; }
  int server_fd() const { return server_end_->fd.get(); }

  // Reference: a plain TLS connection over loopback.
  VncTestClient& raw_client() { return *raw_client_; }
  SSL* raw_server() { return raw_server_.get(); }

 private:
  // A failed set-up is recorded in ok_, and RunTransfer then skips each benchmark.
  Bench() : payload_(kTransfer, 'p') { ok_ = SetUp(); }

  // One server context, made from a certificate in a fresh temporary directory, serves both the
  // relay and the reference. The relay is set up only once the password hash exists, and the
  // reference only after the relay succeeds.
  bool SetUp() {
    logging::InitLogging("bench_net", 0);
    if (!dir_.IsValid()) {
      return false;
    }
    const auto cert = dir_.path() / kCertificateFileName;
    const auto key = dir_.path() / kPrivateKeyFileName;
    if (!EnsureSelfSignedCertificate(cert, key)) {
      return false;
    }
    ctx_ = MakeServerSSLContext(cert, key);
    auto hash = HashPassword(kPassword);
    if (!ctx_ || !hash) {
      return false;
    }
    return SetUpRelay(*hash) && SetUpRaw();
  }

  // The accepted socket is posted to the front end's own thread. This lets the front end's side of
  // the handshake run alongside the client steps that follow on this thread; with one thread, each
  // side would wait on the other.
  bool SetUpRelay(const std::string& hash) {
    front_end_thread_ = std::make_unique<base::Thread>("FrontEnd");
    front_end_thread_->Start();
    harness_ = std::make_unique<FrontEndTestHarness>(ctx_.get());
    harness_->front_end().SetPasswords(hash, "");
    uint16_t port = 0;
    base::ScopedFD listener = ListenOnIpv6Loopback(&port);
    // Connect can return before accept, because the listen backlog queues the connection.
    relay_client_ = VncTestClient::Connect("::1", port);
    if (!relay_client_) {
      return false;
    }
    base::ScopedFD accepted(
        accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    front_end_thread_->task_runner()->PostTask(
        FROM_HERE, base::BindOnce(&FrontEndTestHarness::OnAccept,
                                  base::Unretained(harness_.get()),
                                  std::move(accepted), std::string("::1")));
    VncTestClient& c = *relay_client_;
    std::vector<uint8_t> types;
    // The client side in order: version exchange, security types, VeNCrypt, the X509Plain subtype
    // with its acknowledgement byte 1, TLS, plain credentials, and a security result of 0 for
    // success.
    if (!c.ExchangeVersions() || !c.ReadSecurityTypes(&types) ||
        !c.WriteU8(kSecurityTypeVencrypt) ||
        c.NegotiateVencrypt() != kVencryptX509Plain ||
        !c.WriteU32(kVencryptX509Plain) || c.ReadU8() != 1 || !c.StartTls() ||
        !c.SendPlainCredentials("bench", kPassword) || c.ReadU32() != 0u) {
      return false;
    }
    // Waits for authentication to finish and takes the RFB server's end of the socket pair, which
    // server_fd exposes.
    server_end_ = harness_->WaitForAuthenticated();
    // libvncserver's version message, which the relay swallows.
    return server_end_ && WriteToFd(server_end_->fd.get(), "RFB 003.008\n");
  }

  bool SetUpRaw() {
    uint16_t port = 0;
    base::ScopedFD listener = ListenOnIpv6Loopback(&port);
    // SSL_accept blocks until the client's handshake arrives, so the server side runs on another
    // thread while this thread connects and starts TLS. server.get() waits for it before the
    // listener, captured by reference, goes out of scope.
    std::future<bool> server = std::async(std::launch::async, [&] {
      raw_fd_.reset(accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
      raw_server_.reset(SSL_new(ctx_.get()));
      // As the relay reads: the reference is the best plain OpenSSL can do.
      SSL_set_read_ahead(raw_server_.get(), 1);
      return raw_server_ && SSL_set_fd(raw_server_.get(), raw_fd_.get()) == 1 &&
             SSL_accept(raw_server_.get()) == 1;
    });
    raw_client_ = VncTestClient::Connect("::1", port);
    const bool client_ok = raw_client_ && raw_client_->StartTls();
    return server.get() && client_ok;
  }

  bool ok_ = false;
  const std::string payload_;
  test::ScopedTempDir dir_;
  ScopedSslCtx ctx_;
  std::unique_ptr<base::Thread> front_end_thread_;
  std::unique_ptr<FrontEndTestHarness> harness_;
  std::unique_ptr<VncTestClient> relay_client_;
  std::optional<FrontEndTestHarness::ServerEnd> server_end_;
  base::ScopedFD raw_fd_;
  ScopedSsl raw_server_;
  std::unique_ptr<VncTestClient> raw_client_;
};

// Runs `send` on a second thread while `receive` runs here; the seconds per
// transfer, 0 on failure.
template <typename Send, typename Receive>
double Transfer(benchmark::State& state, Send send, Receive receive) {
  // Each iteration is timed on the wall clock, from before the sender thread starts to after it
  // joins, so thread creation is included and the two threads' work overlaps. For example, 8 MiB
  // in 4 ms adds 0.004 seconds. A failed send only marks the benchmark, while a failed receive
  // returns 0 at once.
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    std::thread sender([&] {
      if (!send()) {
        state.SkipWithError("send failed");
      }
    });
    const bool received = receive();
    sender.join();
    const std::chrono::duration<double> elapsed =
        std::chrono::steady_clock::now() - start;
    if (!received) {
      state.SkipWithError("receive failed");
      return 0;
    }
    seconds += elapsed.count();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(kTransfer));
  return state.iterations() > 0 ? seconds / state.iterations() : 0;
}

enum Direction { kServerToClient, kClientToServer };
enum Path { kRelay, kRawTls };

// On the relay the server side is the plain socket-pair end and TLS lives in the session; on the
// reference both sides speak TLS. The same connections carry every transfer, so each read takes
// exactly kTransfer bytes and leaves nothing for the next iteration.
double RunTransfer(benchmark::State& state, Path path, Direction direction) {
  Bench& bench = Bench::Get();
  if (!bench.ok()) {
    state.SkipWithError("set-up failed");
    return 0;
  }
  VncTestClient& client =
      path == kRelay ? bench.relay_client() : bench.raw_client();
  if (direction == kServerToClient) {
    return Transfer(
        state,
        [&] {
          return path == kRelay
                     ? WriteToFd(bench.server_fd(), bench.payload())
                     : SslWriteAll(bench.raw_server(), bench.payload());
        },
        [&] { return client.Read(kTransfer).has_value(); });
  }
  return Transfer(
      state, [&] { return client.Write(bench.payload()); },
      [&] {
        return path == kRelay ? FdReadAll(bench.server_fd(), kTransfer)
                              : SslReadAll(bench.raw_server(), kTransfer);
      });
}

// Megabytes per second of one transfer taking `seconds`.
double Rate(double seconds) {
  // For example, 8,388,608 bytes in 0.004 seconds gives about 2097 MB/s.
  return kTransfer / seconds / 1e6;
}

}  // namespace
}  // namespace zivera::vnc::net

int main(int argc, char** argv) {
  using namespace zivera::vnc::net;
  // Three rounds of at least one second for each of the four transfers.
  zivera::bench::RatioHarness harness(/*rounds=*/3, /*min_time_seconds=*/1.0);
  const int relay_down = harness.Add("BM_RelayServerToClient", [](auto& state) {
    return RunTransfer(state, kRelay, kServerToClient);
  });
  const int raw_down = harness.Add("BM_RawTlsServerToClient", [](auto& state) {
    return RunTransfer(state, kRawTls, kServerToClient);
  });
  const int relay_up = harness.Add("BM_RelayClientToServer", [](auto& state) {
    return RunTransfer(state, kRelay, kClientToServer);
  });
  const int raw_up = harness.Add("BM_RawTlsClientToServer", [](auto& state) {
    return RunTransfer(state, kRawTls, kClientToServer);
  });
  harness.Run(&argc, argv);

  // Throughput ratios: the relay's rate over plain OpenSSL's.
  const double down = harness.Ratio(raw_down, relay_down);
  const double up = harness.Ratio(raw_up, relay_up);
  // Results print only when both directions give a positive ratio.
  if (down > 0 && up > 0) {
    std::printf(
        "relay server->client: %.0f MB/s, raw TLS: %.0f MB/s, ratio %.2f\n",
        Rate(harness.Best(relay_down)), Rate(harness.Best(raw_down)), down);
    std::printf(
        "relay client->server: %.0f MB/s, raw TLS: %.0f MB/s, ratio %.2f\n",
        Rate(harness.Best(relay_up)), Rate(harness.Best(raw_up)), up);
    // The lower of the two direction ratios is the single figure reported.
    zivera::bench::PrintRatio(std::min(down, up));
  }
  // The session's worker is left to the process exit.
  std::fflush(stdout);
  // _exit skips static destructors and does not flush stdio, which is why the explicit fflush
  // comes before it; the Bench and its thread end with the process.
  _exit(0);
}
