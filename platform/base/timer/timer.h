#ifndef BASE_TIMER_TIMER_H_
#define BASE_TIMER_TIMER_H_

#include "base/functional/callback.h"
#include "base/location.h"
#include "base/memory/scoped_refptr.h"
#include "base/memory/weak_ptr.h"
#include "base/task/single_thread_task_runner.h"
#include "base/time/time.h"

namespace base {
namespace internal {

// Shared machinery: one delayed task on the current thread's runner at a
// time. Restarting a running timer for a later time keeps the posted task
// and lets it re-post itself, so a frequently reset timer does not pile up
// tasks. Use a timer on the thread that started it.
class TimerBase {
 public:
  TimerBase(const TimerBase&) = delete;
  TimerBase& operator=(const TimerBase&) = delete;

  bool IsRunning() const { return is_running_; }
  TimeDelta GetCurrentDelay() const { return delay_; }
  void Stop();

 protected:
  TimerBase();
  virtual ~TimerBase();

  // Arms the timer |delay_| from now.
  void StartInternal(const Location& posted_from, TimeDelta delay);
  void Schedule(TimeTicks desired_run_time);
  virtual void RunUserTask() = 0;
  virtual void OnStop() {}

  Location posted_from_;
  TimeDelta delay_;
  bool is_running_ = false;

 private:
  void OnScheduledTaskRun();
  void PostTaskAt(TimeTicks run_time);

  scoped_refptr<SingleThreadTaskRunner> task_runner_;
  TimeTicks desired_run_time_;
  TimeTicks scheduled_run_time_;
  bool task_posted_ = false;
  WeakPtrFactory<TimerBase> weak_factory_{this};
};

}  // namespace internal

// Runs a task once after a delay. Start() on a running timer replaces it.
class OneShotTimer : public internal::TimerBase {
 public:
  OneShotTimer() = default;
  ~OneShotTimer() override;

  void Start(const Location& posted_from, TimeDelta delay, OnceClosure task);
  // Restarts the delay with the same task; the timer must have a task.
  void Reset();

 private:
  void RunUserTask() override;
  void OnStop() override;

  OnceClosure user_task_;
};

// Runs a task every |delay| until stopped.
class RepeatingTimer : public internal::TimerBase {
 public:
  RepeatingTimer() = default;
  ~RepeatingTimer() override;

  void Start(const Location& posted_from,
             TimeDelta delay,
             RepeatingClosure task);
  // Restarts the delay from now; the timer must have a task.
  void Reset();

 private:
  void RunUserTask() override;

  RepeatingClosure user_task_;
};

}  // namespace base

#endif  // BASE_TIMER_TIMER_H_
