#ifndef MOJO_PUBLIC_CPP_SYSTEM_SIMPLE_WATCHER_H_
#define MOJO_PUBLIC_CPP_SYSTEM_SIMPLE_WATCHER_H_

#include <memory>

#include "base/functional/callback.h"
#include "base/location.h"
#include "base/memory/scoped_refptr.h"
#include "base/task/single_thread_task_runner.h"
#include "mojo/public/c/system/types.h"
#include "mojo/public/cpp/system/handle.h"

namespace mojo {

namespace core {
struct SignalTrigger;
}

// Calls back on its task runner while a message pipe handle is readable
// (MOJO_RESULT_OK) or once its peer has closed with nothing left to read
// (MOJO_RESULT_FAILED_PRECONDITION).
class SimpleWatcher {
 public:
  enum class ArmingPolicy { AUTOMATIC, MANUAL };
  using ReadyCallback = base::RepeatingCallback<void(MojoResult)>;

  SimpleWatcher(const base::Location& from_here,
                ArmingPolicy arming_policy,
                scoped_refptr<base::SingleThreadTaskRunner> runner = nullptr);
  ~SimpleWatcher();
  SimpleWatcher(const SimpleWatcher&) = delete;
  SimpleWatcher& operator=(const SimpleWatcher&) = delete;

  MojoResult Watch(Handle handle,
                   MojoHandleSignals signals,
                   ReadyCallback callback);
  void Cancel();
  bool IsWatching() const { return state_ != nullptr; }

  // Checks the handle again and schedules the callback if it is ready.
  void ArmOrNotify();

 private:
  struct State;
  void OnSignal();

  scoped_refptr<base::SingleThreadTaskRunner> runner_;
  Handle handle_;
  MojoHandleSignals signals_ = 0;
  ReadyCallback callback_;
  std::shared_ptr<State> state_;
  std::shared_ptr<core::SignalTrigger> trigger_;
};

}  // namespace mojo

#endif  // MOJO_PUBLIC_CPP_SYSTEM_SIMPLE_WATCHER_H_
