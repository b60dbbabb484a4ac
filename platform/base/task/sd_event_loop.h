#ifndef BASE_TASK_SD_EVENT_LOOP_H_
#define BASE_TASK_SD_EVENT_LOOP_H_

#include <systemd/sd-event.h>

#include <atomic>

#include "base/memory/scoped_refptr.h"

namespace base {

class SingleThreadTaskRunner;

// The sd-event loop of the current thread's task executor, for attaching
// sd-bus connections and other event sources; null without an executor.
// Each executor makes a loop of its own rather than taking the thread's
// sd_event_default(), so attach to this, never to NULL: a test's leftover
// sources then die with its loop instead of firing in the next test.
sd_event* CurrentSdEvent();

namespace internal {

// What a running loop watches to know when to stop.
struct RunLoopControl {
  std::atomic<bool> quit{false};
  std::atomic<bool> quit_when_idle{false};
};

// One thread's sd-event loop, serving the task runner's queues between
// event dispatches.
class SdEventLoop {
 public:
  SdEventLoop();
  SdEventLoop(const SdEventLoop&) = delete;
  SdEventLoop& operator=(const SdEventLoop&) = delete;
  ~SdEventLoop();

  sd_event* event() const { return event_; }
  const scoped_refptr<SingleThreadTaskRunner>& task_runner() const {
    return task_runner_;
  }

  // Runs tasks and dispatches events until |control| says to quit, or, with
  // |until_idle|, until nothing is ready to run.
  void Run(const RunLoopControl& control, bool until_idle);

  // Drops every pending task; later posts fail.
  void Shutdown();

 private:
  // Runs at most the tasks that were ready when it started, so that event
  // sources are not starved. Returns whether any ran.
  bool RunReadyTasks(const RunLoopControl& control);
  // Dispatches one pending event, waiting for one (until the next delayed
  // task is due) if |may_block|. Returns 1 if something was dispatched, 0 if
  // not, or -1 if the sd-event loop has exited and cannot run any more.
  int WaitAndDispatch(bool may_block);

  static int OnWakeUp(sd_event_source* source,
                      int fd,
                      uint32_t revents,
                      void* userdata);

  sd_event* event_ = nullptr;
  sd_event_source* wakeup_source_ = nullptr;
  scoped_refptr<SingleThreadTaskRunner> task_runner_;
  bool warned_nested_ = false;
};

}  // namespace internal
}  // namespace base

#endif  // BASE_TASK_SD_EVENT_LOOP_H_
