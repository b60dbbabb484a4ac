#ifndef BASE_TASK_SINGLE_THREAD_TASK_RUNNER_H_
#define BASE_TASK_SINGLE_THREAD_TASK_RUNNER_H_

#include <stddef.h>
#include <stdint.h>

#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "base/files/scoped_file.h"
#include "base/functional/callback.h"
#include "base/location.h"
#include "base/memory/scoped_refptr.h"
#include "base/time/time.h"

namespace base {

class RunLoop;
class SingleThreadTaskExecutor;

namespace internal {
class SdEventLoop;
}

// Runs tasks, in posting order, on the one thread that owns its loop.
// Posting is safe from any thread. Once the loop is gone, posting returns
// false and the task is dropped (destroyed on the posting thread).
class SingleThreadTaskRunner {
 public:
  SingleThreadTaskRunner(const SingleThreadTaskRunner&) = delete;
  SingleThreadTaskRunner& operator=(const SingleThreadTaskRunner&) = delete;
  ~SingleThreadTaskRunner();

  bool PostTask(const Location& from_here, OnceClosure task);
  // Runs |task| no sooner than |delay| from now. Tasks due at the same time
  // run in posting order; a non-positive delay is the same as PostTask.
  bool PostDelayedTask(const Location& from_here,
                       OnceClosure task,
                       TimeDelta delay);
  // Runs |task| here, then posts |reply| back to the current thread's runner.
  bool PostTaskAndReply(const Location& from_here,
                        OnceClosure task,
                        OnceClosure reply);

  bool BelongsToCurrentThread() const;
  bool RunsTasksInCurrentSequence() const { return BelongsToCurrentThread(); }

  // The runner of this thread's task executor; the executor must exist.
  static scoped_refptr<SingleThreadTaskRunner> GetCurrentDefault();
  static bool HasCurrentDefault();

 private:
  friend class SingleThreadTaskExecutor;
  friend class internal::SdEventLoop;
  friend class RunLoop;

  struct DelayedTask {
    TimeTicks run_time;
    uint64_t sequence;
    Location from_here;
    OnceClosure task;
  };

  SingleThreadTaskRunner();

  // Loop side; called on the owning thread only.

  // Moves delayed tasks that are due to the ready queue; returns the number
  // of ready tasks.
  size_t PromoteDueTasks();
  bool TakeReadyTask(OnceClosure* task);
  bool HasReadyTasks() const;
  // When the loop must wake next: null if a task is ready, Max() if nothing
  // is pending.
  TimeTicks NextRunTime() const;
  // Consumes a cross-thread wake-up.
  void ClearWakeUp();
  // Makes the loop's wait return (any thread).
  void WakeUp();
  int wakeup_fd() const { return wakeup_fd_.get(); }
  // Refuses further tasks and hands back the pending ones.
  std::vector<OnceClosure> Shutdown();

  // Wakes the loop if the caller is another thread. |mutex_| is held.
  void WakeUpLocked();

  const std::thread::id owner_;
  const ScopedFD wakeup_fd_;

  mutable std::mutex mutex_;
  bool accepting_ = true;
  bool wakeup_pending_ = false;
  uint64_t next_sequence_ = 0;
  std::deque<OnceClosure> ready_;
  std::vector<DelayedTask> delayed_;  // A min-heap on (run_time, sequence).
};

}  // namespace base

#endif  // BASE_TASK_SINGLE_THREAD_TASK_RUNNER_H_
