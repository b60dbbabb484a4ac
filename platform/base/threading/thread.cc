#include "base/threading/thread.h"

#include <pthread.h>

#include "base/location.h"
#include "base/logging.h"
#include "base/run_loop.h"
#include "base/task/single_thread_task_executor.h"

namespace base {

Thread::Thread(const std::string& name) : name_(name) {}

Thread::~Thread() {
  Stop();
}

bool Thread::Start() {
  CHECK(!IsRunning()) << "Thread " << name_ << " started twice";
  std::promise<Started> promise;
  std::future<Started> future = promise.get_future();
  // The thread owns the promise, so it never outlives set_value().
  thread_ = std::thread(
      [this, promise = std::move(promise)]() mutable { ThreadMain(&promise); });
  Started started = future.get();
  task_runner_ = std::move(started.task_runner);
  quit_ = std::move(started.quit);
  return true;
}

bool Thread::StartWithOptions(const Options& /* options */) {
  return Start();
}

void Thread::Stop() {
  if (!IsRunning())
    return;
  CHECK(thread_.get_id() != std::this_thread::get_id())
      << "Thread " << name_ << " cannot stop itself";
  // Queued behind the tasks posted so far, so those still run.
  task_runner_->PostTask(FROM_HERE, quit_);
  thread_.join();
  quit_.Reset();
}

void Thread::ThreadMain(std::promise<Started>* started) {
  // The kernel limits thread names to 15 characters.
  pthread_setname_np(pthread_self(), name_.substr(0, 15).c_str());
  SingleThreadTaskExecutor executor;
  RunLoop run_loop;
  started->set_value(Started{executor.task_runner(), run_loop.QuitClosure()});
  run_loop.Run();
}

}  // namespace base
