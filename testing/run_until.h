#ifndef TESTING_RUN_UNTIL_H_
#define TESTING_RUN_UNTIL_H_

#include <functional>

#include "base/time/time.h"

namespace zivera::test {

// Runs the current thread's task loop until `done` holds, looking every few
// milliseconds, or until `bound` has passed. Returns whether `done` held.
// The bound is a safety net against hanging, never a measurement.
bool RunUntil(const std::function<bool()>& done,
              base::TimeDelta bound = base::Seconds(30));

// Runs the task loop for `span`, for checks that something does not happen.
void RunFor(base::TimeDelta span);

}  // namespace zivera::test

#endif  // TESTING_RUN_UNTIL_H_
