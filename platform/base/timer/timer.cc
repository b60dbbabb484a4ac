#include "base/timer/timer.h"

#include <utility>

#include "base/functional/bind.h"
#include "base/logging.h"

namespace base {
namespace internal {

TimerBase::TimerBase() = default;

TimerBase::~TimerBase() = default;

void TimerBase::Stop() {
  is_running_ = false;
  task_posted_ = false;
  weak_factory_.InvalidateWeakPtrs();
  OnStop();
}

void TimerBase::StartInternal(const Location& posted_from, TimeDelta delay) {
  posted_from_ = posted_from;
  delay_ = delay;
  scoped_refptr<SingleThreadTaskRunner> current =
      SingleThreadTaskRunner::GetCurrentDefault();
  if (task_runner_ != current) {
    weak_factory_.InvalidateWeakPtrs();
    task_posted_ = false;
    task_runner_ = std::move(current);
  }
  is_running_ = true;
  Schedule(TimeTicks::Now() + delay);
}

void TimerBase::Schedule(TimeTicks desired_run_time) {
  desired_run_time_ = desired_run_time;
  // A posted task that runs no later than wanted re-posts itself for the
  // remainder; only an earlier deadline needs a new task.
  if (task_posted_ && scheduled_run_time_ <= desired_run_time_)
    return;
  weak_factory_.InvalidateWeakPtrs();
  PostTaskAt(desired_run_time_);
}

void TimerBase::PostTaskAt(TimeTicks run_time) {
  scheduled_run_time_ = run_time;
  task_posted_ = true;
  task_runner_->PostDelayedTask(
      posted_from_,
      BindOnce(&TimerBase::OnScheduledTaskRun, weak_factory_.GetWeakPtr()),
      run_time - TimeTicks::Now());
}

void TimerBase::OnScheduledTaskRun() {
  task_posted_ = false;
  if (!is_running_)
    return;
  if (desired_run_time_ > TimeTicks::Now()) {
    PostTaskAt(desired_run_time_);
    return;
  }
  // The user task may stop, restart or destroy the timer.
  RunUserTask();
}

}  // namespace internal

OneShotTimer::~OneShotTimer() {
  Stop();
}

void OneShotTimer::Start(const Location& posted_from,
                         TimeDelta delay,
                         OnceClosure task) {
  user_task_ = std::move(task);
  StartInternal(posted_from, delay);
}

void OneShotTimer::Reset() {
  CHECK(user_task_) << "OneShotTimer::Reset() without a task";
  StartInternal(posted_from_, delay_);
}

void OneShotTimer::RunUserTask() {
  OnceClosure task = std::move(user_task_);
  Stop();
  std::move(task).Run();
}

void OneShotTimer::OnStop() {
  user_task_.Reset();
}

RepeatingTimer::~RepeatingTimer() {
  Stop();
}

void RepeatingTimer::Start(const Location& posted_from,
                           TimeDelta delay,
                           RepeatingClosure task) {
  user_task_ = std::move(task);
  StartInternal(posted_from, delay);
}

void RepeatingTimer::Reset() {
  CHECK(user_task_) << "RepeatingTimer::Reset() without a task";
  StartInternal(posted_from_, delay_);
}

void RepeatingTimer::RunUserTask() {
  // The next run is scheduled first, so the task may Stop() or restart the
  // timer; the copy keeps the task alive if it destroys the timer.
  Schedule(TimeTicks::Now() + delay_);
  RepeatingClosure task = user_task_;
  task.Run();
}

}  // namespace base
