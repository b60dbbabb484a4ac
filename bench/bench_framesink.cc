// A 1920 x 1080 browser frame through a real message pipe into
// FrameSinkCaptureSource, whose callback copies the rows into a framebuffer
// as VncServer::UpdateFrame does, against a memcpy of the same frames into
// the same framebuffer, in the same run. Two ways the browser may send:
// a buffer the source has not seen before for every frame (six buffers in
// turn, more than the source keeps mapped), and a pool of three buffers
// reused in turn. Each reference copies from the same buffers in the same
// turn, already mapped, so only the cost of the way there differs. Both
// sides run on this one thread and are timed by its CPU time. Prints both
// time ratios.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/functional/bind.h"
#include "base/run_loop.h"
#include "base/task/single_thread_task_executor.h"
#include "bench/ratio_harness.h"
#include "capture/framesink_capture_source.h"
#include "capture/testing/scripted_frame_sink_service.h"
#include "mojo/core/embedder/scoped_ipc_support.h"
#include "mojo/public/cpp/system/buffer.h"

namespace {

namespace capture = zivera::vnc::capture;

constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;
constexpr uint32_t kStride = kWidth * 4;
constexpr uint64_t kSize = uint64_t{kStride} * kHeight;
constexpr int kRounds = 3;
constexpr size_t kFreshBuffers = 6;
constexpr size_t kPooledBuffers = 3;

enum Kind { kMemcpyFresh, kFresh, kMemcpyPool, kPool, kKinds };
constexpr const char* kKindNames[kKinds] = {
    "memcpy_6_buffers", "framesink_fresh_buffer", "memcpy_3_buffers",
    "framesink_pool_of_3"};

constexpr zivera::bench::Clock kClock = zivera::bench::Clock::kThreadCpu;
zivera::bench::RatioHarness g_harness(kRounds, /*min_time_seconds=*/0.5);

struct World {
  World()
      : ipc(executor.task_runner(),
            mojo::core::ScopedIPCSupport::ShutdownPolicy::CLEAN),
        source(&browser, 1),
        framebuffer(kSize) {
    for (size_t i = 0; i < kFreshBuffers; ++i) {
      buffers.push_back(mojo::SharedBufferHandle::Create(kSize));
      mojo::ScopedSharedBufferMapping mapping = buffers.back()->Map(kSize);
      std::memset(mapping->get(), static_cast<int>(i + 1), kSize);
      mappings.push_back(std::move(mapping));
    }
    source.Start(base::BindRepeating(&World::OnFrame, base::Unretained(this)));
    base::RunLoop().RunUntilIdle();
  }

  // What VncServer::UpdateFrame does with the pixels.
  void OnFrame(std::unique_ptr<capture::Frame> frame) {
    const size_t row_bytes = size_t{frame->width} * 4;
    if (frame->stride == row_bytes) {
      std::memcpy(framebuffer.data(), frame->data, row_bytes * frame->height);
    } else {
      for (uint32_t row = 0; row < frame->height; ++row) {
        std::memcpy(framebuffer.data() + row * row_bytes,
                    frame->data + size_t{row} * frame->stride, row_bytes);
      }
    }
    ++frames;
  }

  void Copy(size_t buffer) {
    std::memcpy(framebuffer.data(), mappings[buffer]->get(), kSize);
  }

  void SendAndDeliver(size_t buffer) {
    const uint64_t before = frames;
    browser.SendFrame(buffers[buffer].get(), kSize, kWidth, kHeight, kStride);
    while (frames == before)
      base::RunLoop().RunUntilIdle();
  }

  base::SingleThreadTaskExecutor executor;
  mojo::core::ScopedIPCSupport ipc;
  capture::ScriptedFrameSinkService browser;
  capture::FrameSinkCaptureSource source;
  std::vector<mojo::ScopedSharedBufferHandle> buffers;
  std::vector<mojo::ScopedSharedBufferMapping> mappings;
  std::vector<uint8_t> framebuffer;
  uint64_t frames = 0;
};

World* g_world = nullptr;

// Seconds per iteration.
double Run(benchmark::State& state, Kind kind) {
  World& world = *g_world;
  // Fresh buffers continue their turn across runs, so that none of them is
  // still mapped when it comes again.
  static size_t next_fresh = 0;
  size_t next_pooled = 0;
  const double start = zivera::bench::Now(kClock);
  for (auto _ : state) {
    switch (kind) {
      case kMemcpyFresh:
        world.Copy(next_fresh++ % kFreshBuffers);
        break;
      case kFresh:
        world.SendAndDeliver(next_fresh++ % kFreshBuffers);
        break;
      case kMemcpyPool:
        world.Copy(next_pooled++ % kPooledBuffers);
        break;
      case kPool:
        world.SendAndDeliver(next_pooled++ % kPooledBuffers);
        break;
      case kKinds:
        break;
    }
    benchmark::DoNotOptimize(world.framebuffer[kSize - 1]);
  }
  const double seconds =
      state.iterations() > 0
          ? (zivera::bench::Now(kClock) - start) / state.iterations()
          : 0;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSize);
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  g_world = new World;
  // Alternating rounds, so a burst of load elsewhere hits every side.
  for (int kind = 0; kind < kKinds; ++kind) {
    g_harness.Add(kKindNames[kind], [kind](benchmark::State& state) {
      return Run(state, static_cast<Kind>(kind));
    });
  }
  g_harness.Run(&argc, argv);

  if (g_harness.Best(kMemcpyFresh) > 0 && g_harness.Best(kFresh) > 0 &&
      g_harness.Best(kMemcpyPool) > 0 && g_harness.Best(kPool) > 0) {
    std::printf(
        "fresh buffer per frame: FrameSink %.3f ms, memcpy %.3f ms, "
        "ratio: %.2f\n",
        g_harness.Best(kFresh) * 1e3, g_harness.Best(kMemcpyFresh) * 1e3,
        g_harness.Best(kFresh) / g_harness.Best(kMemcpyFresh));
    std::printf(
        "pool of 3 buffers: FrameSink %.3f ms, memcpy %.3f ms, ratio: %.2f\n",
        g_harness.Best(kPool) * 1e3, g_harness.Best(kMemcpyPool) * 1e3,
        g_harness.Best(kPool) / g_harness.Best(kMemcpyPool));
  }
  std::fflush(stdout);
  return 0;
}
