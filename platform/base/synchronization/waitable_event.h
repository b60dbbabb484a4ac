#ifndef BASE_SYNCHRONIZATION_WAITABLE_EVENT_H_
#define BASE_SYNCHRONIZATION_WAITABLE_EVENT_H_

#include <condition_variable>
#include <mutex>

#include "base/time/time.h"

namespace base {

// An event one thread signals and others wait for. An AUTOMATIC event
// resets itself when a wait returns because of it; a MANUAL one stays
// signalled until Reset().
class WaitableEvent {
 public:
  enum class ResetPolicy { MANUAL, AUTOMATIC };
  enum class InitialState { SIGNALED, NOT_SIGNALED };

  explicit WaitableEvent(
      ResetPolicy reset_policy = ResetPolicy::MANUAL,
      InitialState initial_state = InitialState::NOT_SIGNALED);
  WaitableEvent(const WaitableEvent&) = delete;
  WaitableEvent& operator=(const WaitableEvent&) = delete;
  ~WaitableEvent();

  void Signal();
  void Reset();
  bool IsSignaled();
  void Wait();
  // False if |timeout| passed without a signal.
  bool TimedWait(TimeDelta timeout);

 private:
  // Called with |mutex_| held once the event is signalled.
  void ConsumeLocked();

  const ResetPolicy reset_policy_;
  std::mutex mutex_;
  std::condition_variable signalled_;
  bool signaled_;
};

}  // namespace base

#endif  // BASE_SYNCHRONIZATION_WAITABLE_EVENT_H_
