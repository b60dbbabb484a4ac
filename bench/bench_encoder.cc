// Copyright 2026 The ZiveraOS Authors
// The RFB server's costs: taking a 1920x1080 frame into the framebuffer
// against a plain memcpy of it, and whole frames per second to a real
// libvncclient through the TLS front end against the same without TLS.
// Prints the ratios.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/files/scoped_file.h"
#include "base/functional/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/run_loop.h"
#include "base/task/single_thread_task_executor.h"
#include "encoder/libvnc_test_client.h"
#include "encoder/vnc_server.h"
#include "net/password.h"
#include "testing/free_port.h"
#include "testing/scoped_temp_dir.h"

namespace zivera::vnc {
namespace {

constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;
constexpr char kPassword[] = "bench password";

// Seconds per iteration of each benchmark, for the closing ratios.
struct Results {
  double memcpy_frame = 0;
  double update_full = 0;
  double update_small = 0;
  double frame_tls = 0;
  double frame_plain = 0;
  double frame_tls_zrle = 0;
  double frame_plain_zrle = 0;
} g_results;

class NullSink : public input::InputSink {
 public:
  void OnKeyEvent(uint32_t, bool) override {}
  void OnPointerEvent(int32_t, int32_t, uint32_t) override {}
};

// One running server on this thread's task loop, shared by the benchmarks.
class Environment {
 public:
  static Environment* Get() {
    static Environment* environment = new Environment();
    return environment->server_ ? environment : nullptr;
  }

  VncServer* server() { return server_.get(); }
  uint16_t port() const { return port_; }
  const std::string& cert() const { return cert_; }

  // Runs the task loop until `done` holds; false after a safety limit.
  bool RunUntil(const std::function<bool()>& done) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline)
        return false;
      base::RunLoop loop;
      executor_.task_runner()->PostDelayedTask(FROM_HERE, loop.QuitClosure(),
                                               base::Milliseconds(1));
      loop.Run();
    }
    return true;
  }

 private:
  Environment() {
    logging::SetMinLogLevel(logging::LOGGING_WARNING);
    if (!state_dir_.IsValid() || !WriteLoopbackCertificate(state_dir_.path())) {
      return;
    }
    cert_ = state_dir_.path() / "cert.pem";
    port_ = test::FreeTcpPort();
    VncServerOptions options;
    options.width = kWidth;
    options.height = kHeight;
    options.port = port_;
    options.input_sink_provider = base::BindRepeating(
        [](NullSink* sink) -> input::InputSink* { return sink; },
        base::Unretained(&sink_));
    options.certificate_path = cert_;
    options.key_path = state_dir_.path() / "key.pem";
    options.password_hash = net::HashPassword(kPassword).value_or("");
    options.listen_address = htonl(0x7F000002);
    server_ = std::make_unique<VncServer>(std::move(options));
    if (!server_->Start())
      server_.reset();
  }

  base::SingleThreadTaskExecutor executor_;
  test::ScopedTempDir state_dir_;
  std::string cert_;
  uint16_t port_ = 0;
  NullSink sink_;
  std::unique_ptr<VncServer> server_;
};

// Two full pictures that differ in every pixel.
struct Pictures {
  Pictures()
      : bytes{std::vector<uint8_t>(kWidth * kHeight * 4),
              std::vector<uint8_t>(kWidth * kHeight * 4)} {
    for (size_t i = 0; i < bytes[0].size(); ++i) {
      bytes[0][i] = static_cast<uint8_t>(i * 7);
      bytes[1][i] = static_cast<uint8_t>(i * 7 + 1);
    }
  }
  std::unique_ptr<capture::Frame> Frame(
      int which,
      std::vector<capture::DamageRect> damage = {}) const {
    auto frame = std::make_unique<capture::Frame>();
    frame->width = kWidth;
    frame->height = kHeight;
    frame->stride = kWidth * 4;
    frame->data = bytes[which].data();
    frame->damage = std::move(damage);
    return frame;
  }
  std::vector<uint8_t> bytes[2];
};

const Pictures& TestPictures() {
  static const Pictures* pictures = new Pictures();
  return *pictures;
}

void Record(benchmark::State& state,
            double* seconds_per_iteration,
            std::chrono::steady_clock::duration elapsed) {
  if (state.iterations() > 0) {
    *seconds_per_iteration =
        std::chrono::duration<double>(elapsed).count() / state.iterations();
  }
}

void BM_MemcpyFrame(benchmark::State& state) {
  const Pictures& pictures = TestPictures();
  std::vector<uint8_t> target(pictures.bytes[0].size());
  int which = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    memcpy(target.data(), pictures.bytes[which].data(), target.size());
    benchmark::ClobberMemory();
    which ^= 1;
  }
  Record(state, &g_results.memcpy_frame,
         std::chrono::steady_clock::now() - start);
  state.SetBytesProcessed(state.iterations() * int64_t{kWidth * kHeight * 4});
}
BENCHMARK(BM_MemcpyFrame)->UseRealTime();

