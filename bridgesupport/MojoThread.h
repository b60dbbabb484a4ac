// Copyright 2026 The ZiveraOS Authors

#ifndef BRIDGESUPPORT_MOJOTHREAD_H_
#define BRIDGESUPPORT_MOJOTHREAD_H_

#include <memory>

#include "base/memory/scoped_refptr.h"
#include "base/task/single_thread_task_runner.h"
#include "base/threading/thread.h"

namespace arc {

// The process's Mojo thread, "ArcMojoThread". Every Mojo binding and pointer
// of a component lives on it; other threads post work to its task runner.
class MojoThread {
 public:
  MojoThread();
  MojoThread(const MojoThread&) = delete;
  MojoThread& operator=(const MojoThread&) = delete;
  ~MojoThread();

  // Starts the thread with a loop that can watch file descriptors.
  bool start();
  // Both stop the thread and wait for it. Not from the thread itself.
  void stop();
  void join();

  bool isCurrentThread() const;
  // The loop exists once start() has returned.
  void waitForMessageLoop() const {}
  // Null when the thread has no running loop.
  scoped_refptr<base::SingleThreadTaskRunner> getTaskRunner() const;

 private:
  std::unique_ptr<base::Thread> thread_;
};

}  // namespace arc

#endif  // BRIDGESUPPORT_MOJOTHREAD_H_
