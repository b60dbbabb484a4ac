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
#include "bench/ratio_harness.h"
#include "encoder/testing/libvnc_test_client.h"
#include "encoder/vnc_server.h"
#include "net/password.h"
#include "testing/free_port.h"
#include "testing/run_until.h"
#include "testing/scoped_temp_dir.h"
#include "testing/test_certificate.h"
#include "testing/test_picture.h"

namespace zivera::vnc {
namespace {

// Every frame is 1920x1080 with 4 bytes per pixel, so a stride of 7,680 bytes and 8,294,400 bytes
// per frame.
constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;
// Hashed into the server's options and given to each viewer.
constexpr char kPassword[] = "bench password";

// Discards all input; the server is given this sink through the provider below.
class NullSink : public input::InputSink {
 public:
  void OnKeyEvent(uint32_t, bool) override {}
  void OnPointerEvent(int32_t, int32_t, uint32_t) override {}
};

// One running server on this thread's task loop, shared by the benchmarks.
class Environment {
 public:
  // Built on the first call and never deleted. If the server failed to start, this and every later
  // call return null without trying again.
  static Environment* Get() {
    static Environment* environment = new Environment();
    return environment->server_ ? environment : nullptr;
  }

  VncServer* server() { return server_.get(); }
  uint16_t port() const { return port_; }
  const std::string& cert() const { return cert_; }

