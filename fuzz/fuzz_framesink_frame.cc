// Frames from the browser into FrameSinkCaptureSource: geometry, damage and
// buffer size come from the input, the frame travels through a real message
// pipe in a real shared buffer, and the frame callback reads every row as
// the VNC server does. A read outside the buffer faults.
//
// Input, little-endian: u32 width, u32 height, u32 stride, u32 size (bytes
// the frame claims), u32 buffer bytes (mod 1 MiB, at least 1), then damage
// rectangles of four i32 each (at most 16).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "base/functional/bind.h"
#include "base/logging.h"
#include "base/run_loop.h"
#include "base/task/single_thread_task_executor.h"
#include "capture/framesink_capture_source.h"
#include "capture/testing/scripted_frame_sink_service.h"
#include "mojo/core/embedder/scoped_ipc_support.h"
#include "mojo/public/cpp/system/buffer.h"

namespace {

namespace capture = zivera::vnc::capture;
namespace mojom = zivera::vnc::mojom;

constexpr uint32_t kMaxBufferBytes = 1 << 20;
constexpr size_t kMaxDamage = 16;

uint32_t ReadU32(const uint8_t*& data, size_t& size) {
  uint32_t value = 0;
  const size_t n = size < 4 ? size : 4;
  std::memcpy(&value, data, n);
  data += n;
  size -= n;
  return value;
}

struct World {
  World()
      : ipc(executor.task_runner(),
            mojo::core::ScopedIPCSupport::ShutdownPolicy::CLEAN),
        source(&browser, 1) {
    logging::SetMinLogLevel(logging::LOGGING_ERROR);
    source.Start(base::BindRepeating(&World::OnFrame, base::Unretained(this)));
    base::RunLoop().RunUntilIdle();
  }

  void OnFrame(std::unique_ptr<capture::Frame> frame) {
    if (!frame)
      return;
    for (uint32_t y = 0; y < frame->height; ++y) {
      const uint8_t* row = frame->data + uint64_t{y} * frame->stride;
      for (uint32_t x = 0; x < 4 * frame->width; ++x)
        checksum += row[x];
    }
  }

  base::SingleThreadTaskExecutor executor;
  mojo::core::ScopedIPCSupport ipc;
  capture::ScriptedFrameSinkService browser;
  capture::FrameSinkCaptureSource source;
  uint64_t checksum = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World* world = new World;
  const uint32_t width = ReadU32(data, size);
  const uint32_t height = ReadU32(data, size);
  const uint32_t stride = ReadU32(data, size);
  const uint32_t claimed = ReadU32(data, size);
  const uint32_t buffer_bytes = ReadU32(data, size) % kMaxBufferBytes + 1;
  std::vector<mojom::DamageRectPtr> damage;
  while (size >= 16 && damage.size() < kMaxDamage) {
    int32_t rect[4];
    std::memcpy(rect, data, sizeof(rect));
    data += 16;
    size -= 16;
    damage.push_back(
        mojom::DamageRect::New(rect[0], rect[1], rect[2], rect[3]));
  }
  mojo::ScopedSharedBufferHandle buffer =
      mojo::SharedBufferHandle::Create(buffer_bytes);
  if (!buffer.is_valid())
    return 0;
  world->browser.SendFrame(buffer.get(), claimed, width, height, stride,
                           std::move(damage));
  base::RunLoop().RunUntilIdle();
  return 0;
}
