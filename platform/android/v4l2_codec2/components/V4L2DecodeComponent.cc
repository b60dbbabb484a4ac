// Copyright 2026 The ZiveraOS Authors

#include "v4l2_codec2/components/V4L2DecodeComponent.h"

#include <C2PlatformSupport.h>

#include <utility>

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/synchronization/waitable_event.h"
#include "v4l2_codec2/common/V4L2ComponentCommon.h"

namespace android {
namespace {

std::mutex& FactoryMutex() {
  static std::mutex mutex;
  return mutex;
}

// The factory is a function-local static that is never deleted, so it stays usable during static
// destruction. SetDecoderFactory and startTask reach it only while holding FactoryMutex.
VideoDecoderFactory& Factory() {
  static VideoDecoderFactory* factory = new VideoDecoderFactory();
  return *factory;
}

// Bitstream ids are positive 30-bit numbers.
int32_t BitstreamIdOf(const C2Work& work) {
  // Only the low 30 bits of frameIndex are kept, so frame indices 0x40000005 and 5 both give
  // bitstream id 5 and share one works_ slot.
  return static_cast<int32_t>(work.input.ordinal.frameIndex & 0x3FFFFFFF);
}

}  // namespace

// Replaces the process-wide factory. Components started afterwards copy the new one in startTask,
// while running ones keep the back end they already made.
void V4L2DecodeComponent::SetDecoderFactory(VideoDecoderFactory factory) {
  std::lock_guard<std::mutex> lock(FactoryMutex());
  Factory() = std::move(factory);
}

std::shared_ptr<C2Component> V4L2DecodeComponent::create(
    const std::string& name,
    c2_node_id_t id,
    C2ComponentFactory::ComponentDeleter deleter) {
  const std::optional<VideoCodec> codec = V4L2ComponentName::codecOf(name);
  if (!codec || V4L2ComponentName::isEncoder(name))
    return nullptr;
  auto intf = std::make_shared<V4L2DecodeInterface>(name, id, *codec);
  return std::shared_ptr<C2Component>(new V4L2DecodeComponent(std::move(intf)),
                                      std::move(deleter));
}

V4L2DecodeComponent::V4L2DecodeComponent(
    std::shared_ptr<V4L2DecodeInterface> intf)
    : intf_(std::move(intf)) {}

V4L2DecodeComponent::~V4L2DecodeComponent() {
  release();
}

c2_status_t V4L2DecodeComponent::setListener_vb(
    const std::shared_ptr<Listener>& listener,
    c2_blocking_t /*mayBlock*/) {
  std::lock_guard<std::mutex> lock(mutex_);
  // While the component is running, the listener can only be cleared, not replaced; in every other
  // state, including after release, any listener is accepted.
  if (state_ == State::kRunning && listener)
    return C2_BAD_STATE;
  listener_ = listener;
  return C2_OK;
}

// The event may live on the caller's stack because Wait does not return until the posted task has
// signalled it. Calling this from the component thread itself would wait forever.
void V4L2DecodeComponent::runOnThread(base::OnceClosure task) {
  base::WaitableEvent done;
  thread_->task_runner()->PostTask(
      FROM_HERE, base::BindOnce(
                     [](base::OnceClosure task, base::WaitableEvent* done) {
                       std::move(task).Run();
                       done->Signal();
                     },
                     std::move(task), &done));
  done.Wait();
}

c2_status_t V4L2DecodeComponent::start() {
  std::lock_guard<std::mutex> control(control_mutex_);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_ != State::kStopped)
      return C2_BAD_STATE;
  }
  // Each start makes a fresh thread. If the thread or the back end fails, the thread is torn down
  // and the state stays kStopped, so start can be tried again.
  thread_ = std::make_unique<base::Thread>("V4L2DecodeComponent");
  if (!thread_->Start()) {
    thread_.reset();
    return C2_CORRUPTED;
  }
  bool ok = false;
  runOnThread(base::BindOnce(&V4L2DecodeComponent::startTask,
                             base::Unretained(this), &ok));
  if (!ok) {
    thread_->Stop();
    thread_.reset();
    return C2_CORRUPTED;
  }
  // The state becomes kRunning only after startTask succeeded, so queue_nb and drain_nb never post
  // to a thread without a decoder.
  std::lock_guard<std::mutex> lock(mutex_);
  state_ = State::kRunning;
  return C2_OK;
}

