// Copyright 2026 The ZiveraOS Authors

#ifndef BRIDGESUPPORT_CANCELLATIONRELAY_H_
#define BRIDGESUPPORT_CANCELLATIONRELAY_H_

#include <memory>
#include <mutex>
#include <unordered_set>

#include <utils/RefBase.h>

namespace arc {

namespace internal {

class FutureLock;

// A relay's registrations. Locks hold it weakly rather than the relay
// itself: a lock going away while the relay is being destroyed (and is
// cancelling it) must still wait for that and unregister.
struct RelayListeners {
  // Order: this mutex, then a lock's own; never the other way round.
  std::mutex mutex;
  bool cancelled = false;
  std::unordered_set<FutureLock*> locks;
};

}  // namespace internal

// Cancels every future registered with it, once; futures registered later
// are cancelled at once. Destroying the relay cancels it.
class CancellationRelay : public android::RefBase {
 public:
  CancellationRelay();

  void cancel();
  // Registers |lock|, or cancels it at once if the relay is cancelled.
  void addListener(internal::FutureLock* lock);
  void removeListener(internal::FutureLock* lock);

  std::weak_ptr<internal::RelayListeners> listeners() const {
    return listeners_;
  }

 protected:
  ~CancellationRelay() override;

 private:
  const std::shared_ptr<internal::RelayListeners> listeners_;
};

}  // namespace arc

#endif  // BRIDGESUPPORT_CANCELLATIONRELAY_H_
