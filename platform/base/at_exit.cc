/*
 * Keeps a stack of exit managers through an atomic pointer to the newest one and each manager's
 * link to the one it replaced. Registration and processing both go to the newest manager, whose
 * tasks sit in a mutex-guarded vector that is run from the back.
 */
#include "base/at_exit.h"

#include <atomic>

#include "base/logging.h"

namespace base {
namespace {

std::atomic<AtExitManager*> g_top_manager{nullptr};

}  // namespace

AtExitManager::AtExitManager() : next_manager_(g_top_manager.load()) {
  g_top_manager.store(this);
}

AtExitManager::~AtExitManager() {
  DCHECK_EQ(g_top_manager.load(), this) << "AtExitManagers must nest";
  ProcessCallbacksNow();
  g_top_manager.store(next_manager_);
}

void AtExitManager::RegisterTask(OnceClosure task) {
  AtExitManager* manager = g_top_manager.load();
  if (!manager) {
    LOG(WARNING) << "An exit task was registered without an AtExitManager";
    return;
  }
  std::lock_guard<std::mutex> lock(manager->mutex_);
  manager->tasks_.push_back(std::move(task));
}

void AtExitManager::ProcessCallbacksNow() {
  AtExitManager* manager = g_top_manager.load();
  if (!manager)
    return;
  // Tasks are taken one at a time, so any registered while another runs are run in the same pass.
  while (true) {
    OnceClosure task;
    {
      std::lock_guard<std::mutex> lock(manager->mutex_);
      if (manager->tasks_.empty())
        return;
      task = std::move(manager->tasks_.back());
      manager->tasks_.pop_back();
    }
    // Outside the lock: a task may register another.
    std::move(task).Run();
  }
}

}  // namespace base
