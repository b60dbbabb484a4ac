/*
 * Holds the process-wide state of the transport: a single ProcessState owning the TransportLoop
 * that pool threads run, plus per-thread IPCThreadState. setThreadPoolConfiguration() takes effect
 * only before startThreadPool(), which spawns detached threads that each loop forever in
 * TransportLoop::Run(). While the loop serves a transaction, it records the caller's pid and uid
 * in the serving thread's IPCThreadState. Outside a transaction, the process's own ids are
 * reported.
 */
#include <hwbinder/ProcessState.h>

#include <hwbinder/IPCThreadState.h>
#include <hwbinder/transport_loop.h>
#include <log/log.h>
#include <pthread.h>
#include <unistd.h>

#include <string>
#include <thread>

#undef LOG_TAG
#define LOG_TAG "hwbinder"

namespace android {
namespace hardware {

sp<ProcessState> ProcessState::self() {
  // Pool threads run until exit, so the state is never destroyed.
  static ProcessState* const instance = [] {
    auto* state = new ProcessState();
    // The extra strong reference keeps the count above zero, so no sp<> release can ever delete
    // the instance.
    state->incStrong(state);
    return state;
  }();
  return instance;
}

ProcessState::ProcessState() : loop_(new details::TransportLoop()) {}

ProcessState::~ProcessState() = default;

status_t ProcessState::setThreadPoolConfiguration(size_t maxThreads,
                                                  bool callerJoinsPool) {
  LOG_ALWAYS_FATAL_IF(maxThreads < 1,
                      "The thread pool needs at least one thread");
  std::lock_guard<std::mutex> lock(mutex_);
  if (started_) {
    ALOGE("The thread pool is already running");
    return INVALID_OPERATION;
  }
  max_threads_ = maxThreads;
  caller_joins_ = callerJoinsPool;
  return OK;
}

size_t ProcessState::getMaxThreads() {
  std::lock_guard<std::mutex> lock(mutex_);
  return max_threads_;
}

void ProcessState::startThreadPool() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (started_)
    return;
  started_ = true;
  // When the caller joins the pool, one thread is left for it to supply through joinThreadPool().
  // For example, maxThreads 4 with callerJoins spawns 3 threads, and maxThreads 1 with callerJoins
  // spawns none.
  const size_t count = caller_joins_ ? max_threads_ - 1 : max_threads_;
  for (size_t i = 0; i < count; ++i) {
    std::thread([this, i] {
      std::string name =
          "HwBinder:" + std::to_string(getpid()) + "_" + std::to_string(i + 1);
      // Names run HwBinder:<pid>_1 upward. They are cut to 15 characters because Linux thread
      // names hold 16 bytes including the terminator.
      pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
      loop_->Run();
    }).detach();
  }
}

IPCThreadState* IPCThreadState::self() {
  static thread_local IPCThreadState state;
  return &state;
}

pid_t IPCThreadState::getCallingPid() const {
  // Outside a transaction, the caller is this process itself.
  return in_transaction_ ? calling_pid_ : getpid();
}

uid_t IPCThreadState::getCallingUid() const {
  return in_transaction_ ? calling_uid_ : getuid();
}

void IPCThreadState::joinThreadPool(bool /* isMain */) {
  // Runs the same loop as the spawned threads and never returns.
  ProcessState::self()->transportLoop().Run();
}

void IPCThreadState::setCallingIdentity(pid_t pid, uid_t uid) {
  in_transaction_ = true;
  calling_pid_ = pid;
  calling_uid_ = uid;
}

void IPCThreadState::clearCallingIdentity() {
  in_transaction_ = false;
}

}  // namespace hardware
}  // namespace android