void V4L2DecodeComponent::startTask(bool* ok) {
  VideoDecoderFactory factory;
  {
    std::lock_guard<std::mutex> lock(FactoryMutex());
    factory = Factory();
  }
  // Fails, leaving ok false, when no factory is registered or no basic graphic block pool can be
  // had.
  if (!factory ||
      GetCodec2BlockPool(C2BlockPool::BASIC_GRAPHIC, nullptr, &graphic_pool_) !=
          C2_OK) {
    return;
  }
  scoped_refptr<base::SingleThreadTaskRunner> runner = thread_->task_runner();
  auto weak = weak_factory_.GetWeakPtr();
  {
    // weak_this_ is published under mutex_ because queue_nb and drain_nb read it on caller threads
    // to bind into posted tasks.
    std::lock_guard<std::mutex> lock(mutex_);
    weak_this_ = weak;
  }
  // The pool callback captures graphic_pool_ and the component runner, so every frame pool the
  // back end asks for draws from the same block pool and answers on this thread. The output and
  // error callbacks hold the weak pointer, so they stop running once it is invalidated.
  decoder_ = factory(
      intf_->getVideoCodec(), kInputBufferSize, kMinNumOutputBuffers,
      base::BindRepeating(
          [](std::shared_ptr<C2BlockPool> pool,
             scoped_refptr<base::SingleThreadTaskRunner> runner,
             const ui::Size& size, HalPixelFormat format, size_t count) {
            return VideoFramePool::Create(pool, count, size, format, runner);
          },
          graphic_pool_, runner),
      base::BindRepeating(&V4L2DecodeComponent::onOutputFrame, weak),
      base::BindRepeating(&V4L2DecodeComponent::reportError, weak,
                          C2_CORRUPTED),
      runner);
  *ok = decoder_ != nullptr;
  // When the back end could not be made, the weak pointers already handed out are invalidated so
  // nothing bound to them runs.
  if (!*ok)
    weak_factory_.InvalidateWeakPtrs();
}

c2_status_t V4L2DecodeComponent::stop() {
  std::lock_guard<std::mutex> control(control_mutex_);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Stopping is allowed from kRunning or kError. The state changes before stopTask runs, so
    // queue_nb and drain_nb refuse new work from that point.
    if (state_ != State::kRunning && state_ != State::kError)
      return C2_BAD_STATE;
    state_ = State::kStopped;
  }
  runOnThread(base::BindOnce(&V4L2DecodeComponent::stopTask,
                             base::Unretained(this)));
  // Tasks still queued behind stopTask find their weak pointer invalidated and do nothing before
  // the thread exits.
  thread_->Stop();
  thread_.reset();
  return C2_OK;
}

void V4L2DecodeComponent::stopTask() {
  // Invalidation comes first so nothing the back end calls back while it is destroyed reaches this
  // object. Pending works are dropped without being reported.
  weak_factory_.InvalidateWeakPtrs();
  decoder_.reset();
  works_.clear();
  graphic_pool_.reset();
}

c2_status_t V4L2DecodeComponent::reset() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_ == State::kReleased)
      return C2_BAD_STATE;
    if (state_ == State::kStopped)
      return C2_OK;
  }
  const c2_status_t status = stop();
  // Another caller may stop the component between the check above and stop(); the C2_BAD_STATE
  // that follows counts as success here.
  return status == C2_BAD_STATE ? C2_OK : status;
}

c2_status_t V4L2DecodeComponent::release() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_ == State::kReleased)
      return C2_BAD_STATE;
  }
  // Stops a running or failed component first. Afterwards every control call except setListener_vb
  // answers C2_BAD_STATE, and the destructor's own release does nothing.
  reset();
  std::lock_guard<std::mutex> lock(mutex_);
  state_ = State::kReleased;
  listener_.reset();
  return C2_OK;
}

