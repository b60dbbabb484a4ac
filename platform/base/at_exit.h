#ifndef BASE_AT_EXIT_H_
#define BASE_AT_EXIT_H_

#include <mutex>
#include <vector>

#include "base/functional/callback.h"

namespace base {

// Runs the callbacks registered while it lives, last first, when it is
// destroyed. One is meant to live for the process (or a test).
class AtExitManager {
 public:
  AtExitManager();
  AtExitManager(const AtExitManager&) = delete;
  AtExitManager& operator=(const AtExitManager&) = delete;
  ~AtExitManager();

  // Registers with the newest live manager; dropped if there is none.
  static void RegisterTask(OnceClosure task);
  // Runs the newest manager's callbacks now, last first.
  static void ProcessCallbacksNow();

 private:
  std::mutex mutex_;
  std::vector<OnceClosure> tasks_;
  AtExitManager* const next_manager_;
};

}  // namespace base

#endif  // BASE_AT_EXIT_H_
