#ifndef TESTING_RUN_UNTIL_H_
#define TESTING_RUN_UNTIL_H_

#include <functional>

#include "base/time/time.h"

namespace zivera::test {

// Long enough for a loaded machine under the sanitizers; only a test that
// is failing ever waits this long.
inline constexpr base::TimeDelta kRunUntilTimeout = base::Seconds(60);

// Runs the current thread's task loop (a SingleThreadTaskExecutor must be
// in place) until `done` holds. `done` is checked whenever the loop has run
// out of ready tasks, and at least every millisecond for conditions that
// another thread changes. False when `bound` passed first: the bound is a
// safety net against hanging, never a measurement.
bool RunUntil(const std::function<bool()>& done,
              base::TimeDelta bound = kRunUntilTimeout);

// Runs the task loop for `span`, for checks that something does not happen.
void RunFor(base::TimeDelta span);

}  // namespace zivera::test

#endif  // TESTING_RUN_UNTIL_H_
