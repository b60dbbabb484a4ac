#ifndef MOJO_CORE_CORE_H_
#define MOJO_CORE_CORE_H_

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "base/memory/scoped_refptr.h"
#include "base/task/single_thread_task_runner.h"
#include "mojo/core/dispatcher.h"
#include "mojo/public/c/system/types.h"

namespace mojo::core {

class Channel;

// The process-wide handle table and the one lock that guards every
// dispatcher and channel.
class Core {
 public:
  static Core* Get();

  std::mutex& lock() { return lock_; }

  MojoHandle AddDispatcherLocked(std::shared_ptr<Dispatcher> dispatcher);
  std::shared_ptr<Dispatcher> GetDispatcherLocked(MojoHandle handle);
  // The same without taking a reference: only good while the lock is held
  // and the handle stays open.
  Dispatcher* FindDispatcherLocked(MojoHandle handle);
  std::shared_ptr<Dispatcher> TakeDispatcherLocked(MojoHandle handle);

  void RegisterChannelLocked(std::shared_ptr<Channel> channel);
  void UnregisterChannelLocked(Channel* channel);
  // Closes every channel now; runs on the IPC task runner.
  void ShutDownChannels();

  void SetIOTaskRunner(scoped_refptr<base::SingleThreadTaskRunner> runner);
  // The IPC support's runner, else the calling thread's default runner.
  scoped_refptr<base::SingleThreadTaskRunner> GetIOTaskRunner();

  MojoResult Close(MojoHandle handle);

 private:
  Core() = default;

  std::mutex lock_;
  MojoHandle next_handle_ = 1;
  std::map<MojoHandle, std::shared_ptr<Dispatcher>> handles_;
  std::map<Channel*, std::shared_ptr<Channel>> channels_;
  scoped_refptr<base::SingleThreadTaskRunner> io_runner_;
};

}  // namespace mojo::core

#endif  // MOJO_CORE_CORE_H_