void BM_UpdateFrame(benchmark::State& state, bool small_damage) {
  Environment* environment = Environment::Get();
  if (!environment) {
    state.SkipWithError("server did not start");
    return;
  }
  const Pictures& pictures = TestPictures();
  const std::vector<capture::DamageRect> damage =
      small_damage ? std::vector<capture::DamageRect>{{10, 10, 64, 64},
                                                      {900, 500, 32, 16},
                                                      {1800, 1000, 100, 60},
                                                      {400, 700, 8, 8}}
                   : std::vector<capture::DamageRect>{};
  int which = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    environment->server()->UpdateFrame(pictures.Frame(which, damage));
    which ^= 1;
  }
  Record(state, small_damage ? &g_results.update_small : &g_results.update_full,
         std::chrono::steady_clock::now() - start);
  state.SetBytesProcessed(state.iterations() * int64_t{kWidth * kHeight * 4});
}
BENCHMARK_CAPTURE(BM_UpdateFrame, full_damage, false)->UseRealTime();
BENCHMARK_CAPTURE(BM_UpdateFrame, small_damage, true)->UseRealTime();

// Whole changed frames, each waited for until the viewer has it.
void BM_FramesToViewer(benchmark::State& state,
                       bool tls,
                       const char* encodings,
                       double* result) {
  Environment* environment = Environment::Get();
  if (!environment) {
    state.SkipWithError("server did not start");
    return;
  }
  LibVncTestClient::Options options;
  // IPv6 loopback counts as remote (VeNCrypt with TLS); 127.0.0.1 gets
  // VeNCrypt Plain without TLS.
  options.host = tls ? "::1" : "127.0.0.1";
  options.port = environment->port();
  options.ca_file = environment->cert();
  options.password = kPassword;
  options.encodings = encodings;
  options.remote_cursor = true;
  LibVncTestClient viewer(options);
  const Pictures& pictures = TestPictures();
  int which = 0;
  environment->server()->UpdateFrame(pictures.Frame(which));
  if (!environment->RunUntil([&] { return viewer.updates() > 0; })) {
    state.SkipWithError("viewer got no picture");
    return;
  }
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    which ^= 1;
    const int before = viewer.updates();
    environment->server()->UpdateFrame(pictures.Frame(which));
    if (!environment->RunUntil([&] { return viewer.updates() > before; })) {
      state.SkipWithError("viewer stalled");
      return;
    }
  }
  Record(state, result, std::chrono::steady_clock::now() - start);
  state.counters["fps"] = benchmark::Counter(
      static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
// Raw: every byte of the frame crosses TLS. ZRLE: what viewers ask for.
BENCHMARK_CAPTURE(BM_FramesToViewer, raw_tls, true, "raw", &g_results.frame_tls)
    ->UseRealTime()
    ->MinTime(3.0);
BENCHMARK_CAPTURE(BM_FramesToViewer,
                  raw_plain,
                  false,
                  "raw",
                  &g_results.frame_plain)
    ->UseRealTime()
    ->MinTime(3.0);
BENCHMARK_CAPTURE(BM_FramesToViewer,
                  zrle_tls,
                  true,
                  "zrle",
                  &g_results.frame_tls_zrle)
    ->UseRealTime()
    ->MinTime(3.0);
BENCHMARK_CAPTURE(BM_FramesToViewer,
                  zrle_plain,
                  false,
                  "zrle",
                  &g_results.frame_plain_zrle)
    ->UseRealTime()
    ->MinTime(3.0);

}  // namespace
}  // namespace zivera::vnc

int main(int argc, char** argv) {
  using zivera::vnc::g_results;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  if (g_results.memcpy_frame > 0 && g_results.update_full > 0) {
    std::printf("UpdateFrame 1920x1080 full damage / memcpy: ratio %.2f\n",
                g_results.update_full / g_results.memcpy_frame);
  }
  if (g_results.memcpy_frame > 0 && g_results.update_small > 0) {
    std::printf("UpdateFrame 1920x1080 small damage / memcpy: ratio %.2f\n",
                g_results.update_small / g_results.memcpy_frame);
  }
  const struct {
    const char* encoding;
    double tls, plain;
  } frames[] = {{"raw", g_results.frame_tls, g_results.frame_plain},
                {"zrle", g_results.frame_tls_zrle, g_results.frame_plain_zrle}};
  for (const auto& f : frames) {
    if (f.tls > 0 && f.plain > 0) {
      std::printf(
          "frames to libvncclient (%s): TLS %.1f fps, without TLS %.1f fps, "
          "ratio %.2f\n",
          f.encoding, 1 / f.tls, 1 / f.plain, f.tls / f.plain);
    }
  }
  if (g_results.memcpy_frame > 0 && g_results.update_full > 0) {
    std::printf("ratio: %.2f\n",
                g_results.update_full / g_results.memcpy_frame);
  }
  std::fflush(stdout);
  // Sessions' workers and the viewer library are left to the process exit.
  _exit(0);
}
