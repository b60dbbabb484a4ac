// Copyright 2026 The ZiveraOS Authors

#ifndef VENDOR_C2_SERVICE_MOJO_MOJOREPLY_H_
#define VENDOR_C2_SERVICE_MOJO_MOJOREPLY_H_

#include <condition_variable>
#include <memory>
#include <mutex>

#include "base/time/time.h"

namespace android {

// The outcome of work a component's sequence waits for on the Mojo thread.
// The Mojo side holds reporters; the first report wins, and when the last
// reporter goes without reporting (a reply callback dropped with its pipe)
// the outcome is failure. Late reports after the waiter gave up only touch
// this shared state.
class MojoReply {
 public:
  class Reporter {
   public:
    explicit Reporter(std::shared_ptr<MojoReply> reply)
        : reply_(std::move(reply)) {}
    Reporter(const Reporter&) = delete;
    Reporter& operator=(const Reporter&) = delete;
    ~Reporter() { reply_->Report(false); }
    void Report(bool ok) { reply_->Report(ok); }

   private:
    const std::shared_ptr<MojoReply> reply_;
  };

  // A reply and the one reporter the Mojo side shares among its callbacks.
  static std::pair<std::shared_ptr<MojoReply>, std::shared_ptr<Reporter>>
  Make() {
    auto reply = std::make_shared<MojoReply>();
    return {reply, std::make_shared<Reporter>(reply)};
  }

  // True only for a successful report within |bound|.
  bool Wait(base::TimeDelta bound) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::microseconds(bound.InMicroseconds()),
                      [this] { return reported_; });
    return reported_ && ok_;
  }

  void Report(bool ok) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (reported_)
      return;
    reported_ = true;
    ok_ = ok;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool reported_ = false;
  bool ok_ = false;
};

}  // namespace android

#endif  // VENDOR_C2_SERVICE_MOJO_MOJOREPLY_H_
