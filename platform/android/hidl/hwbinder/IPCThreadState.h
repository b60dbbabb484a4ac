#ifndef HWBINDER_IPCTHREADSTATE_H_
#define HWBINDER_IPCTHREADSTATE_H_

#include <sys/types.h>

namespace android {
namespace hardware {

// Per-thread transport state: who sent the transaction this thread serves.
class IPCThreadState {
 public:
  static IPCThreadState* self();

  // The sender of the transaction being served (from SO_PEERCRED); this
  // process outside a transaction.
  pid_t getCallingPid() const;
  uid_t getCallingUid() const;

  // Serves transactions on this thread; never returns.
  void joinThreadPool(bool isMain = true);

  // Set by the transport around each transaction it serves.
  void setCallingIdentity(pid_t pid, uid_t uid);
  void clearCallingIdentity();

 private:
  IPCThreadState() = default;

  bool in_transaction_ = false;
  pid_t calling_pid_ = 0;
  uid_t calling_uid_ = 0;
};

}  // namespace hardware
}  // namespace android

#endif  // HWBINDER_IPCTHREADSTATE_H_
