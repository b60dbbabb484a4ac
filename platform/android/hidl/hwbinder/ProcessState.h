#ifndef HWBINDER_PROCESSSTATE_H_
#define HWBINDER_PROCESSSTATE_H_

#include <stddef.h>
#include <utils/Errors.h>
#include <utils/RefBase.h>
#include <utils/StrongPointer.h>

#include <memory>
#include <mutex>

namespace android {
namespace hardware {

namespace details {
class TransportLoop;
}  // namespace details

// The process's HIDL thread pool. Pool threads serve the services this
// process registered and deliver death notifications; at most the
// configured number of them run, so at most that many transactions are
// served at once.
class ProcessState : public virtual RefBase {
 public:
  // Lives until the process exits.
  static sp<ProcessState> self();

  // At most |maxThreads| pool threads; with |callerJoinsPool| one of them
  // is a thread that calls IPCThreadState::joinThreadPool().
  status_t setThreadPoolConfiguration(size_t maxThreads, bool callerJoinsPool);
  size_t getMaxThreads();

  // Starts the pool threads once; later calls do nothing.
  void startThreadPool();

  details::TransportLoop& transportLoop() { return *loop_; }

 private:
  ProcessState();
  ~ProcessState() override;

  std::mutex mutex_;
  size_t max_threads_ = 1;
  bool caller_joins_ = false;
  bool started_ = false;
  const std::unique_ptr<details::TransportLoop> loop_;
};

}  // namespace hardware
}  // namespace android

#endif  // HWBINDER_PROCESSSTATE_H_
