#ifndef BASE_THREADING_THREAD_H_
#define BASE_THREADING_THREAD_H_

#include <future>
#include <memory>
#include <string>
#include <thread>

#include "base/functional/callback.h"
#include "base/message_loop/message_pump_type.h"
#include "base/memory/scoped_refptr.h"
#include "base/task/single_thread_task_runner.h"

namespace base {

// A thread with its own task loop. Stop() lets the tasks already posted run,
// then quits the loop and joins; tasks posted later are dropped. The
// destructor stops the thread.
class Thread {
 public:
  explicit Thread(const std::string& name);
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  ~Thread();

  struct Options {
    Options() = default;
    Options(MessagePumpType type, size_t size)
        : message_pump_type(type), stack_size(size) {}

    MessagePumpType message_pump_type = MessagePumpType::DEFAULT;
    size_t stack_size = 0;  // 0: the default
  };

  // Returns once the thread's task runner accepts tasks.
  bool Start();
  // Every loop here can watch descriptors; IO and DEFAULT start alike.
  bool StartWithOptions(const Options& options);
  // Must not be called from the thread itself.
  void Stop();
  bool IsRunning() const { return thread_.joinable(); }

  // Null before Start(). After Stop() it refuses tasks.
  scoped_refptr<SingleThreadTaskRunner> task_runner() const {
    return task_runner_;
  }
  const std::string& thread_name() const { return name_; }

 private:
  struct Started {
    scoped_refptr<SingleThreadTaskRunner> task_runner;
    RepeatingClosure quit;
  };

  void ThreadMain(std::promise<Started>* started);

  const std::string name_;
  std::thread thread_;
  scoped_refptr<SingleThreadTaskRunner> task_runner_;
  RepeatingClosure quit_;
};

}  // namespace base

#endif  // BASE_THREADING_THREAD_H_