c2_status_t V4L2DecodeComponent::queue_nb(
    std::list<std::unique_ptr<C2Work>>* const items) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (state_ != State::kRunning)
    return C2_BAD_STATE;
  // Each work is posted as its own task in list order, so queueTask sees works in the order they
  // were queued; items is left empty.
  while (!items->empty()) {
    thread_->task_runner()->PostTask(
        FROM_HERE, base::BindOnce(&V4L2DecodeComponent::queueTask, weak_this_,
                                  std::move(items->front())));
    items->pop_front();
  }
  return C2_OK;
}

c2_status_t V4L2DecodeComponent::announce_nb(
    const std::vector<C2WorkOrdinalStruct>& /*items*/) {
  return C2_OMITTED;
}

void V4L2DecodeComponent::queueTask(std::unique_ptr<C2Work> work) {
  // A new work whose id is still pending replaces the entry already held in works_.
  const int32_t id = BitstreamIdOf(*work);
  const bool eos = work->input.flags & C2FrameData::FLAG_END_OF_STREAM;
  std::optional<C2ConstLinearBlock> input;
  if (!work->input.buffers.empty() && work->input.buffers.front() &&
      !work->input.buffers.front()->data().linearBlocks.empty()) {
    input = work->input.buffers.front()->data().linearBlocks.front();
  }
  // Input without data (an end-of-stream marker) needs no decoding.
  PendingWork& pending = works_[id];
  pending.work = std::move(work);
  // Work with no buffer or zero bytes, such as a bare end-of-stream marker, starts with both
  // decoded and output set, so it is complete as soon as the rules in reportDoneWorks allow.
  pending.decoded = !input || input->size() == 0;
  pending.output = pending.decoded;
  if (!pending.decoded) {
    decoder_->decode(
        std::make_unique<ConstBitstreamBuffer>(id, *input, input->offset(),
                                               input->size()),
        base::BindOnce(&V4L2DecodeComponent::onDecodeDone,
                       weak_factory_.GetWeakPtr(), id));
  }
  // An end-of-stream work starts a drain even when its own data was just sent, and its completion
  // is reported from onDrainDone. Other works are checked at once, which finishes an empty non-EOS
  // work immediately.
  if (eos) {
    decoder_->drain(base::BindOnce(&V4L2DecodeComponent::onDrainDone,
                                   weak_factory_.GetWeakPtr()));
  } else {
    reportDoneWorks(/*drained=*/false);
  }
}

void V4L2DecodeComponent::onDecodeDone(int32_t bitstreamId,
                                       VideoDecoder::DecodeStatus status) {
  // kAborted answers follow a flush whose works were already returned, so they are ignored. kError
  // moves a running component into kError instead.
  if (status == VideoDecoder::DecodeStatus::kAborted)
    return;
  if (status == VideoDecoder::DecodeStatus::kError) {
    reportError(C2_CORRUPTED);
    return;
  }
  auto it = works_.find(bitstreamId);
  if (it == works_.end())
    return;
  it->second.decoded = true;
  reportDoneWorks(/*drained=*/false);
}

void V4L2DecodeComponent::onOutputFrame(std::unique_ptr<VideoFrame> frame) {
  // Frames are matched to works by bitstream id. The worklet takes the frame's graphic block and
  // the input ordinal, replacing any earlier worklet, so a second frame for the same id wins.
  auto it = works_.find(frame->getBitstreamId());
  if (it == works_.end())
    return;  // Its work was flushed.
  C2Work& work = *it->second.work;
  auto worklet = std::make_unique<C2Worklet>();
  worklet->output.ordinal = work.input.ordinal;
  worklet->output.buffers.push_back(
      C2Buffer::CreateGraphicBuffer(frame->getGraphicBlock()));
  work.worklets.clear();
  work.worklets.push_back(std::move(worklet));
  it->second.output = true;
  reportDoneWorks(/*drained=*/false);
}