 private:
  // Writes a test certificate into a temporary directory, picks a free TCP port and starts a
  // 1920x1080 server. If Start fails, server_ is cleared, which is how Get reports the failure.
  Environment() {
    logging::SetMinLogLevel(logging::LOGGING_WARNING);
    if (!state_dir_.IsValid() ||
        !test::WriteTestCertificate(state_dir_.path())) {
      return;
    }
    cert_ = state_dir_.path() / "cert.pem";
    port_ = test::FreeTcpPort();
    VncServerOptions options;
    options.width = kWidth;
    options.height = kHeight;
    options.port = port_;
    // The provider hands out the same sink on every call. Unretained works here because the
    // Environment, and the sink with it, is never destroyed.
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

  // Members are built in declaration order, so this thread's task executor exists before the
  // server is constructed.
  base::SingleThreadTaskExecutor executor_;
  test::ScopedTempDir state_dir_;
  std::string cert_;
  uint16_t port_ = 0;
  NullSink sink_;
  std::unique_ptr<VncServer> server_;
};

// Two full pictures that differ in every pixel.
struct Pictures {
  // Both pictures are packed with a stride of 7,680 bytes per row.
  Pictures()
      : bytes{test::PictureBytes(test::PatternPicture(kWidth, kHeight, 1),
                                 kWidth * 4),
              test::PictureBytes(test::PatternPicture(kWidth, kHeight, 2),
                                 kWidth * 4)} {}
  // The frame points into bytes rather than copying it, so Pictures must outlive every frame;
  // TestPictures is never freed. The damage list is empty unless the caller passes one.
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

// Built once and never freed.
const Pictures& TestPictures() {
  static const Pictures* pictures = new Pictures();
  return *pictures;
}

// Seconds per frame copied.
double MemcpyFrame(benchmark::State& state) {
  // Alternates the source each iteration so every copy reads the other picture. ClobberMemory
  // keeps the compiler from dropping the copy.
  const Pictures& pictures = TestPictures();
  std::vector<uint8_t> target(pictures.bytes[0].size());
  int which = 0;
  const double seconds = bench::TimeIterations(state, [&] {
    memcpy(target.data(), pictures.bytes[which].data(), target.size());
    benchmark::ClobberMemory();
    which ^= 1;
  });
  // One frame of bytes per iteration: 1920*1080*4 = 8,294,400.
  state.SetBytesProcessed(state.iterations() * int64_t{kWidth * kHeight * 4});
  return seconds;
}

// Seconds per frame handed to the server.
double UpdateFrame(benchmark::State& state, bool small_damage) {
  Environment* environment = Environment::Get();
  if (!environment) {
    state.SkipWithError("server did not start");
    return 0;
  }
  const Pictures& pictures = TestPictures();
  // The small_damage case passes these four rectangles with each frame; the other case passes an
  // empty list.
  const std::vector<capture::DamageRect> damage =
      small_damage ? std::vector<capture::DamageRect>{{10, 10, 64, 64},
                                                      {900, 500, 32, 16},
                                                      {1800, 1000, 100, 60},
                                                      {400, 700, 8, 8}}
                   : std::vector<capture::DamageRect>{};
  int which = 0;
  const double seconds = bench::TimeIterations(state, [&] {
    // A new Frame is made each iteration, alternating between the two pictures.
    environment->server()->UpdateFrame(pictures.Frame(which, damage));
    which ^= 1;
  });
  state.SetBytesProcessed(state.iterations() * int64_t{kWidth * kHeight * 4});
  return seconds;
}

// Seconds per whole changed frame, each waited for until the viewer has it.
double FramesToViewer(benchmark::State& state,
                      bool tls,
                      const char* encodings) {
  Environment* environment = Environment::Get();
  if (!environment) {
    state.SkipWithError("server did not start");
    return 0;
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
  // The handshake and the first picture happen before timing, so the timed loop sees only
  // steady-state frames.
  environment->server()->UpdateFrame(pictures.Frame(which));
  if (!test::RunUntil([&] { return viewer.updates() > 0; })) {
    state.SkipWithError("viewer got no picture");
    return 0;
  }
  // Each iteration switches to the other picture, so every pixel changes. It then waits until the
  // viewer's update count rises, so an iteration measures one whole frame delivered.
  const double seconds = bench::TimeIterations(state, [&] {
    which ^= 1;
    const int before = viewer.updates();
    environment->server()->UpdateFrame(pictures.Frame(which));
    if (!test::RunUntil([&] { return viewer.updates() > before; })) {
      state.SkipWithError("viewer stalled");
    }
  });
  // Reports iterations as a rate, which is frames per second.
  state.counters["fps"] = benchmark::Counter(
      static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  return seconds;
}

}  // namespace
}  // namespace zivera::vnc

int main(int argc, char** argv) {
  using namespace zivera::vnc;
  // One round. Only the viewer benchmarks below pass Add a third argument, 3.0.
  zivera::bench::RatioHarness harness(/*rounds=*/1, /*min_time_seconds=*/0.5);
  const int copy = harness.Add("BM_MemcpyFrame", MemcpyFrame);
  const int full = harness.Add("BM_UpdateFrame/full_damage", [](auto& state) {
    return UpdateFrame(state, false);
  });
  const int small = harness.Add("BM_UpdateFrame/small_damage", [](auto& state) {
    return UpdateFrame(state, true);
  });
  // Raw: every byte of the frame crosses TLS. ZRLE: what viewers ask for.
  const struct {
    const char* encoding;
    int tls, plain;
  } frames[] = {
      {"raw",
       harness.Add(
           "BM_FramesToViewer/raw_tls",
           [](auto& state) { return FramesToViewer(state, true, "raw"); }, 3.0),
       harness.Add(
           "BM_FramesToViewer/raw_plain",
           [](auto& state) { return FramesToViewer(state, false, "raw"); },
           3.0)},
      {"zrle",
       harness.Add(
           "BM_FramesToViewer/zrle_tls",
           [](auto& state) { return FramesToViewer(state, true, "zrle"); },
           3.0),
       harness.Add(
           "BM_FramesToViewer/zrle_plain",
           [](auto& state) { return FramesToViewer(state, false, "zrle"); },
           3.0)},
  };
  harness.Run(&argc, argv);

  // Ratios are printed only when both benchmarks produced a time.
  if (harness.Ratio(full, copy) > 0) {
    std::printf("UpdateFrame 1920x1080 full damage / memcpy: ratio %.2f\n",
                harness.Ratio(full, copy));
  }
  if (harness.Ratio(small, copy) > 0) {
    std::printf("UpdateFrame 1920x1080 small damage / memcpy: ratio %.2f\n",
                harness.Ratio(small, copy));
  }
  for (const auto& f : frames) {
    if (harness.Ratio(f.tls, f.plain) > 0) {
      // Best holds seconds per frame, so 1/Best is frames per second; for example 0.02 s prints
      // 50.0 fps.
      std::printf(
          "frames to libvncclient (%s): TLS %.1f fps, without TLS %.1f fps, "
          "ratio %.2f\n",
          f.encoding, 1 / harness.Best(f.tls), 1 / harness.Best(f.plain),
          harness.Ratio(f.tls, f.plain));
    }
  }
  // The full-damage UpdateFrame ratio is printed again through the shared ratio format.
  zivera::bench::PrintRatio(harness.Ratio(full, copy));
  // Sessions' workers and the viewer library are left to the process exit.
  _exit(0);
}
