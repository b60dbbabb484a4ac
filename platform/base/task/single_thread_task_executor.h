#ifndef BASE_TASK_SINGLE_THREAD_TASK_EXECUTOR_H_
#define BASE_TASK_SINGLE_THREAD_TASK_EXECUTOR_H_

#include <memory>

#include "base/memory/scoped_refptr.h"
#include "base/task/sd_event_loop.h"
#include "base/task/single_thread_task_runner.h"

namespace base {

// Gives the current thread an sd-event loop and a default task runner for
// as long as it lives. One per thread. Destruction drops pending tasks;
// posting afterwards fails.
class SingleThreadTaskExecutor {
 public:
  SingleThreadTaskExecutor();
  SingleThreadTaskExecutor(const SingleThreadTaskExecutor&) = delete;
  SingleThreadTaskExecutor& operator=(const SingleThreadTaskExecutor&) = delete;
  ~SingleThreadTaskExecutor();

  const scoped_refptr<SingleThreadTaskRunner>& task_runner() const {
    return loop_->task_runner();
  }
  sd_event* event() const { return loop_->event(); }

  // This thread's executor, or null.
  static SingleThreadTaskExecutor* Current();
  internal::SdEventLoop* loop() const { return loop_.get(); }

 private:
  std::unique_ptr<internal::SdEventLoop> loop_;
};

}  // namespace base

#endif  // BASE_TASK_SINGLE_THREAD_TASK_EXECUTOR_H_
