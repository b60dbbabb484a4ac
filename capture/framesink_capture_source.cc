/*
 * Receives the browser's frames over a Mojo FrameConsumer pipe, checks that each frame's geometry
 * fits its shared buffer, maps the buffer through FrameBufferMappings and hands the callback a
 * Frame that borrows those pixels. Start, Pause, Resume and SwitchDisplay drive the browser's
 * StartCapture and StopCapture, and every StartCapture goes through RequestStream, which binds a
 * fresh pipe and tags the reply with a new stream serial. streaming_ gates all of it. Stop clears
 * it without a null frame, while EndStream clears it, closes the pipe, drops the mappings and
 * sends the single null frame.
 */
#include "capture/framesink_capture_source.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "base/functional/bind.h"
#include "base/logging.h"
#include "base/time/time.h"
#include "mojo/public/cpp/system/platform_handle.h"

namespace zivera::vnc::capture {
namespace {

// RFB carries sizes in 16 bits.
constexpr uint32_t kMaxFrameSide = 65535;

// Whether `height` rows of `width` pixels, `stride` bytes apart, lie inside
// `size` bytes.
bool IsReadableGeometry(uint64_t size,
                        uint32_t width,
                        uint32_t height,
                        uint32_t stride) {
  // Zero sides and sides above 65535 are refused before any arithmetic, and every product is taken
  // in 64 bits, so a stride near 2^32 cannot wrap.
  if (width == 0 || height == 0 || width > kMaxFrameSide ||
      height > kMaxFrameSide) {
    return false;
  }
  const uint64_t row_bytes = uint64_t{4} * width;
  if (stride < row_bytes)
    return false;
  // Only the last row must end at its pixels rather than at stride. For example, 4x2 with stride
  // 16 needs 1 * 16 + 16 = 32 bytes, so a 31-byte buffer fails.
  return (uint64_t{height} - 1) * stride + row_bytes <= size;
}

}  // namespace

FrameSinkCaptureSource::FrameSinkCaptureSource(BrowserServices* chrome,
                                               int64_t display_id,
                                               SharedMemoryMapper* mapper)
    : chrome_(chrome), display_id_(display_id), mappings_(mapper) {
  CHECK(chrome_);
}

FrameSinkCaptureSource::~FrameSinkCaptureSource() {
  Stop();
}

bool FrameSinkCaptureSource::Start(FrameCallback cb) {
  CHECK(cb);
  // A second Start leaves the running stream and its callback untouched.
  if (streaming_)
    return false;
  mojom::FrameSinkCaptureService* service =
      chrome_->GetFrameSinkCaptureService();
  if (!service) {
    LOG(WARNING) << "FrameSink unavailable; cannot start";
    return false;
  }
  frame_callback_ = std::move(cb);
  RequestStream(service, ReplyKind::kStart);
  streaming_ = true;
  return true;
}

void FrameSinkCaptureSource::Stop() {
  if (!streaming_)
    return;
  // Cleared first, so a late frame or reply finds no stream. Unlike EndStream, Stop never sends
  // the null frame.
  streaming_ = false;
  if (mojom::FrameSinkCaptureService* service =
          chrome_->GetFrameSinkCaptureService()) {
    service->StopCapture(display_id_);
  }
  // Resetting the receiver closes the consumer pipe, so frames still queued on it are not
  // delivered.
  receiver_.reset();
  frame_callback_ = FrameCallback();
  mappings_.Clear();
}

void FrameSinkCaptureSource::Pause() {
  if (!streaming_ || paused_)
    return;
  // The receiver stays bound, so frames already sent on the current pipe still arrive while
  // paused.
  paused_ = true;
  if (mojom::FrameSinkCaptureService* service =
          chrome_->GetFrameSinkCaptureService()) {
    service->StopCapture(display_id_);
  }
  mappings_.Clear();
}

void FrameSinkCaptureSource::Resume() {
  if (!streaming_ || !paused_)
    return;
  // If the browser is unreachable, the source is left streaming and unpaused but with no stream
  // requested.
  paused_ = false;
  mojom::FrameSinkCaptureService* service =
      chrome_->GetFrameSinkCaptureService();
  if (!service)
    return;
  RequestStream(service, ReplyKind::kResume);
}

void FrameSinkCaptureSource::SetTargetFps(int fps) {
  // Values below 1 are stored as 1, so 0 and -5 both become 1.
  target_fps_ = std::max(fps, 1);
}

bool FrameSinkCaptureSource::SwitchDisplay(int64_t new_id) {
  if (!streaming_)
    return false;
  mojom::FrameSinkCaptureService* service =
      chrome_->GetFrameSinkCaptureService();
  if (!service)
    return false;
  LOG(INFO) << "FrameSink switching display " << display_id_ << " -> "
            << new_id;
  // The old display is stopped before display_id_ changes, because StopCapture names the display
  // to stop.
  service->StopCapture(display_id_);
  display_id_ = new_id;
  mappings_.Clear();
  if (paused_)
    return true;  // The next Resume() starts the new display.
  RequestStream(service, ReplyKind::kSwitch);
  return true;
}

void FrameSinkCaptureSource::RequestStream(
    mojom::FrameSinkCaptureService* service,
    ReplyKind kind) {
  // Closes the previous pipe before binding the new one, so frames from a replaced stream stop
  // arriving.
  receiver_.reset();
  mojo::PendingRemote<mojom::FrameConsumer> consumer =
      receiver_.BindNewPipeAndPassRemote();
  // The disconnect handler belongs to a member receiver that is reset with this object, so
  // Unretained is enough. The reply can arrive after destruction, so it holds only a weak pointer.
  receiver_.set_disconnect_handler(base::BindOnce(
      &FrameSinkCaptureSource::OnConsumerDisconnected, base::Unretained(this)));
  // Each request takes the next serial. After Start (1) and two switches (2, 3), the first
  // switch's reply carries 2 while stream_serial_ is 3.
  service->StartCapture(
      display_id_, std::move(consumer),
      base::BindOnce(&FrameSinkCaptureSource::OnStartCaptureReply,
                     weak_factory_.GetWeakPtr(), kind, ++stream_serial_));
}

void FrameSinkCaptureSource::OnStartCaptureReply(ReplyKind kind,
                                                 uint64_t stream,
                                                 mojom::CaptureResult result) {
  // A value of 0 counts as success, but only a switch acts on the result; start and resume replies
  // are only logged.
  const int value = static_cast<int>(result);
  switch (kind) {
    case ReplyKind::kStart:
      LOG(INFO) << "FrameSink StartCapture result=" << value;
      return;
    case ReplyKind::kResume:
      LOG(INFO) << "FrameSink Resume StartCapture result=" << value;
      return;
    case ReplyKind::kSwitch:
      if (value == 0) {
        LOG(INFO) << "FrameSink switch StartCapture ok display=" << display_id_;
        return;
      }
      LOG(WARNING) << "FrameSink switch StartCapture failed result=" << value
                   << "; dropping stream";
      // A refusal of a stream that has been replaced since ends nothing.
      if (stream == stream_serial_)
        EndStream();
      return;
  }
}

void FrameSinkCaptureSource::OnFrame(mojo::ScopedSharedBufferHandle buffer,
                                     uint64_t size,
                                     uint32_t width,
                                     uint32_t height,
                                     uint32_t stride,
                                     int64_t /*aux*/,
                                     std::vector<mojom::DamageRectPtr> damage) {
  // Frames that arrive after Stop or EndStream are dropped here.
  if (!streaming_ || !frame_callback_)
    return;
  if (!IsReadableGeometry(size, width, height, stride)) {
    LOG(WARNING) << "FrameSink: dropping frame with unreadable geometry "
                 << width << "x" << height << " stride " << stride << " in "
                 << size << " bytes";
    return;
  }
  base::ScopedFD fd;
  uint64_t buffer_size = 0;
  mojo::UnwrappedSharedMemoryHandleProtection protection;
  const uint8_t* pixels = nullptr;
  // The unwrapped descriptor is owned by `fd`. A buffer shorter than the claimed size is refused
  // before the mapper is asked to map it.
  if (mojo::UnwrapSharedMemoryHandle(std::move(buffer), &fd, &buffer_size,
                                     &protection) == MOJO_RESULT_OK &&
      size <= buffer_size) {
    pixels = mappings_.Map(fd.get(), size);
  }
  if (!pixels) {
    LOG(WARNING) << "FrameSink: shmem map failed (need " << size << " bytes)";
    return;
  }

  auto frame = std::make_unique<Frame>();
  frame->width = width;
  frame->height = height;
  frame->stride = stride;
  frame->data = pixels;
  // Rectangles are copied field by field, so negative or overhanging ones pass through unclipped.
  frame->damage.reserve(damage.size());
  for (const mojom::DamageRectPtr& rect : damage)
    frame->damage.push_back({rect->x, rect->y, rect->width, rect->height});
  frame->capture_time = base::TimeTicks::Now();
  // The mapping stays until a later frame or a stop replaces it; the
  // callback may read the pixels only during the call.
  frame_callback_.Run(std::move(frame));
}

void FrameSinkCaptureSource::OnStreamStopped() {
  LOG(INFO) << "FrameSink stream stopped by Chrome";
  EndStream();
}

void FrameSinkCaptureSource::OnConsumerDisconnected() {
  LOG(INFO) << "FrameSink consumer pipe disconnected (Chrome gone?)";
  EndStream();
}

void FrameSinkCaptureSource::EndStream() {
  if (!streaming_)
    return;
  streaming_ = false;
  receiver_.reset();
  mappings_.Clear();
  // The callback is moved into a local after the state is reset, because running it may destroy
  // this source and nothing may touch members afterwards.
  FrameCallback callback = std::move(frame_callback_);
  frame_callback_ = FrameCallback();
  // May destroy this source.
  callback.Run(nullptr);
}

}  // namespace zivera::vnc::capture
