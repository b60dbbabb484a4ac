#ifndef HIDL_TASKRUNNER_H_
#define HIDL_TASKRUNNER_H_

#include <stddef.h>

#include <functional>

namespace android {
namespace hardware {
namespace details {

// The oneway queue of passthrough wrappers. Passthrough objects are never
// made by this runtime (see wrapPassthrough), so the queue refuses work.
class TaskRunner {
 public:
  void start(size_t /* limit */) {}
  bool push(const std::function<void(void)>&) { return false; }
};

}  // namespace details
}  // namespace hardware
}  // namespace android

#endif  // HIDL_TASKRUNNER_H_
