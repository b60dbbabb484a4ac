/*
 * Captures lines written through liblog in this process. A registry of live captures, guarded by
 * one mutex, decides the hook: the first capture installs CapturingLogger, and removing the last
 * restores the plain stderr logger. The hook still writes each line to stderr, then copies it into
 * every registered capture. Each capture keeps its lines under its own mutex and condition
 * variable, so Add() wakes any thread blocked in WaitFor().
 */
#include "android/testing/log_capture.h"

#include <android/log.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace android {
namespace testing {
namespace {

std::mutex& CapturesMutex() {
  // Allocated once and never destroyed, so a log line from another thread during exit still finds
  // a valid mutex.
  static auto* mutex = new std::mutex();
  return *mutex;
}

std::vector<ScopedAndroidLogCapture*>& Captures() {
  static auto* captures = new std::vector<ScopedAndroidLogCapture*>();
  return *captures;
}

// liblog's hook still has its pre-release shape here; this is the one place
// that installs it.
void CapturingLogger(const __android_logger_data* data, const char* message) {
  __android_log_stderr_logger(data, message);
  // A null tag or message becomes "", since a std::string can't be built from null.
  AndroidLogLine line{data->priority, data->tag ? data->tag : "",
                      message ? message : ""};
  // The registry lock is held while each capture's Add() takes its own mutex. Locks are always
  // taken in that order.
  std::lock_guard<std::mutex> lock(CapturesMutex());
  for (ScopedAndroidLogCapture* capture : Captures())
    capture->Add(line);
}

}  // namespace

struct ScopedAndroidLogCapture::State {
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::vector<AndroidLogLine> lines;

  size_t CountLocked(std::string_view text) const {
    return std::count_if(lines.begin(), lines.end(), [&](const auto& line) {
      return line.message.find(text) != std::string::npos;
    });
  }
};

ScopedAndroidLogCapture::ScopedAndroidLogCapture() : state_(new State()) {
  std::lock_guard<std::mutex> lock(CapturesMutex());
  // Only the first capture installs the hook, so nested captures share it and each gets every
  // line.
  if (Captures().empty())
    __android_log_set_logger(&CapturingLogger);
  Captures().push_back(this);
}

ScopedAndroidLogCapture::~ScopedAndroidLogCapture() {
  {
    // Deregistered under the registry lock before |state_| is deleted, so the hook can no longer
    // reach a deleted state.
    std::lock_guard<std::mutex> lock(CapturesMutex());
    auto& captures = Captures();
    captures.erase(std::remove(captures.begin(), captures.end(), this),
                   captures.end());
    if (captures.empty())
      __android_log_set_logger(&__android_log_stderr_logger);
  }
  delete state_;
}

std::vector<AndroidLogLine> ScopedAndroidLogCapture::Lines() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->lines;
}

size_t ScopedAndroidLogCapture::Count(std::string_view text) const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->CountLocked(text);
}

bool ScopedAndroidLogCapture::WaitFor(std::string_view text,
                                      std::chrono::milliseconds timeout,
                                      size_t count) const {
  std::unique_lock<std::mutex> lock(state_->mutex);
  // The predicate is checked before waiting and again on each notify, so lines already captured
  // count at once. The result is false only if |count| matching lines never appeared within
  // |timeout|.
  return state_->changed.wait_for(
      lock, timeout, [&] { return state_->CountLocked(text) >= count; });
}

void ScopedAndroidLogCapture::Add(AndroidLogLine line) {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->lines.push_back(std::move(line));
  }
  // Notifies after unlocking, so woken waiters don't block straight away on the mutex.
  state_->changed.notify_all();
}

}  // namespace testing
}  // namespace android
