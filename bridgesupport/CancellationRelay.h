// Copyright 2026 The ZiveraOS Authors

#ifndef BRIDGESUPPORT_CANCELLATIONRELAY_H_
#define BRIDGESUPPORT_CANCELLATIONRELAY_H_

#include <mutex>
#include <unordered_set>

#include <utils/RefBase.h>

namespace arc {

namespace internal {
class FutureLock;
}

// Cancels every future registered with it, once; futures registered later
// are cancelled at once. Destroying the relay cancels it.
class CancellationRelay : public android::RefBase {
 public:
  CancellationRelay() = default;

  void cancel();
  // Registers |lock|, or cancels it at once if the relay is cancelled.
  void addListener(internal::FutureLock* lock);
  void removeListener(internal::FutureLock* lock);

 protected:
  ~CancellationRelay() override;

 private:
  // Order: this mutex, then a lock's own; never the other way round.
  std::mutex mutex_;
  bool cancelled_ = false;
  std::unordered_set<internal::FutureLock*> locks_;
};

}  // namespace arc

#endif  // BRIDGESUPPORT_CANCELLATIONRELAY_H_
