// Copyright 2026 The ZiveraOS Authors

#include "vendor/c2-service-mojo/testing/decoder_harness.h"

#include <C2PlatformSupport.h>

#include <chrono>
#include <utility>

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/synchronization/waitable_event.h"
#include "vendor/c2-service-mojo/testing/toy_stream.h"

namespace android::testing {
namespace {

// Bound for every wait on recorded state; a wait that runs out reports failure instead of hanging.
constexpr auto kPromptly = std::chrono::seconds(20);

}  // namespace

DecoderHarness::DecoderHarness() {
  // Started at once so that Create() and Run() can post to it.
  thread_.Start();
}

DecoderHarness::~DecoderHarness() {
  // The back end is destroyed on its own sequence, and only then is the thread stopped.
  Run([this](VideoDecoder*) { decoder_.reset(); });
  thread_.Stop();
}

std::optional<bool> DecoderHarness::Create(const VideoDecoderFactory& factory,
                                           base::TimeDelta bound,
                                           VideoCodec codec,
                                           size_t min_buffers) {
  // Shared with the task: if TimedWait() gives up first, the task still runs later and signals an
  // event that is still alive.
  auto done = std::make_shared<base::WaitableEvent>();
  scoped_refptr<base::SingleThreadTaskRunner> runner = thread_.task_runner();
  thread_.task_runner()->PostTask(
      FROM_HERE,
      base::BindOnce(
          [](DecoderHarness* self, VideoDecoderFactory factory,
             VideoCodec codec, size_t min_buffers,
             scoped_refptr<base::SingleThreadTaskRunner> runner,
             std::shared_ptr<base::WaitableEvent> done) {
            std::shared_ptr<C2BlockPool> blocks;
            GetCodec2BlockPool(C2BlockPool::BASIC_GRAPHIC, nullptr, &blocks);
            // The pool, output and error callbacks run wherever the back end calls them, so each
            // records under mutex_ and wakes every waiter.
            self->decoder_ = factory(
                codec, 1 << 20, min_buffers,
                base::BindRepeating(
                    [](DecoderHarness* self, std::shared_ptr<C2BlockPool> blocks,
                       scoped_refptr<base::SingleThreadTaskRunner> runner,
                       const ui::Size& size, HalPixelFormat format,
                       size_t count) {
                      {
                        std::lock_guard<std::mutex> lock(self->mutex_);
                        // Recorded before the pool is made, so WaitForPools() counts a request
                        // even when VideoFramePool::Create() fails.
                        self->pools_.push_back({size, count});
                        self->changed_.notify_all();
                      }
                      return VideoFramePool::Create(blocks, count, size, format,
                                                    runner);
                    },
                    self, blocks, runner),
                base::BindRepeating(
                    [](DecoderHarness* self, std::unique_ptr<VideoFrame> frame) {
                      std::lock_guard<std::mutex> lock(self->mutex_);
                      self->outputs_.push_back(std::move(frame));
                      self->changed_.notify_all();
                    },
                    self),
                base::BindRepeating(
                    [](DecoderHarness* self) {
                      std::lock_guard<std::mutex> lock(self->mutex_);
                      ++self->errors_;
                      self->changed_.notify_all();
                    },
                    self),
                runner);
            // Signalled only after the factory returns, so a factory that blocks past |bound|
            // makes Create() return nullopt.
            done->Signal();
          },
          this, factory, codec, min_buffers, runner, done));
  if (!done->TimedWait(bound))
    return std::nullopt;
  bool made = false;
  // decoder_ is read on its own thread; this task queues behind the factory task, so it sees what
  // the factory stored.
  Run([&made](VideoDecoder* decoder) { made = decoder != nullptr; });
  return made;
}

void DecoderHarness::Run(std::function<void(VideoDecoder*)> task) {
  // The caller blocks until the task has run, so calling Run() from the harness thread itself
  // would never return.
  base::WaitableEvent done;
  thread_.task_runner()->PostTask(
      FROM_HERE, base::BindOnce(
                     [](DecoderHarness* self,
                        std::function<void(VideoDecoder*)> task,
                        base::WaitableEvent* done) {
                       // The task gets a null pointer before Create() has stored a back end.
                       task(self->decoder_.get());
                       done->Signal();
                     },
                     this, std::move(task), &done));
  done.Wait();
}

void DecoderHarness::Decode(VideoDecoder* decoder,
                            int32_t id,
                            uint32_t index,
                            uint32_t width,
                            uint32_t height) {
  std::optional<C2ConstLinearBlock> block = ToyFrameBlock(index, width, height);
  // The buffer covers the whole encoded toy frame.
  auto buffer = std::make_unique<ConstBitstreamBuffer>(
      id, *block, block->offset(), block->size());
  decoder->decode(std::move(buffer), Recorder("decode " + std::to_string(id)));
}

VideoDecoder::DecodeCB DecoderHarness::Recorder(const std::string& key) {
  return base::BindOnce(
      [](DecoderHarness* self, std::string key,
         VideoDecoder::DecodeStatus status) {
        std::lock_guard<std::mutex> lock(self->mutex_);
        // A second status under the same key replaces the first.
        self->statuses_[key] = status;
        self->changed_.notify_all();
      },
      this, key);
}

bool DecoderHarness::WaitUntil(const std::function<bool()>& condition) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate is checked first, so a state already reached returns at once; false only if it
  // is still unmet after kPromptly.
  return changed_.wait_for(lock, kPromptly, condition);
}

std::optional<VideoDecoder::DecodeStatus> DecoderHarness::WaitForStatus(
    const std::string& key) {
  if (!WaitUntil([&] { return statuses_.count(key) > 0; }))
    return std::nullopt;
  // The lock is retaken after the wait; entries are never erased, so the key is still present.
  std::lock_guard<std::mutex> lock(mutex_);
  return statuses_[key];
}

bool DecoderHarness::WaitForOutputs(size_t count) {
  // Counts frames not yet taken: after TakeOutputs() empties the list, WaitForOutputs(1) waits for
  // a new one.
  return WaitUntil([&] { return outputs_.size() >= count; });
}

bool DecoderHarness::WaitForErrors(size_t count) {
  return WaitUntil([&] { return errors_ >= count; });
}

bool DecoderHarness::WaitForPools(size_t count) {
  return WaitUntil([&] { return pools_.size() >= count; });
}

std::vector<DecoderHarness::PoolRequest> DecoderHarness::pools() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Returns a copy, so callers can index it without holding the lock.
  return pools_;
}

std::vector<std::unique_ptr<VideoFrame>> DecoderHarness::TakeOutputs() {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::exchange(outputs_, {});
}

size_t DecoderHarness::errors() {
  std::lock_guard<std::mutex> lock(mutex_);
  return errors_;
}

}  // namespace android::testing
