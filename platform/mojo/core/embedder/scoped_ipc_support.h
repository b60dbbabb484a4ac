#ifndef MOJO_CORE_EMBEDDER_SCOPED_IPC_SUPPORT_H_
#define MOJO_CORE_EMBEDDER_SCOPED_IPC_SUPPORT_H_

#include "base/memory/scoped_refptr.h"
#include "base/task/single_thread_task_runner.h"

namespace mojo::core {

// Binds all inter-process Mojo traffic to |io_task_runner| for as long as
// it lives. Destroy it on that runner's thread: the channels close then.
class ScopedIPCSupport {
 public:
  enum class ShutdownPolicy { FAST = 0, CLEAN = 1 };

  ScopedIPCSupport(scoped_refptr<base::SingleThreadTaskRunner> io_task_runner,
                   ShutdownPolicy shutdown_policy);
  ~ScopedIPCSupport();
  ScopedIPCSupport(const ScopedIPCSupport&) = delete;
  ScopedIPCSupport& operator=(const ScopedIPCSupport&) = delete;

 private:
  scoped_refptr<base::SingleThreadTaskRunner> io_task_runner_;
};

}  // namespace mojo::core

#endif  // MOJO_CORE_EMBEDDER_SCOPED_IPC_SUPPORT_H_