void V4L2DecodeComponent::onDrainDone(VideoDecoder::DecodeStatus status) {
  if (status == VideoDecoder::DecodeStatus::kAborted)
    return;
  if (status == VideoDecoder::DecodeStatus::kError) {
    reportError(C2_CORRUPTED);
    return;
  }
  reportDoneWorks(/*drained=*/true);
}

void V4L2DecodeComponent::reportDoneWorks(bool drained) {
  std::list<std::unique_ptr<C2Work>> done;
  for (auto it = works_.begin(); it != works_.end();) {
    PendingWork& pending = it->second;
    const bool eos =
        pending.work->input.flags & C2FrameData::FLAG_END_OF_STREAM;
    // After a drain, decoded input that made no picture is done too; the
    // end-of-stream work waits for the drain.
    const bool complete = pending.decoded && (drained || (pending.output && !eos));
    if (!complete) {
      ++it;
      continue;
    }
    C2Work& work = *pending.work;
    // A work that made no picture is returned with an empty worklet carrying its input ordinal.
    if (work.worklets.empty()) {
      work.worklets.push_back(std::make_unique<C2Worklet>());
      work.worklets.front()->output.ordinal = work.input.ordinal;
    }
    if (eos) {
      work.worklets.front()->output.flags = C2FrameData::FLAG_END_OF_STREAM;
    }
    work.workletsProcessed = 1;
    work.result = C2_OK;
    done.push_back(std::move(pending.work));
    it = works_.erase(it);
  }
  if (done.empty())
    return;
  // The listener is copied under mutex_ and called outside it, so a listener that calls
  // setListener_vb from onWorkDone_nb does not block on mutex_.
  std::shared_ptr<Listener> listener;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    listener = listener_;
  }
  if (listener)
    listener->onWorkDone_nb(weak_from_this(), std::move(done));
}

void V4L2DecodeComponent::reportError(c2_status_t error) {
  std::shared_ptr<Listener> listener;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only a running component moves to kError. stop still accepts it from there, while queue_nb,
    // drain_nb and flush_sm refuse.
    if (state_ == State::kRunning)
      state_ = State::kError;
    listener = listener_;
  }
  if (listener)
    listener->onError_nb(weak_from_this(), static_cast<uint32_t>(error));
}

c2_status_t V4L2DecodeComponent::flush_sm(
    flush_mode_t /*mode*/,
    std::list<std::unique_ptr<C2Work>>* const flushedWork) {
  // Holding control_mutex_ keeps flush from interleaving with start or stop. It returns only after
  // flushTask has moved every pending work into flushedWork with result C2_NOT_FOUND.
  std::lock_guard<std::mutex> control(control_mutex_);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_ != State::kRunning)
      return C2_BAD_STATE;
  }
  runOnThread(base::BindOnce(&V4L2DecodeComponent::flushTask,
                             base::Unretained(this), flushedWork));
  return C2_OK;
}

void V4L2DecodeComponent::flushTask(
    std::list<std::unique_ptr<C2Work>>* flushed) {
  // The back end's flush makes pending decode and drain callbacks answer kAborted, which
  // onDecodeDone and onDrainDone ignore.
  if (decoder_)
    decoder_->flush();
  for (auto& [id, pending] : works_) {
    pending.work->result = C2_NOT_FOUND;
    flushed->push_back(std::move(pending.work));
  }
  works_.clear();
}

c2_status_t V4L2DecodeComponent::drain_nb(drain_mode_t /*mode*/) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (state_ != State::kRunning)
    return C2_BAD_STATE;
  // The task holds weak_this_, so it does nothing once stopTask has run. The drain result arrives
  // through onDrainDone, which completes decoded works that made no picture.
  thread_->task_runner()->PostTask(
      FROM_HERE, base::BindOnce(
                     [](base::WeakPtr<V4L2DecodeComponent> self) {
                       if (self && self->decoder_) {
                         self->decoder_->drain(base::BindOnce(
                             &V4L2DecodeComponent::onDrainDone, self));
                       }
                     },
                     weak_this_));
  return C2_OK;
}

}  // namespace android
