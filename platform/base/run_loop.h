#ifndef BASE_RUN_LOOP_H_
#define BASE_RUN_LOOP_H_

#include <memory>

#include "base/functional/callback.h"
#include "base/memory/scoped_refptr.h"

namespace base {

class SingleThreadTaskRunner;

namespace internal {
struct RunLoopControl;
}

// Runs the current thread's task loop until told to quit. Needs a
// SingleThreadTaskExecutor on this thread. Quit() before Run() makes Run()
// return at once; Quit() from a task ends Run() after that task.
class RunLoop {
 public:
  RunLoop();
  RunLoop(const RunLoop&) = delete;
  RunLoop& operator=(const RunLoop&) = delete;
  ~RunLoop();

  void Run();
  // Runs until no task is ready and no event is pending; delayed tasks that
  // are not yet due are left alone.
  void RunUntilIdle();

  // Safe from any thread.
  void Quit();
  void QuitWhenIdle();
  // Closures that quit this loop; they may be run on any thread, and do
  // nothing once the loop is gone.
  RepeatingClosure QuitClosure();
  RepeatingClosure QuitWhenIdleClosure();

 private:
  struct State;
  static void QuitState(State* state, bool when_idle);

  const std::shared_ptr<State> state_;
};

}  // namespace base

#endif  // BASE_RUN_LOOP_H_
