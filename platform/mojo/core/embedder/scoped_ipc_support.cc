#include "mojo/core/embedder/scoped_ipc_support.h"

#include <utility>

#include "mojo/core/core.h"

namespace mojo::core {

ScopedIPCSupport::ScopedIPCSupport(
    scoped_refptr<base::SingleThreadTaskRunner> io_task_runner,
    ShutdownPolicy /*shutdown_policy*/)
    : io_task_runner_(std::move(io_task_runner)) {
  Core::Get()->SetIOTaskRunner(io_task_runner_);
}

ScopedIPCSupport::~ScopedIPCSupport() {
  // Every pipe to another process sees its peer close.
  Core::Get()->ShutDownChannels();
  Core::Get()->SetIOTaskRunner(nullptr);
}

}  // namespace mojo::core
