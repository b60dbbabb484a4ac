#include "testing/run_until.h"

#include "base/location.h"
#include "base/run_loop.h"
#include "base/task/single_thread_task_runner.h"

namespace zivera::test {

bool RunUntil(const std::function<bool()>& done, base::TimeDelta bound) {
  const base::TimeTicks deadline = base::TimeTicks::Now() + bound;
  while (!done()) {
    if (base::TimeTicks::Now() >= deadline)
      return false;
    base::RunLoop loop;
    base::SingleThreadTaskRunner::GetCurrentDefault()->PostDelayedTask(
        FROM_HERE, loop.QuitClosure(), base::Milliseconds(5));
    loop.Run();
  }
  return true;
}

void RunFor(base::TimeDelta span) {
  const base::TimeTicks until = base::TimeTicks::Now() + span;
  RunUntil([until] { return base::TimeTicks::Now() >= until; },
           span + base::Seconds(1));
}

}  // namespace zivera::test
