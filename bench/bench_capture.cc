// One capture of a 1920 x 1080 scanout through EglCapture (import, draw of
// the primary plane, BGRA readback) on Mesa's software renderer, against
// glReadPixels of the same render target alone, in the same run and on the
// same context. Prints the time ratio.
//
// The stand-in display imports by uploading pixels into a texture, which a
// real dma-buf import does not do; it reuses the upload while the pixels are
// unchanged, so the main figure compares like with like. The run with
// pixels changing every frame is shown for information.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "capture/crtc.h"
#include "capture/egl_capture.h"
#include "testing/fake_display/egl_environment.h"
#include "testing/fake_display/fake_display.h"
#include "testing/fake_display/pictures.h"

namespace {

using zivera::vnc::capture::Crtc;
using zivera::vnc::capture::CrtcSpec;
using zivera::vnc::capture::EglCapture;
using zivera::vnc::capture::FindCrtc;
using zivera::vnc::capture::ReadbackResult;

constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;
constexpr int kRounds = 3;
constexpr char kCard[] = "card0";

enum Kind { kCapture, kReadPixels, kCaptureRotated, kCaptureChanging, kKinds };
constexpr const char* kKindNames[kKinds] = {
    "capture", "glReadPixels", "capture_rotated", "capture_new_pixels"};

// Seconds per frame, best of each round.
double g_seconds[kRounds][kKinds] = {};

struct Setup {
  zivera::test::FakeDisplay display;
  uint32_t fb_id = 0;
  std::vector<uint32_t> pictures[2];
  std::unique_ptr<Crtc> crtc;
  std::unique_ptr<EglCapture> capture;
  std::vector<uint8_t> readback;
};

Setup* g_setup = nullptr;

bool MakeSetup(std::string* error) {
  if (!zivera::test::SurfacelessEglAvailable(error)) {
    return false;
  }
  auto setup = std::make_unique<Setup>();
  setup->pictures[0] = zivera::test::PatternPicture(kWidth, kHeight, 1).pixels;
  setup->pictures[1] = zivera::test::PatternPicture(kWidth, kHeight, 2).pixels;
  setup->display.AddCard(kCard);
  zivera::test::FakeFramebufferSpec fb;
  fb.width = kWidth;
  fb.height = kHeight;
  fb.pixels = setup->pictures[0];
  setup->fb_id = setup->display.AddFramebuffer(kCard, fb);
  zivera::test::FakeScreenSpec screen;
  screen.width = kWidth;
  screen.height = kHeight;
  screen.fb_id = setup->fb_id;
  const uint32_t crtc_id = setup->display.AddScreen(kCard, screen);
  zivera::test::FakePlaneSpec primary;
  primary.crtc_id = crtc_id;
  primary.fb_id = setup->fb_id;
  primary.crtc_w = kWidth;
  primary.crtc_h = kHeight;
  primary.src_w = kWidth << 16;
  primary.src_h = kHeight << 16;
  setup->display.AddPlane(kCard, primary);
  setup->crtc = FindCrtc(CrtcSpec(), setup->display);
  if (!setup->crtc) {
    *error = "no scanout";
    return false;
  }
  setup->capture = std::make_unique<EglCapture>(setup->crtc.get(), 0, 0, kWidth,
                                                kHeight, false);
  setup->readback.resize(size_t{kWidth} * kHeight * 4);
  g_setup = setup.release();
  return true;
}

void Run(benchmark::State& state, Kind kind, double* seconds) {
  Setup& setup = *g_setup;
  // The render target holds the picture, so the reference reads real data.
  setup.capture->Capture(false);
  int frame = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    switch (kind) {
      case kCapture:
      case kCaptureRotated: {
        ReadbackResult result = setup.capture->Capture(kind == kCaptureRotated);
        benchmark::DoNotOptimize(result.pixels[0]);
        break;
      }
      case kCaptureChanging: {
        setup.display.WritePixels(kCard, setup.fb_id,
                                  setup.pictures[++frame % 2]);
        ReadbackResult result = setup.capture->Capture(false);
        benchmark::DoNotOptimize(result.pixels[0]);
        break;
      }
      case kReadPixels:
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, kWidth, kHeight, GL_BGRA_EXT, GL_UNSIGNED_BYTE,
                     setup.readback.data());
        benchmark::DoNotOptimize(setup.readback[0]);
        break;
      case kKinds:
        break;
    }
  }
  const std::chrono::duration<double> elapsed =
      std::chrono::steady_clock::now() - start;
  const double per_frame = elapsed.count() / state.iterations();
  *seconds = *seconds == 0 ? per_frame : std::min(*seconds, per_frame);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWidth *
                          kHeight * 4);
}

double Best(Kind kind) {
  double best = 0;
  for (int round = 0; round < kRounds; ++round) {
    const double seconds = g_seconds[round][kind];
    if (seconds > 0 && (best == 0 || seconds < best)) {
      best = seconds;
    }
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  if (!MakeSetup(&error)) {
    std::printf("bench_capture: cannot run: %s\n", error.c_str());
    return 1;
  }
  // Alternating rounds, so a burst of load elsewhere hits both sides.
  for (int round = 0; round < kRounds; ++round) {
    for (int kind = 0; kind < kKinds; ++kind) {
      benchmark::RegisterBenchmark(
          (std::string(kKindNames[kind]) + "/round:" + std::to_string(round))
              .c_str(),
          [round, kind](benchmark::State& state) {
            Run(state, static_cast<Kind>(kind), &g_seconds[round][kind]);
          })
          ->UseRealTime()
          ->Unit(benchmark::kMillisecond)
          ->MinTime(0.5);
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  const double reference = Best(kReadPixels);
  if (reference > 0 && Best(kCapture) > 0) {
    std::printf("glReadPixels alone: %.2f ms per 1920x1080 frame\n",
                reference * 1e3);
    std::printf(
        "capture: %.2f ms, turned a quarter: %.2f ms, new pixels "
        "every frame (stand-in upload included): %.2f ms\n",
        Best(kCapture) * 1e3, Best(kCaptureRotated) * 1e3,
        Best(kCaptureChanging) * 1e3);
    std::printf("ratio: %.2f\n", Best(kCapture) / reference);
  }
  std::fflush(stdout);
  // The GL context belongs to this thread; the process exit releases it.
  _exit(0);
}
