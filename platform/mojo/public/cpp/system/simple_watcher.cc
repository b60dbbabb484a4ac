/*
 * Watches a message pipe for signals and runs a callback on one task runner. Watch() registers a
 * trigger on the pipe's dispatcher. The trigger's fire function holds only a weak reference to the
 * shared State, and it posts at most one pending run, or defers it when it is already on the
 * runner's thread. A run queries the handle and reports OK when a watched signal is satisfied, or
 * FAILED_PRECONDITION when none can be. Cancel() first clears State's watcher pointer, so any
 * queued run finds nothing, then removes the trigger.
 */
#include "mojo/public/cpp/system/simple_watcher.h"

#include <atomic>
#include <mutex>
#include <utility>

#include "base/functional/bind.h"
#include "mojo/core/core.h"
#include "mojo/core/deferred_signals.h"
#include "mojo/core/message_pipe_dispatcher.h"

namespace mojo {

// Shared with the trigger, which may fire on any thread: it only posts a
// task (or defers the signal), at most one at a time, that finds the watcher
// if it still exists.
struct SimpleWatcher::State final : core::DeferredSignal {
  void Run() override {
    // posted is cleared before the watcher is looked up, so a signal arriving during OnSignal()
    // schedules another run instead of being dropped.
    posted.store(false, std::memory_order_release);
    if (SimpleWatcher* current = watcher.load(std::memory_order_acquire))
      current->OnSignal();
  }

  std::atomic<SimpleWatcher*> watcher{nullptr};
  std::atomic<bool> posted{false};
};

// A null runner means the current thread's default runner; the location and arming policy are
// ignored.
SimpleWatcher::SimpleWatcher(const base::Location& /*from_here*/,
                             ArmingPolicy /*arming_policy*/,
                             scoped_refptr<base::SingleThreadTaskRunner> runner)
    : runner_(runner ? std::move(runner)
                     : base::SingleThreadTaskRunner::GetCurrentDefault()) {}

SimpleWatcher::~SimpleWatcher() {
  Cancel();
}

MojoResult SimpleWatcher::Watch(Handle handle,
                                MojoHandleSignals signals,
                                ReadyCallback callback) {
  // Any earlier watch is cancelled first, so a failed Watch() also leaves the watcher inactive.
  Cancel();
  auto* core = core::Core::Get();
  std::lock_guard<std::mutex> lock(core->lock());
  auto dispatcher = core->GetDispatcherLocked(handle.value());
  if (!dispatcher || dispatcher->type() != core::Dispatcher::Type::kMessagePipe)
    return MOJO_RESULT_INVALID_ARGUMENT;
  handle_ = handle;
  signals_ = signals;
  callback_ = std::move(callback);
  // Each watch gets a fresh State. Runs posted for an earlier watch hold the old State, whose
  // watcher is already null.
  state_ = std::make_shared<State>();
  state_->watcher = this;
  trigger_ = std::make_shared<core::SignalTrigger>();
  std::weak_ptr<State> weak_state = state_;
  scoped_refptr<base::SingleThreadTaskRunner> runner = runner_;
  trigger_->fire = [weak_state, runner]() {
    auto state = weak_state.lock();
    if (!state)
      return;
    // Only the first fire since the last Run() schedules anything; later fires are dropped until
    // Run() clears the flag.
    if (state->posted.exchange(true, std::memory_order_acq_rel))
      return;
    // On the runner's own thread, the run is deferred if a deferral scope accepts it; otherwise it
    // is posted.
    if (runner->BelongsToCurrentThread() &&
        core::DeferredSignalScope::Defer(state)) {
      return;
    }
    runner->PostTask(
        FROM_HERE,
        base::BindOnce([](std::shared_ptr<State> state) { state->Run(); },
                       std::move(state)));
  };
  static_cast<core::MessagePipeDispatcher*>(dispatcher.get())
      ->AddTriggerLocked(trigger_);
  // Report what is already there.
  trigger_->fire();
  return MOJO_RESULT_OK;
}

void SimpleWatcher::Cancel() {
  if (!state_)
    return;
  // Cleared before anything else, so a posted run that starts after this point finds no watcher.
  state_->watcher.store(nullptr, std::memory_order_release);
  {
    auto* core = core::Core::Get();
    std::lock_guard<std::mutex> lock(core->lock());
    // The pipe may already be closed, in which case there is no trigger to remove.
    auto dispatcher = core->GetDispatcherLocked(handle_.value());
    if (dispatcher &&
        dispatcher->type() == core::Dispatcher::Type::kMessagePipe) {
      static_cast<core::MessagePipeDispatcher*>(dispatcher.get())
          ->RemoveTriggerLocked(trigger_.get());
    }
  }
  state_.reset();
  trigger_.reset();
  callback_.Reset();
  handle_ = Handle();
}

// Does nothing unless a watch is active. Otherwise it fires just as a signal would, subject to the
// one-pending-run rule.
void SimpleWatcher::ArmOrNotify() {
  if (!trigger_)
    return;
  std::lock_guard<std::mutex> lock(core::Core::Get()->lock());
  trigger_->fire();
}

void SimpleWatcher::OnSignal() {
  MojoHandleSignals satisfied = 0;
  MojoHandleSignals satisfiable = 0;
  // If the query fails, no callback runs.
  if (MojoQueryHandleSignalsState(handle_.value(), &satisfied, &satisfiable) !=
      MOJO_RESULT_OK) {
    return;
  }
  // A copy: the callback may destroy this watcher.
  ReadyCallback callback = callback_;
  // Example: when watching READABLE, a queued message reports OK. With no message and a closed
  // peer, READABLE can no longer be satisfied, so the callback gets FAILED_PRECONDITION. In any
  // other case nothing runs.
  if (satisfied & signals_) {
    callback.Run(MOJO_RESULT_OK);
  } else if (!(satisfiable & signals_)) {
    callback.Run(MOJO_RESULT_FAILED_PRECONDITION);
  }
}

}  // namespace mojo
