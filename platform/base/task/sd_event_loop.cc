/*
 * Drives one thread's work. Run alternates between running the tasks that are ready and one
 * sd-event dispatch, blocking only until the next delayed task is due. Posts from other threads
 * reach a blocked loop through the runner's eventfd, which is registered as an I/O source whose
 * callback drains it. The quit flags in RunLoopControl are checked between tasks and between
 * passes. When sd-event is already dispatching, a nested loop polls that eventfd alone.
 */
#include "base/task/sd_event_loop.h"

#include <errno.h>
#include <poll.h>
#include <string.h>

#include <limits>

#include "base/logging.h"
#include "base/posix/eintr_wrapper.h"
#include "base/task/single_thread_task_runner.h"

namespace base::internal {

SdEventLoop::SdEventLoop()
    : task_runner_(
          scoped_refptr<SingleThreadTaskRunner>(new SingleThreadTaskRunner())) {
  int r = sd_event_new(&event_);
  CHECK_GE(r, 0) << "sd_event_new: " << strerror(-r);
  // userdata is the runner's raw pointer; the loop's own reference keeps the runner alive as long
  // as the source.
  r = sd_event_add_io(event_, &wakeup_source_, task_runner_->wakeup_fd(),
                      EPOLLIN, &SdEventLoop::OnWakeUp, task_runner_.get());
  CHECK_GE(r, 0) << "sd_event_add_io: " << strerror(-r);
}

SdEventLoop::~SdEventLoop() {
  Shutdown();
  sd_event_source_disable_unref(wakeup_source_);
  // Sources that others attached (sd-bus, watchers) hold their own
  // references; the loop is freed with the last of them.
  sd_event_unref(event_);
}

void SdEventLoop::Shutdown() {
  // Destroyed outside the runner's lock: a task's bound state may post, and
  // must see the refusal rather than deadlock.
  std::vector<OnceClosure> dropped = task_runner_->Shutdown();
  dropped.clear();
}

void SdEventLoop::Run(const RunLoopControl& control, bool until_idle) {
  while (!control.quit.load(std::memory_order_acquire)) {
    bool ran_tasks = RunReadyTasks(control);
    if (control.quit.load(std::memory_order_acquire))
      break;
    const bool idle_exit =
        until_idle || control.quit_when_idle.load(std::memory_order_acquire);
    // An idle exit must not block, so the dispatch polls with a zero timeout.
    int dispatched = WaitAndDispatch(/*may_block=*/!idle_exit);
    if (dispatched < 0)
      break;
    // Stops only after a pass in which nothing ran, no event fired and no task is ready or already
    // due; a delayed task an hour away does not hold the loop.
    if (idle_exit && !ran_tasks && dispatched == 0 &&
        !task_runner_->HasReadyTasks() &&
        task_runner_->NextRunTime() > TimeTicks::Now()) {
      break;
    }
  }
}

bool SdEventLoop::RunReadyTasks(const RunLoopControl& control) {
  // The budget is the ready count at the start, so a task posted by a running task waits for the
  // next pass, after an event dispatch.
  size_t budget = task_runner_->PromoteDueTasks();
  bool ran = false;
  while (budget-- > 0 && !control.quit.load(std::memory_order_acquire)) {
    OnceClosure task;
    if (!task_runner_->TakeReadyTask(&task))
      break;
    std::move(task).Run();
    ran = true;
  }
  return ran;
}

int SdEventLoop::WaitAndDispatch(bool may_block) {
  uint64_t timeout_us = 0;
  if (may_block) {
    TimeTicks next = task_runner_->NextRunTime();
    if (next.is_max()) {
      // With UINT64_MAX, sd_event_run waits without a timeout.
      timeout_us = std::numeric_limits<uint64_t>::max();
    } else {
      TimeDelta wait = next - TimeTicks::Now();
      // A ready task gives a null NextRunTime, so the wait is negative and the timeout is zero.
      timeout_us =
          wait.is_positive() ? static_cast<uint64_t>(wait.InMicroseconds()) : 0;
    }
  }

  int state = sd_event_get_state(event_);
  if (state == SD_EVENT_FINISHED || state == SD_EVENT_EXITING)
    return -1;
  if (state != SD_EVENT_INITIAL) {
    // A loop run from inside an event callback: sd-event cannot be
    // re-entered, so only tasks are served until it returns.
    if (!warned_nested_) {
      warned_nested_ = true;
      LOG(WARNING) << "Nested run loop inside an event callback serves "
                      "tasks only";
    }
    pollfd pfd = {task_runner_->wakeup_fd(), POLLIN, 0};
    // Rounds up so that poll does not wake before the task is due (1500 µs becomes 2 ms); no
    // timeout maps to poll's -1.
    int timeout_ms =
        timeout_us == std::numeric_limits<uint64_t>::max()
            ? -1
            : static_cast<int>(std::min<uint64_t>(
                  (timeout_us + 999) / 1000, std::numeric_limits<int>::max()));
    int r = HANDLE_EINTR(poll(&pfd, 1, timeout_ms));
    if (r > 0)
      task_runner_->ClearWakeUp();
    return r > 0 ? 1 : 0;
  }

  int r = sd_event_run(event_, timeout_us);
  if (r < 0) {
    if (r != -ESTALE)
      LOG(ERROR) << "sd_event_run: " << strerror(-r);
    return -1;
  }
  return r;
}

// static
int SdEventLoop::OnWakeUp(sd_event_source*, int, uint32_t, void* userdata) {
  static_cast<SingleThreadTaskRunner*>(userdata)->ClearWakeUp();
  return 0;
}

}  // namespace base::internal
