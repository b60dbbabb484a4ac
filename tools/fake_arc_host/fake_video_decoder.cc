// Copyright 2026 The ZiveraOS Authors

#include "tools/fake_arc_host/fake_video_decoder.h"

#include <sys/mman.h>

#include <utility>

#include "base/functional/bind.h"
#include "base/logging.h"
#include "tools/fake_arc_host/toy_video.h"

namespace arc::fake {
namespace {

// A read or read-write mapping of a whole descriptor prefix, unmapped on
// destruction.
class Mapping {
 public:
  // The mapping always starts at file offset 0, so callers pass the end of the region they need
  // and index into it themselves; a failed mmap leaves data() null.
  Mapping(int fd, size_t size, bool writable) : size_(size) {
    // MAP_SHARED is what makes painted pixels visible to the process that owns the buffer.
    void* data = mmap(nullptr, size, PROT_READ | (writable ? PROT_WRITE : 0),
                      MAP_SHARED, fd, 0);
    data_ = data == MAP_FAILED ? nullptr : static_cast<uint8_t*>(data);
  }
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;
  ~Mapping() {
    if (data_)
      munmap(data_, size_);
  }
  uint8_t* data() const { return data_; }

 private:
  uint8_t* data_ = nullptr;
  size_t size_;
};

}  // namespace

FakeVideoDecoder::FakeVideoDecoder(
    mojo::PendingReceiver<mojom::VideoDecodeAccelerator> pending,
    const FakeDecoderOptions& options,
    EventSink events,
    base::OnceClosure closed)
    : options_(options),
      events_(std::move(events)),
      closed_(std::move(closed)),
      receiver_(this, std::move(pending)) {
  receiver_.set_disconnect_handler(
      base::BindOnce(&FakeVideoDecoder::Close, base::Unretained(this)));
}

FakeVideoDecoder::~FakeVideoDecoder() = default;

void FakeVideoDecoder::Initialize(
    mojom::VideoDecodeAcceleratorConfigPtr config,
    mojo::PendingRemote<mojom::VideoDecodeClient> client,
    InitializeCallback callback) {
  events_("vda-initialize profile=" + std::to_string(config->profile));
  // Resetting the receiver first removes its disconnect handler, so |closed_| runs only through
  // the explicit Close here.
  if (options_.close_before_init) {
    receiver_.reset();
    Close();
    return;  // |callback| goes unanswered with the pipe.
  }
  client_.Bind(std::move(client));
  std::move(callback).Run(mojom::VideoDecodeResult::SUCCESS);
}

void FakeVideoDecoder::Decode(mojom::BitstreamBufferPtr buffer) {
  // Every Decode counts, including ones that fail; error_at is zero-based, so 2 fails the third
  // Decode and -1 never matches.
  const int decode = decodes_++;
  events_("vda-decode id=" + std::to_string(buffer->bitstream_id) +
          " bytes=" + std::to_string(buffer->bytes_used));
  if (decode == options_.error_at) {
    Fail(mojom::VideoDecodeResult::PLATFORM_FAILURE);
    return;
  }
  base::ScopedFD fd = buffer->handle_fd.TakeFD();
  // Offset and length are widened to size_t before adding, since the mapping must reach the
  // frame's last byte.
  const size_t end = size_t{buffer->offset} + buffer->bytes_used;
  std::optional<toy::ToyFrame> frame;
  // An invalid descriptor, zero bytes used or a failed mapping all end as UNREADABLE_INPUT.
  if (fd.is_valid() && buffer->bytes_used > 0) {
    Mapping mapping(fd.get(), end, /*writable=*/false);
    if (mapping.data()) {
      frame = toy::ParseToyFrame(
          {mapping.data() + buffer->offset, buffer->bytes_used});
    }
  }
  if (!frame) {
    events_("vda-bad-frame id=" + std::to_string(buffer->bitstream_id));
    Fail(mojom::VideoDecodeResult::UNREADABLE_INPUT);
    return;
  }
  queue_.push_back(
      {buffer->bitstream_id, frame->width, frame->height, frame->index});
  Pump();
}

void FakeVideoDecoder::AssignPictureBuffers(uint32_t count) {
  events_("vda-assign count=" + std::to_string(count));
  // The count is only logged; buffers become usable one by one as ImportBufferForPicture arrives.
  pictures_.clear();
  awaiting_buffers_ = false;
  Pump();
}

void FakeVideoDecoder::ImportBufferForPicture(
    int32_t picture_buffer_id,
    mojom::HalPixelFormat format,
    mojo::PlatformHandle handle_fd,
    std::vector<mojom::VideoFramePlanePtr> planes,
    uint64_t /*modifier*/) {
  if (format != mojom::HalPixelFormat::HAL_PIXEL_FORMAT_NV12 ||
      planes.size() != 2 || !handle_fd.is_valid()) {
    Fail(mojom::VideoDecodeResult::INVALID_ARGUMENT);
    return;
  }
  // Importing an existing id replaces its descriptor and layout; the Y plane is taken to start at
  // offset 0.
  PictureBuffer& picture = pictures_[picture_buffer_id];
  picture.fd = handle_fd.TakeFD();
  picture.stride = planes[0]->stride;
  picture.uv_offset = planes[1]->offset;
  picture.free = true;
  Pump();
}

// Unknown ids are ignored, but Pump still runs so queued frames can use any other free buffer.
void FakeVideoDecoder::ReusePictureBuffer(int32_t picture_buffer_id) {
  auto it = pictures_.find(picture_buffer_id);
  if (it != pictures_.end())
    it->second.free = true;
  Pump();
}

void FakeVideoDecoder::Flush(FlushCallback callback) {
  events_("vda-flush");
  // The flush completes in Pump once the queue drains, which is immediately when it is already
  // empty.
  pending_flush_ = std::move(callback);
  Pump();
}

void FakeVideoDecoder::Reset(ResetCallback callback) {
  events_("vda-reset");
  // Dropped frames get neither PictureReady nor NotifyEndOfBitstreamBuffer; buffers and the
  // current size are left as they are.
  queue_.clear();
  if (pending_flush_)
    std::move(pending_flush_).Run(mojom::VideoDecodeResult::SUCCESS);
  std::move(callback).Run(mojom::VideoDecodeResult::SUCCESS);
}

void FakeVideoDecoder::RequestBuffersAgain(uint32_t count) {
  // Nothing is asked before Initialize binds the client or before the first frame sets a size.
  if (!client_.is_bound() || coded_width_ == 0)
    return;
  awaiting_buffers_ = true;
  pictures_.clear();
  client_->ProvidePictureBuffers(
      mojom::PictureBufferFormat::New(
          count, mojom::Size::New(static_cast<int32_t>(coded_width_),
                                  static_cast<int32_t>(coded_height_))),
      mojom::Rect::New(0, 0, static_cast<int32_t>(visible_width_),
                       static_cast<int32_t>(visible_height_)));
}

void FakeVideoDecoder::Pump() {
  while (client_.is_bound() && !queue_.empty()) {
    const PendingFrame frame = queue_.front();
    const uint32_t coded_width = toy::AlignToMacroblock(frame.width);
    const uint32_t coded_height = toy::AlignToMacroblock(frame.height);
    // On a size change the frame stays queued and the loop stops; after AssignPictureBuffers and
    // the imports it meets the same size and proceeds.
    if (coded_width != coded_width_ || coded_height != coded_height_) {
      coded_width_ = coded_width;
      coded_height_ = coded_height;
      visible_width_ = frame.width;
      visible_height_ = frame.height;
      RequestBuffersAgain(options_.buffer_count);
      return;
    }
    if (awaiting_buffers_)
      return;
    // The map is ordered, so the free buffer with the lowest id is used.
    auto free = pictures_.begin();
    while (free != pictures_.end() && !free->second.free)
      ++free;
    if (free == pictures_.end())
      return;
    // A failed paint leaves the frame at the head of the queue.
    if (!Paint(&free->second, frame)) {
      Fail(mojom::VideoDecodeResult::PLATFORM_FAILURE);
      return;
    }
    queue_.pop_front();
    free->second.free = false;
    client_->PictureReady(mojom::Picture::New(
        free->first, frame.bitstream_id,
        mojom::Rect::New(0, 0, static_cast<int32_t>(frame.width),
                         static_cast<int32_t>(frame.height))));
    client_->NotifyEndOfBitstreamBuffer(frame.bitstream_id);
  }
  if (queue_.empty() && pending_flush_)
    std::move(pending_flush_).Run(mojom::VideoDecodeResult::SUCCESS);
}

bool FakeVideoDecoder::Paint(PictureBuffer* buffer, const PendingFrame& frame) {
  const toy::Nv12Layout layout{frame.width, frame.height, buffer->stride, 0,
                               buffer->uv_offset};
  // Example: stride 1280 and coded height 720 give 360 chroma rows, so the mapping spans uv_offset
  // + 460800 bytes.
  const size_t size =
      buffer->uv_offset + size_t{buffer->stride} * ((coded_height_ + 1) / 2);
  // The stride must hold a full row, and the UV plane must begin after all visible Y rows.
  if (buffer->stride < frame.width ||
      buffer->uv_offset < size_t{buffer->stride} * frame.height) {
    return false;
  }
  Mapping mapping(buffer->fd.get(), size, /*writable=*/true);
  if (!mapping.data())
    return false;
  toy::PaintPattern(frame.index, layout, mapping.data());
  return true;
}

void FakeVideoDecoder::Fail(mojom::VideoDecodeResult error) {
  events_("vda-error " + std::to_string(static_cast<int>(error)));
  // The error is logged even before Initialize binds a client; the pipe stays open either way.
  if (client_.is_bound())
    client_->NotifyError(error);
}

void FakeVideoDecoder::Close() {
  events_("vda-closed");
  // The closure runs at most once, though the event is logged on every call.
  if (closed_)
    std::move(closed_).Run();
}

}  // namespace arc::fake
