// Copyright 2026 The ZiveraOS Authors

#define LOG_TAG "MojoDecoder"

#include "vendor/c2-service-mojo/MojoDecoder.h"

#include <cutils/ashmem.h>
#include <fcntl.h>
#include <log/log.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/synchronization/waitable_event.h"
#include "bridgesupport/MojoProcessSupport.h"
#include "vendor/c2-service-mojo/VdaClient.h"
#include "vendor/c2-service-mojo/VideoHost.h"

namespace android {
namespace {

// Format asked of the output pool for every pool created in onProvidePictureBuffers.
constexpr HalPixelFormat kOutputPoolFormat = HalPixelFormat::YCBCR_420_888;
// Passed to RequireVersion on the accelerator remote right after its pipe is created.
constexpr uint32_t kVdaVersion = 4;
// Name given to every ashmem region that decodeOnMojoThread creates for a copied bitstream buffer.
constexpr char kBitstreamRegionName[] = "mojo-bitstream";

int32_t ProfileOf(VideoCodec codec) {
  switch (codec) {
    case VideoCodec::H264:
      return 1;  // H264 main
    case VideoCodec::VP8:
      return 11;
    case VideoCodec::VP9:
      return 12;  // VP9 profile 0
    case VideoCodec::HEVC:
      return 16;  // HEVC main
  }
  // Reached only for a value outside the listed enumerators; it falls back to the same profile as
  // H264.
  return 1;
}

// A mapping of a descriptor's first |size| bytes, unmapped on destruction.
class ScopedMapping {
 public:
  // The mapping always starts at file offset 0, so callers needing bytes at an offset map offset +
  // size and index into the result.
  ScopedMapping(int fd, size_t size, int protection) : size_(size) {
    void* data = mmap(nullptr, size, protection, MAP_SHARED, fd, 0);
    // A failed mmap leaves data_ null, which callers test through data() and the destructor uses
    // to skip munmap.
    data_ = data == MAP_FAILED ? nullptr : static_cast<uint8_t*>(data);
  }
  ScopedMapping(const ScopedMapping&) = delete;
  ScopedMapping& operator=(const ScopedMapping&) = delete;
  ~ScopedMapping() {
    if (data_)
      munmap(data_, size_);
  }
  uint8_t* data() const { return data_; }

