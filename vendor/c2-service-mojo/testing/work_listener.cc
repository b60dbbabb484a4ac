// Copyright 2026 The ZiveraOS Authors

#include "vendor/c2-service-mojo/testing/work_listener.h"

#include <chrono>
#include <utility>

#include "vendor/c2-service-mojo/testing/toy_stream.h"

namespace android::testing {
namespace {

// Upper bound on how long TakeWorks waits; once it passes, TakeWorks returns whatever has arrived,
// possibly fewer than asked.
constexpr auto kPromptly = std::chrono::seconds(20);

}  // namespace

void WorkListener::onWorkDone_nb(std::weak_ptr<C2Component>,
                                 std::list<std::unique_ptr<C2Work>> workItems) {
  // Works and errors arrive on component threads, so every access goes through mutex_, and each
  // change wakes TakeWorks through changed_.
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& work : workItems)
    works_.push_back(std::move(work));
  changed_.notify_all();
}

// Tripped setting results are dropped, not recorded.
void WorkListener::onTripped_nb(std::weak_ptr<C2Component>,
                                std::vector<std::shared_ptr<C2SettingResult>>) {}

void WorkListener::onError_nb(std::weak_ptr<C2Component>, uint32_t errorCode) {
  std::lock_guard<std::mutex> lock(mutex_);
  errors_.push_back(errorCode);
  changed_.notify_all();
}

std::vector<std::unique_ptr<C2Work>> WorkListener::TakeWorks(size_t count) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The wait ends early once |count| works are held, or after kPromptly with fewer.
  changed_.wait_for(lock, kPromptly, [&] { return works_.size() >= count; });
  // Takes all held works, possibly more than |count|, and empties the list so the next call counts
  // only new ones.
  return std::exchange(works_, {});
}

// Returns a copy; errors are kept for the listener's lifetime.
std::vector<uint32_t> WorkListener::errors() {
  std::lock_guard<std::mutex> lock(mutex_);
  return errors_;
}

std::unique_ptr<C2Work> ToyWork(uint64_t frame_index,
                                int index,
                                bool eos,
                                uint32_t width,
                                uint32_t height) {
  auto work = std::make_unique<C2Work>();
  work->input.ordinal.frameIndex = frame_index;
  // Timestamps step by 33333 per frame: frame 3 gets 99999.
  work->input.ordinal.timestamp = frame_index * 33333;
  if (eos)
    work->input.flags = C2FrameData::FLAG_END_OF_STREAM;
  if (index >= 0) {
    std::optional<C2ConstLinearBlock> block =
        ToyFrameBlock(static_cast<uint32_t>(index), width, height);
    // If no block comes back, the work goes out with no input buffer.
    if (block)
      work->input.buffers.push_back(C2Buffer::CreateLinearBuffer(*block));
  }
  // Each work carries one empty worklet.
  work->worklets.push_back(std::make_unique<C2Worklet>());
  return work;
}

}  // namespace android::testing
