#include "base/run_loop.h"

#include "base/logging.h"
#include "base/task/sd_event_loop.h"
#include "base/task/single_thread_task_executor.h"
#include "base/task/single_thread_task_runner.h"

namespace base {

struct RunLoop::State {
  internal::RunLoopControl control;
  scoped_refptr<SingleThreadTaskRunner> task_runner;
};

// static
void RunLoop::QuitState(State* state, bool when_idle) {
  (when_idle ? state->control.quit_when_idle : state->control.quit)
      .store(true, std::memory_order_release);
  // On its own thread the loop is not waiting: it looks at the flags before
  // it waits again, so a wake-up would only cost it an extra pass.
  if (!state->task_runner->BelongsToCurrentThread())
    state->task_runner->WakeUp();
}

RunLoop::RunLoop() : state_(std::make_shared<State>()) {
  state_->task_runner = SingleThreadTaskRunner::GetCurrentDefault();
}

RunLoop::~RunLoop() = default;

void RunLoop::Run() {
  SingleThreadTaskExecutor* executor = SingleThreadTaskExecutor::Current();
  CHECK(executor && executor->task_runner() == state_->task_runner)
      << "RunLoop::Run() on a thread other than its own";
  executor->loop()->Run(state_->control, /*until_idle=*/false);
}

void RunLoop::RunUntilIdle() {
  SingleThreadTaskExecutor* executor = SingleThreadTaskExecutor::Current();
  CHECK(executor && executor->task_runner() == state_->task_runner)
      << "RunLoop::RunUntilIdle() on a thread other than its own";
  executor->loop()->Run(state_->control, /*until_idle=*/true);
}

void RunLoop::Quit() {
  QuitState(state_.get(), /*when_idle=*/false);
}

void RunLoop::QuitWhenIdle() {
  QuitState(state_.get(), /*when_idle=*/true);
}

RepeatingClosure RunLoop::QuitClosure() {
  // Holds the shared state, not the loop, so a late call is harmless.
  return [state = state_] { QuitState(state.get(), /*when_idle=*/false); };
}

RepeatingClosure RunLoop::QuitWhenIdleClosure() {
  return [state = state_] { QuitState(state.get(), /*when_idle=*/true); };
}

}  // namespace base