 private:
  uint8_t* data_ = nullptr;
  // Kept because munmap needs the same length that was mapped.
  size_t size_;
};

}  // namespace

const char* MojoDecoder::StateToString(State state) {
  switch (state) {
    case State::Idle:
      return "Idle";
    case State::Decoding:
      return "Decoding";
    case State::Draining:
      return "Draining";
    case State::Flushing:
      return "Flushing";
    case State::Error:
      return "Error";
  }
  // Covers a State value outside the enumerators, which the switch alone would leave without a
  // return.
  return "Unknown";
}

// inputBufferSize is ignored: each bitstream buffer is copied into a region sized to that buffer
// alone.
std::unique_ptr<VideoDecoder> MojoDecoder::Create(
    VideoCodec codec,
    size_t /*inputBufferSize*/,
    size_t minNumOutputBuffers,
    GetPoolCB getPoolCb,
    OutputCB outputCb,
    ErrorCB errorCb,
    scoped_refptr<base::SingleThreadTaskRunner> taskRunner) {
  std::unique_ptr<MojoDecoder> decoder(new MojoDecoder(
      minNumOutputBuffers, std::move(getPoolCb), std::move(outputCb),
      std::move(errorCb), std::move(taskRunner)));
  // On failure the decoder is destroyed here, and its destructor still tears down whatever start
  // had set up on the Mojo thread.
  if (!decoder->start(ProfileOf(codec)))
    return nullptr;
  return decoder;
}

MojoDecoder::MojoDecoder(size_t minNumOutputBuffers,
                         GetPoolCB getPoolCb,
                         OutputCB outputCb,
                         ErrorCB errorCb,
                         scoped_refptr<base::SingleThreadTaskRunner> taskRunner)
    : decoder_runner_(std::move(taskRunner)),
      get_pool_cb_(std::move(getPoolCb)),
      output_cb_(std::move(outputCb)),
      error_cb_(std::move(errorCb)),
      min_num_output_buffers_(minNumOutputBuffers) {
  // Taken once, here; the Mojo thread only copies this pointer into tasks posted to
  // decoder_runner_, where it is checked before the method runs.
  weak_this_ = weak_factory_.GetWeakPtr();
}

MojoDecoder::~MojoDecoder() {
  // Invalidated first, so decoder-sequence tasks already posted from the Mojo thread do nothing
  // once they run.
  weak_factory_.InvalidateWeakPtrs();
  if (mojo_runner_) {
    base::WaitableEvent done;
    // The destructor blocks on |done| until the teardown task has run, so the unretained |this|
    // stays alive for it. Tasks on the Mojo runner run in posting order, so every earlier Mojo
    // task, connectOnMojoThread included, has finished before teardown.
    mojo_runner_->PostTask(FROM_HERE, base::BindOnce(
                                          [](MojoDecoder* self,
                                             base::WaitableEvent* done) {
                                            self->teardownOnMojoThread();
                                            done->Signal();
                                          },
                                          base::Unretained(this), &done));
    // When start failed before mojo_runner_ was set, nothing was posted and there is nothing to
    // wait for.
    done.Wait();
  }
}

void MojoDecoder::teardownOnMojoThread() {
  // Drops pending factory replies bound to mojo_weak_factory_, so onFactoryCreated cannot run on a
  // torn-down decoder.
  mojo_weak_factory_.InvalidateWeakPtrs();
  // The receiver is reset before client_ because it dispatches into the raw client_ pointer it was
  // built with.
  vda_.reset();
  client_receiver_.reset();
  client_.reset();
  factory_.reset();
}

bool MojoDecoder::start(int32_t profile) {
  arc::MojoProcessSupport* support = arc::MojoProcessSupport::GetInstance();
  if (!support) {
    ALOGE("Failed to get MojoProcessSupport");
    return false;
  }
  arc::MojoThread* thread = support->getThread();
  if (!thread) {
    ALOGE("Failed to get MojoThread");
    return false;
  }
  mojo_runner_ = thread->getTaskRunner();
  if (!mojo_runner_) {
    ALOGE("Failed to get Mojo task runner");
    return false;
  }
  // |reporter| travels with the connect task and its reply callbacks; |reply| lets this thread
  // wait for the result.
  auto [reply, reporter] = MojoReply::Make();
  postToMojo(base::BindOnce(&MojoDecoder::connectOnMojoThread,
                            base::Unretained(this), profile,
                            std::move(reporter)));
  // Blocks the calling sequence for at most kConnectBound; a false report or the bound running out
  // both end in failure.
  if (!reply->Wait(kConnectBound)) {
    ALOGE("Failed to connect to Chrome's VDA");
    return false;
  }
  ALOGI("MojoDecoder connected to Chrome's VideoDecodeAccelerator");
  setState(State::Idle);
  return true;
}

// One single-thread runner carries every Mojo-side task, so decode, flush and reset calls reach
// the accelerator in the order they were posted.
void MojoDecoder::postToMojo(base::OnceClosure task) {
  mojo_runner_->PostTask(FROM_HERE, std::move(task));
}

// Mojo thread: connecting.

void MojoDecoder::connectOnMojoThread(
    int32_t profile,
    std::shared_ptr<MojoReply::Reporter> reporter) {
  // Each failure path reports false at once so start does not wait out the whole bound.
  if (!BootstrapVideoHostIfNeeded()) {
    ALOGE("VideoHost bootstrap failed");
    reporter->Report(false);
    return;
  }
  // A reply that never comes drops the callback, and |reporter| with it.
  (*GetVideoHost())
      ->CreateVideoAcceleratorFactory(base::BindOnce(
          &MojoDecoder::onFactoryCreated, mojo_weak_factory_.GetWeakPtr(),
          profile, std::move(reporter)));
}

void MojoDecoder::onFactoryCreated(
    int32_t profile,
    std::shared_ptr<MojoReply::Reporter> reporter,
    mojo::PendingRemote<arc::mojom::VideoAcceleratorFactory> factory) {
  // A null remote means the host could not create a factory.
  if (!factory) {
    ALOGE("CreateVideoAcceleratorFactory failed");
    reporter->Report(false);
    return;
  }
  factory_.Bind(std::move(factory));
  // Creates the accelerator pipe before RequireVersion and the disconnect handler are set on the
  // remote.
  factory_->CreateDecodeAccelerator(vda_.BindNewPipeAndPassReceiver());
  vda_.RequireVersion(kVdaVersion);
  // Shared by both disconnect handlers: logs, then moves onto the decoder sequence through the
  // weak pointer, where onError enters the Error state.
  auto on_lost = [](const char* what, base::WeakPtr<MojoDecoder> decoder,
                    scoped_refptr<base::SingleThreadTaskRunner> runner) {
    ALOGE("%s", what);
    runner->PostTask(FROM_HERE,
                     base::BindOnce(&MojoDecoder::onError, decoder));
  };
  vda_.set_disconnect_handler(base::BindOnce(
      on_lost, "MojoDecoder: VDA pipe connection lost!", weak_this_,
      decoder_runner_));
  // VdaClient gets the decoder's weak pointer and runner, so accelerator notifications reach the
  // decoder only as posted tasks.
  client_ = std::make_unique<VdaClient>(weak_this_, decoder_runner_);
  client_receiver_ =
      std::make_unique<mojo::Receiver<arc::mojom::VideoDecodeClient>>(
          client_.get());
  mojo::PendingRemote<arc::mojom::VideoDecodeClient> client =
      client_receiver_->BindNewPipeAndPassRemote();
  client_receiver_->set_disconnect_handler(base::BindOnce(
      on_lost, "MojoDecoder: VDA client binding lost", weak_this_,
      decoder_runner_));
  // Only Initialize's reply reports to start; the earlier steps send messages without waiting for
  // an answer.
  vda_->Initialize(
      arc::mojom::VideoDecodeAcceleratorConfig::New(profile, false),
      std::move(client),
      base::BindOnce(
          [](std::shared_ptr<MojoReply::Reporter> reporter,
             arc::mojom::VideoDecodeResult result) {
            if (result == arc::mojom::VideoDecodeResult::SUCCESS) {
              ALOGI("VDA initialized successfully");
              reporter->Report(true);
            } else {
              ALOGE("VDA initialization failed: %d", static_cast<int>(result));
              reporter->Report(false);
            }
          },
          std::move(reporter)));
}

// Decoder sequence: state.

void MojoDecoder::setState(State state) {
  // Error is terminal: once entered no other state is set, and a repeated state is neither logged
  // nor stored.
  if (state == state_ || state_ == State::Error)
    return;
  ALOGI("MojoDecoder state %s => %s", StateToString(state_),
        StateToString(state));
  state_ = state;
}

void MojoDecoder::enterError() {
  // Keeps error_cb_ to a single run however many failures arrive.
  if (state_ == State::Error)
    return;
  setState(State::Error);
  error_cb_.Run();
}

void MojoDecoder::postDecodeCb(DecodeCB cb, DecodeStatus status) {
  // Posted rather than run, so a callback never runs inside the decode or drain call that produced
  // it.
  decoder_runner_->PostTask(FROM_HERE, base::BindOnce(std::move(cb), status));
}

void MojoDecoder::onError() {
  enterError();
}

// Decoder sequence: decoding.

void MojoDecoder::decode(std::unique_ptr<ConstBitstreamBuffer> buffer,
                         DecodeCB decodeCb) {
  // The first buffer after Idle starts decoding; in Draining or Flushing the buffer is queued and
  // waits until the state returns to Decoding.
  if (state_ == State::Idle)
    setState(State::Decoding);
  if (state_ == State::Error) {
    ALOGE("Ignore due to error state.");
    postDecodeCb(std::move(decodeCb), DecodeStatus::kError);
    return;
  }
  requests_.push_back({std::move(buffer), std::move(decodeCb)});
  pumpDecodeRequest();
}

// A drain is queued as a request with a null buffer, so it takes effect only after every buffer
// queued before it has been sent.
void MojoDecoder::drain(DecodeCB drainCb) {
  switch (state_) {
    case State::Idle:
      ALOGD("Nothing need to drain, ignore.");
      postDecodeCb(std::move(drainCb), DecodeStatus::kOk);
      return;
    case State::Decoding:
      requests_.push_back({nullptr, std::move(drainCb)});
      pumpDecodeRequest();
      return;
    // Draining, Flushing and Error all end here with kError.
    default:
      ALOGE("Ignore drain in state: %s", StateToString(state_));
      postDecodeCb(std::move(drainCb), DecodeStatus::kError);
      return;
  }
}

void MojoDecoder::pumpDecodeRequest() {
  // Stops as soon as the state leaves Decoding, which leaves later requests queued for
  // onFlushDoneOnDecoder or onResetDoneOnDecoder to resume.
  while (state_ == State::Decoding && !requests_.empty()) {
    DecodeRequest request = std::move(requests_.front());
    requests_.pop_front();
    // A drain marker: its callback waits in drain_cb_, and the flush is posted after every decode
    // task already sent, so the accelerator flushes only after them.
    if (!request.buffer) {
      drain_cb_ = std::move(request.decodeCb);
      setState(State::Draining);
      postToMojo(base::BindOnce(&MojoDecoder::flushOnMojoThread,
                                base::Unretained(this)));
      return;
    }
    const ConstBitstreamBuffer& buffer = *request.buffer;
    // Nothing to decode: the accelerator is not asked to.
    if (buffer.size == 0) {
      // Empty buffers complete with kOk at once; decodeOnMojoThread never gets a zero size, so it
      // never creates a zero-length region.
      postDecodeCb(std::move(request.decodeCb), DecodeStatus::kOk);
      continue;
    }
    const C2Handle* handle = buffer.dmabuf.handle();
    // Duplicated with close-on-exec so the Mojo task owns its own descriptor while the buffer
    // keeps the original. A handle with no FDs yields -1 and the error path.
    base::ScopedFD fd(handle && handle->numFds > 0
                          ? fcntl(handle->data[0], F_DUPFD_CLOEXEC, 0)
                          : -1);
    // After a failed dup the remaining requests stay queued, and the loop ends because the state
    // is now Error.
    if (!fd.is_valid()) {
      ALOGE("Failed to dup bitstream buffer FD");
      postDecodeCb(std::move(request.decodeCb), DecodeStatus::kError);
      enterError();
      return;
    }
    // Keyed by bitstream id; the accelerator's end-of-bitstream notice and a failed copy both find
    // the callback by this id.
    decode_cbs_[buffer.id] = std::move(request.decodeCb);
    postToMojo(base::BindOnce(&MojoDecoder::decodeOnMojoThread,
                              base::Unretained(this), buffer.id, std::move(fd),
                              buffer.offset, buffer.size));
  }
}

void MojoDecoder::decodeOnMojoThread(int32_t bitstreamId,
                                     base::ScopedFD fd,
                                     size_t offset,
                                     size_t size) {
  // Any failure here is sent back to the decoder sequence through the weak pointer as
  // onDecodeFailed for this id.
  auto fail = [this, bitstreamId] {
    decoder_runner_->PostTask(FROM_HERE,
                              base::BindOnce(&MojoDecoder::onDecodeFailed,
                                             weak_this_, bitstreamId));
  };
  struct stat status;
  // Compares size with st_size - offset, so offset + size cannot overflow. With st_size 100 and
  // offset 90, size 10 passes while size 20 fails because 20 > 10.
  if (fstat(fd.get(), &status) != 0 || offset > size_t(status.st_size) ||
      size > size_t(status.st_size) - offset) {
    ALOGE("Bitstream buffer %d: offset %zu + size %zu passes the end of its "
          "buffer",
          bitstreamId, offset, size);
    fail();
    return;
  }
  // The bytes are copied into a new region of exactly |size| bytes, so the accelerator receives
  // them at offset 0.
  base::ScopedFD region(ashmem_create_region(kBitstreamRegionName, size));
  if (!region.is_valid()) {
    ALOGE("Failed to create ashmem region, size=%zu", size);
    fail();
    return;
  }
  {
    // Maps from the start of the source through offset + size because ScopedMapping always maps
    // from file offset 0.
    ScopedMapping source(fd.get(), offset + size, PROT_READ);
    if (!source.data()) {
      ALOGE("Failed to mmap source fd=%d, size=%zu", fd.get(), offset + size);
      fail();
      return;
    }
    ScopedMapping target(region.get(), size, PROT_READ | PROT_WRITE);
    if (!target.data()) {
      ALOGE("Failed to mmap ashmem fd=%d, size=%zu", region.get(), size);
      fail();
      return;
    }
    // The inner scope unmaps both mappings before the region is handed to the accelerator.
    std::memcpy(target.data(), source.data() + offset, size);
  }
  // Closes the duplicated source descriptor before the Decode call; only |region| is passed on.
  fd.reset();
  // vda_ is null after teardown or when it was never bound.
  if (!vda_) {
    ALOGE("decodeOnMojoThread: mVda not available");
    fail();
    return;
  }
  // Ownership of the region's descriptor moves into the Mojo handle; the size is narrowed to 32
  // bits.
  vda_->Decode(arc::mojom::BitstreamBuffer::New(
      bitstreamId, mojo::PlatformHandle(std::move(region)), 0,
      static_cast<uint32_t>(size)));
}

void MojoDecoder::onDecodeFailed(int32_t bitstreamId) {
  // A callback already taken by flush is not run again, but the decoder still enters Error.
  auto it = decode_cbs_.find(bitstreamId);
  if (it != decode_cbs_.end()) {
    DecodeCB cb = std::move(it->second);
    decode_cbs_.erase(it);
    std::move(cb).Run(DecodeStatus::kError);
  }
  enterError();
}

void MojoDecoder::onNotifyEndOfBitstreamBuffer(int32_t bitstreamId) {
  auto it = decode_cbs_.find(bitstreamId);
  // A missing entry means flush already aborted this buffer's callback.
  if (it == decode_cbs_.end()) {
    ALOGW("DecodeCB for bitstreamId %d already abandoned", bitstreamId);
    return;
  }
  DecodeCB cb = std::move(it->second);
  decode_cbs_.erase(it);
  // Run directly, since this method already runs as a posted task on the decoder sequence.
  std::move(cb).Run(DecodeStatus::kOk);
  // Resumes queued requests if the state is still Decoding.
  pumpDecodeRequest();
}

// Decoder sequence: output buffers.

void MojoDecoder::onProvidePictureBuffers(uint32_t requested,
                                          ui::Size codedSize,
                                          Rect visibleRect) {
  // Counts as the same size only when a pool already exists, so the first request always allocates
  // at the requested count.
  const bool same_size = pool_ && codedSize == coded_size_;
  coded_size_ = codedSize;
  visible_rect_ = visibleRect;
  // Takes the larger of the accelerator's request and the minimum, plus kExtraOutputBuffers. With
  // 8 requested and a minimum of 6 this is 6 + 4... no, 8 + 4 = 12.
  uint32_t count =
      static_cast<uint32_t>(std::max<size_t>(requested, min_num_output_buffers_) +
                            kExtraOutputBuffers);
  // A same-size request never shrinks the count: if 16 buffers exist and 12 are asked for, 16 are
  // kept.
  if (same_size && count < num_output_buffers_) {
    ALOGI("VDA re-requested %u buffers at same %dx%d; keeping existing %u",
          count, codedSize.width, codedSize.height, num_output_buffers_);
    count = num_output_buffers_;
  }
  num_output_buffers_ = count;
  ALOGI("Allocating %u output buffers (%u + %zu extra), coded %dx%d, visible "
        "[%d,%d,%d,%d]",
        count, requested, kExtraOutputBuffers, codedSize.width,
        codedSize.height, visibleRect.left, visibleRect.top, visibleRect.right,
        visibleRect.bottom);

  // Every picture id and lent frame belongs to the old pool, so all mappings restart from id 0.
  block_to_picture_.clear();
  lent_frames_.clear();
  waiting_frames_.clear();
  next_id_ = 0;
  // The old pool is released before the callback is asked for the new one.
  pool_.reset();
  pool_ = get_pool_cb_.Run(codedSize, kOutputPoolFormat, count);
  if (!pool_) {
    ALOGE("Failed to get VideoFramePool");
    enterError();
    return;
  }
  // AssignPictureBuffers is posted before any import, which importFrame posts only later as frames
  // arrive, so the accelerator learns the count first.
  postToMojo(base::BindOnce(&MojoDecoder::assignPictureBuffersOnMojoThread,
                            base::Unretained(this), count));
  tryFetchVideoFrame();
}

void MojoDecoder::tryFetchVideoFrame() {
  if (!pool_) {
    ALOGD("No video frame pool yet.");
    return;
  }
  // Stops once every picture id is assigned and all of them are lent to the accelerator. With 12
  // buffers, next_id_ 12 and 12 lent frames, nothing is fetched.
  if (next_id_ >= static_cast<int32_t>(num_output_buffers_) &&
      lent_frames_.size() >= num_output_buffers_) {
    return;
  }
  // Refused while a request is waiting: that one will fetch again.
  pool_->getVideoFrame(
      base::BindOnce(&MojoDecoder::onVideoFrameReady, weak_this_));
}

void MojoDecoder::onVideoFrameReady(
    std::optional<VideoFramePool::FrameWithBlockId> frameWithBlockId) {
  // A missing frame or a null frame both end decoding through onError.
  if (!frameWithBlockId || !frameWithBlockId->first) {
    ALOGE("Got nullptr VideoFrame.");
    onError();
    return;
  }
  std::unique_ptr<VideoFrame> frame = std::move(frameWithBlockId->first);
  const uint32_t block_id = frameWithBlockId->second;
  // A block seen before maps back to its picture id and is lent again through ReusePictureBuffer
  // instead of being imported.
  auto known = block_to_picture_.find(block_id);
  if (known != block_to_picture_.end()) {
    const int32_t picture_id = known->second;
    // A block already lent is not handed out twice; the frame obtained here is released when this
    // method returns.
    if (!lent_frames_.count(picture_id)) {
      lent_frames_[picture_id] = std::move(frame);
      postToMojo(base::BindOnce(&MojoDecoder::reusePictureBufferOnMojoThread,
                                base::Unretained(this), picture_id));
    }
  } else if (next_id_ < static_cast<int32_t>(num_output_buffers_)) {
    // A new block takes the next free id and is imported under it.
    const int32_t picture_id = next_id_++;
    block_to_picture_[block_id] = picture_id;
    importFrame(picture_id, *frame);
    // importFrame enters Error when the frame has no usable FD, and then the frame is not recorded
    // as lent.
    if (state_ == State::Error)
      return;
    lent_frames_[picture_id] = std::move(frame);
  } else {
    // With all ids taken, a new block is held in waiting_frames_ and fetching stops.
    waiting_frames_.push_back(std::move(frame));
    return;
  }
  // Each accepted frame asks for another until tryFetchVideoFrame's limit is reached.
  tryFetchVideoFrame();
}

void MojoDecoder::importFrame(int32_t pictureId, const VideoFrame& frame) {
  if (frame.getFDs().empty()) {
    ALOGE("VideoFrame has no FDs");
    enterError();
    return;
  }
  // Only the first FD is used; it is duplicated so the Mojo task can own and close its copy.
  base::ScopedFD fd(fcntl(frame.getFDs().front(), F_DUPFD_CLOEXEC, 0));
  if (!fd.is_valid()) {
    ALOGE("Failed to dup frame FD");
    enterError();
    return;
  }
  // Blocks here carry no gralloc handle: the layout is NV12 at the coded
  // width.
  const uint32_t stride = static_cast<uint32_t>(coded_size_.width);
  ALOGW("No gralloc handle, using computed NV12 layout: stride=%d",
        coded_size_.width);
  // Two NV12 planes at the coded size: luma first and chroma after stride times coded height
  // bytes. At 1920x1088 that is 1920 * 1088 = 2,088,960.
  std::vector<VideoFramePlane> planes = {
      {stride, 0, 0},
      {stride, size_t{stride} * static_cast<size_t>(coded_size_.height), 0}};
  // The format modifier is always 0 here.
  postToMojo(base::BindOnce(&MojoDecoder::importBufferOnMojoThread,
                            base::Unretained(this), pictureId, std::move(fd),
                            std::move(planes), uint64_t{0}));
}

void MojoDecoder::onPictureReady(int32_t pictureId,
                                 int32_t bitstreamId,
                                 Rect crop) {
  // Only frames currently lent to the accelerator can carry a decoded picture.
  auto it = lent_frames_.find(pictureId);
  if (it == lent_frames_.end()) {
    ALOGE("PictureReady for unknown picture buffer %d", pictureId);
    enterError();
    return;
  }
  std::unique_ptr<VideoFrame> frame = std::move(it->second);
  lent_frames_.erase(it);
  // The accelerator's bitstream id and crop are copied onto the frame before it is handed on.
  frame->setBitstreamId(bitstreamId);
  frame->setVisibleRect(crop);
  output_cb_.Run(std::move(frame));
  // Posted instead of called, so the next fetch runs after output_cb_ has returned.
  decoder_runner_->PostTask(
      FROM_HERE, base::BindOnce(&MojoDecoder::tryFetchVideoFrame, weak_this_));
}

// Decoder sequence: flush and drain.

void MojoDecoder::flush() {
  ALOGI("%s() state=%s", "flush", StateToString(state_));
  if (state_ == State::Error) {
    ALOGE("Ignore due to error state.");
    return;
  }
  // Idle means nothing is queued or sent, so there is nothing to abort.
  if (state_ == State::Idle) {
    ALOGD("Nothing need to flush, ignore.");
    return;
  }
  // Taken out first: a callback may queue new work.
  std::map<int32_t, DecodeCB> sent = std::move(decode_cbs_);
  // Clearing after each move leaves the members empty for certain, because a moved-from container
  // is only guaranteed to be valid, not empty.
  decode_cbs_.clear();
  DecodeCB drain_cb = std::move(drain_cb_);
  std::deque<DecodeRequest> queued = std::move(requests_);
  requests_.clear();
  // Flushing comes first, so a late onFlushDoneOnDecoder for an aborted drain is ignored, and
  // decode calls made from the callbacks below only queue.
  setState(State::Flushing);
  postToMojo(
      base::BindOnce(&MojoDecoder::resetOnMojoThread, base::Unretained(this)));
  // Sent buffers, any pending drain and queued requests are all aborted synchronously, in that
  // order.
  for (auto& [id, cb] : sent)
    std::move(cb).Run(DecodeStatus::kAborted);
  if (drain_cb)
    std::move(drain_cb).Run(DecodeStatus::kAborted);
  for (DecodeRequest& request : queued)
    std::move(request.decodeCb).Run(DecodeStatus::kAborted);
}

void MojoDecoder::onFlushDoneOnDecoder(bool ok) {
  // Also ignores a flush reply that arrives after flush has already switched the state to
  // Flushing.
  if (state_ != State::Draining) {
    ALOGW("Flush done but not in Draining state (state=%s)",
          StateToString(state_));
    return;
  }
  if (!ok) {
    ALOGE("VDA Flush failed");
    // Taken before enterError so the drain callback runs with the decoder already in Error.
    DecodeCB cb = std::move(drain_cb_);
    enterError();
    if (cb)
      std::move(cb).Run(DecodeStatus::kError);
    return;
  }
  // The drain callback runs only after the state has left Draining.
  DecodeCB cb = std::move(drain_cb_);
  // Input queued while draining goes on at once.
  setState(requests_.empty() ? State::Idle : State::Decoding);
  if (cb)
    std::move(cb).Run(DecodeStatus::kOk);
  pumpDecodeRequest();
}

void MojoDecoder::onResetDoneOnDecoder(bool ok) {
  // Replies that arrive after an error, or in any state other than Flushing, are dropped.
  if (state_ != State::Flushing) {
    ALOGW("Reset done but not in Flushing state (state=%s)",
          StateToString(state_));
    return;
  }
  if (!ok) {
    ALOGE("VDA Reset failed");
    enterError();
    return;
  }
  // Input queued while flushing goes on at once.
  setState(requests_.empty() ? State::Idle : State::Decoding);
  pumpDecodeRequest();
}

// Reached through VdaClient when the accelerator reports an error.
void MojoDecoder::onNotifyErrorOnDecoder() {
  ALOGE("%s()", "onNotifyErrorOnDecoder");
  enterError();
}

// Mojo thread: accelerator calls.

void MojoDecoder::importBufferOnMojoThread(int32_t pictureId,
                                           base::ScopedFD fd,
                                           std::vector<VideoFramePlane> planes,
                                           uint64_t modifier) {
  if (!vda_) {
    ALOGE("importBufferOnMojoThread: mVda not available");
    return;  // |fd| closes.
  }
  // Each plane is sent with its offset and stride narrowed to 32 bits.
  std::vector<arc::mojom::VideoFramePlanePtr> mojo_planes;
  for (const VideoFramePlane& plane : planes) {
    mojo_planes.push_back(arc::mojom::VideoFramePlane::New(
        static_cast<int32_t>(plane.mOffset), static_cast<int32_t>(plane.mStride)));
  }
  // The buffer is always imported as NV12, matching importFrame's computed layout.
  vda_->ImportBufferForPicture(
      pictureId, arc::mojom::HalPixelFormat::HAL_PIXEL_FORMAT_NV12,
      mojo::PlatformHandle(std::move(fd)), std::move(mojo_planes), modifier);
}

// Reuse and assign calls are dropped silently once vda_ is gone.
void MojoDecoder::reusePictureBufferOnMojoThread(int32_t pictureId) {
  if (vda_)
    vda_->ReusePictureBuffer(pictureId);
}

void MojoDecoder::assignPictureBuffersOnMojoThread(uint32_t count) {
  if (vda_)
    vda_->AssignPictureBuffers(count);
}

void MojoDecoder::flushOnMojoThread() {
  // Posts the flush result through the weak pointer, so a destroyed decoder never receives it.
  auto done = [](base::WeakPtr<MojoDecoder> decoder,
                 scoped_refptr<base::SingleThreadTaskRunner> runner,
                 bool ok) {
    runner->PostTask(FROM_HERE,
                     base::BindOnce(&MojoDecoder::onFlushDoneOnDecoder, decoder, ok));
  };
  // Without an accelerator the drain ends as a failed flush, which puts the decoder in Error.
  if (!vda_) {
    done(weak_this_, decoder_runner_, false);
    return;
  }
  // SUCCESS maps to true; every other result reports failure.
  vda_->Flush(base::BindOnce(
      [](decltype(done) done, base::WeakPtr<MojoDecoder> decoder,
         scoped_refptr<base::SingleThreadTaskRunner> runner,
         arc::mojom::VideoDecodeResult result) {
        done(decoder, runner, result == arc::mojom::VideoDecodeResult::SUCCESS);
      },
      done, weak_this_, decoder_runner_));
}

void MojoDecoder::resetOnMojoThread() {
  // Without an accelerator the reset fails, and onResetDoneOnDecoder then enters Error.
  if (!vda_) {
    decoder_runner_->PostTask(
        FROM_HERE,
        base::BindOnce(&MojoDecoder::onResetDoneOnDecoder, weak_this_, false));
    return;
  }
  vda_->Reset(base::BindOnce(
      [](base::WeakPtr<MojoDecoder> decoder,
         scoped_refptr<base::SingleThreadTaskRunner> runner,
         arc::mojom::VideoDecodeResult result) {
        runner->PostTask(
            FROM_HERE,
            base::BindOnce(&MojoDecoder::onResetDoneOnDecoder, decoder,
                           result == arc::mojom::VideoDecodeResult::SUCCESS));
      },
      weak_this_, decoder_runner_));
}

}  // namespace android
