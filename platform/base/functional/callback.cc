/*
 * Defines the fatal path taken when a null callback is run.
 */
#include "base/functional/callback.h"

#include "base/logging.h"

namespace base::internal {

void RunNullCallback() {
  LOG(FATAL) << "Running a null callback";
}

}  // namespace base::internal
