/*
 * Holds the task queues behind one mutex. PostDelayedTask appends to a FIFO ready queue or pushes
 * onto a min-heap of delayed tasks. The loop on the owning thread promotes due tasks, takes them
 * one at a time and asks when it must next wake. Posts from other threads write to an eventfd
 * once, coalesced by wakeup_pending_, until the loop drains it. Shutdown clears accepting_ and
 * hands the queued tasks back so they are destroyed outside the lock.
 */
#include "base/task/single_thread_task_runner.h"

#include <stdint.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>

#include "base/logging.h"
#include "base/posix/eintr_wrapper.h"
#include "base/task/single_thread_task_executor.h"

namespace base {
namespace {

// Orders the delayed heap so that the earliest (then first-posted) task is
// at the front.
struct LaterThan {
  // The std heap algorithms keep the greatest element at the front, so comparing with greater-than
  // keeps the earliest there; at equal run times, sequence 3 comes before sequence 5.
  template <typename T>
  bool operator()(const T& a, const T& b) const {
    if (a.run_time != b.run_time)
      return a.run_time > b.run_time;
    return a.sequence > b.sequence;
  }
};

}  // namespace

// owner_ is the constructing thread. The eventfd is non-blocking, so ClearWakeUp's drain loop ends
// once the counter is empty.
SingleThreadTaskRunner::SingleThreadTaskRunner()
    : owner_(std::this_thread::get_id()),
      wakeup_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  PCHECK(wakeup_fd_.is_valid()) << "eventfd";
}

SingleThreadTaskRunner::~SingleThreadTaskRunner() = default;

bool SingleThreadTaskRunner::PostTask(const Location& from_here,
                                      OnceClosure task) {
  return PostDelayedTask(from_here, std::move(task), TimeDelta());
}

bool SingleThreadTaskRunner::PostDelayedTask(const Location& from_here,
                                             OnceClosure task,
                                             TimeDelta delay) {
  CHECK(task) << "Posting a null task from " << from_here.ToString();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (accepting_) {
      if (delay.is_positive()) {
        // next_sequence_ grows with every delayed post, so tasks with the same run_time keep their
        // posting order.
        delayed_.push_back(DelayedTask{TimeTicks::Now() + delay,
                                       next_sequence_++, from_here,
                                       std::move(task)});
        std::push_heap(delayed_.begin(), delayed_.end(), LaterThan());
      } else {
        ready_.push_back(std::move(task));
      }
      WakeUpLocked();
      return true;
    }
  }
  // |task| is destroyed here, outside the lock: its bound state may post.
  return false;
}

bool SingleThreadTaskRunner::PostTaskAndReply(const Location& from_here,
                                              OnceClosure task,
                                              OnceClosure reply) {
  // Taken on the calling thread, which must have an executor; the reply goes there and is dropped
  // if that runner has shut down.
  scoped_refptr<SingleThreadTaskRunner> reply_runner = GetCurrentDefault();
  return PostTask(
      from_here, [task = std::move(task), reply = std::move(reply),
                  reply_runner = std::move(reply_runner), from_here]() mutable {
        std::move(task).Run();
        reply_runner->PostTask(from_here, std::move(reply));
      });
}

bool SingleThreadTaskRunner::BelongsToCurrentThread() const {
  return std::this_thread::get_id() == owner_;
}

// static
scoped_refptr<SingleThreadTaskRunner>
SingleThreadTaskRunner::GetCurrentDefault() {
  SingleThreadTaskExecutor* executor = SingleThreadTaskExecutor::Current();
  CHECK(executor) << "No task executor on this thread";
  return executor->task_runner();
}

// static
bool SingleThreadTaskRunner::HasCurrentDefault() {
  return SingleThreadTaskExecutor::Current() != nullptr;
}

size_t SingleThreadTaskRunner::PromoteDueTasks() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (delayed_.empty())
    return ready_.size();
  // The clock is read only when some task waits for it.
  const TimeTicks now = TimeTicks::Now();
  // pop_heap moves the earliest task to the back, where it is taken from.
  while (!delayed_.empty() && delayed_.front().run_time <= now) {
    std::pop_heap(delayed_.begin(), delayed_.end(), LaterThan());
    ready_.push_back(std::move(delayed_.back().task));
    delayed_.pop_back();
  }
  return ready_.size();
}

bool SingleThreadTaskRunner::TakeReadyTask(OnceClosure* task) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (ready_.empty())
    return false;
  *task = std::move(ready_.front());
  ready_.pop_front();
  return true;
}

bool SingleThreadTaskRunner::HasReadyTasks() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return !ready_.empty();
}

TimeTicks SingleThreadTaskRunner::NextRunTime() const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!ready_.empty())
    return TimeTicks();
  if (delayed_.empty())
    return TimeTicks::Max();
  return delayed_.front().run_time;
}

void SingleThreadTaskRunner::ClearWakeUp() {
  std::lock_guard<std::mutex> lock(mutex_);
  uint64_t count;
  // A non-semaphore eventfd read returns the whole count and zeroes it; the next read fails with
  // EAGAIN and ends the loop.
  while (HANDLE_EINTR(read(wakeup_fd_.get(), &count, sizeof(count))) > 0) {
  }
  wakeup_pending_ = false;
}

void SingleThreadTaskRunner::WakeUp() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Coalesces wake-ups: while a write is pending, further wake-ups cost nothing until the loop
  // clears it, so thousands of cross-thread posts may make a single write.
  if (wakeup_pending_)
    return;
  wakeup_pending_ = true;
  uint64_t one = 1;
  // The counter cannot overflow: it is read before it reaches 2^64 - 1.
  (void)HANDLE_EINTR(write(wakeup_fd_.get(), &one, sizeof(one)));
}

void SingleThreadTaskRunner::WakeUpLocked() {
  // The owning thread is never blocked in the loop's wait while it posts;
  // the loop looks at the queues before it waits again.
  if (wakeup_pending_ || BelongsToCurrentThread())
    return;
  wakeup_pending_ = true;
  uint64_t one = 1;
  (void)HANDLE_EINTR(write(wakeup_fd_.get(), &one, sizeof(one)));
}

std::vector<OnceClosure> SingleThreadTaskRunner::Shutdown() {
  std::vector<OnceClosure> dropped;
  std::lock_guard<std::mutex> lock(mutex_);
  accepting_ = false;
  // Moves the tasks out instead of destroying them here, because their destructors may post and
  // would need mutex_ again.
  for (OnceClosure& task : ready_)
    dropped.push_back(std::move(task));
  for (DelayedTask& task : delayed_)
    dropped.push_back(std::move(task.task));
  ready_.clear();
  delayed_.clear();
  return dropped;
}

}  // namespace base
