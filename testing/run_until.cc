/*
 * Spins the current thread's task runner until a condition holds or a time bound passes. It drains
 * ready tasks, checks the condition, and otherwise runs a loop that a 1 ms delayed quit task ends.
 * This sleeps briefly instead of busy-waiting. RunFor uses it with a condition on the clock.
 */
#include "testing/run_until.h"

#include "base/location.h"
#include "base/run_loop.h"
#include "base/task/single_thread_task_runner.h"

namespace zivera::test {

bool RunUntil(const std::function<bool()>& done, base::TimeDelta bound) {
  const base::TimeTicks deadline = base::TimeTicks::Now() + bound;
  for (;;) {
    base::RunLoop().RunUntilIdle();
    if (done()) {
      return true;
    }
    if (base::TimeTicks::Now() >= deadline) {
      return false;
    }
    // Nothing left to run here: give other threads a moment.
    base::RunLoop loop;
    // The 1 ms pause lets replies posted from other threads arrive. The condition is tested again
    // only after the next drain of ready tasks.
    base::SingleThreadTaskRunner::GetCurrentDefault()->PostDelayedTask(
        FROM_HERE, loop.QuitClosure(), base::Milliseconds(1));
    loop.Run();
  }
}

void RunFor(base::TimeDelta span) {
  const base::TimeTicks until = base::TimeTicks::Now() + span;
  // The bound is one second longer than the span, so the clock condition, rather than the bound,
  // ends the wait.
  RunUntil([until] { return base::TimeTicks::Now() >= until; },
           span + base::Seconds(1));
}

}  // namespace zivera::test
