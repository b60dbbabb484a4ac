/*
 * Checks that a manager runs its tasks last-registered first when destroyed, and that a nested
 * manager takes only the tasks registered while it is the newest.
 */
#include "base/at_exit.h"

#include <string>

#include "base/functional/bind.h"
#include "gtest/gtest.h"

namespace base {
namespace {

TEST(AtExitManagerTest, RunsTasksLastFirstWhenDestroyed) {
  std::string order;
  {
    AtExitManager manager;
    AtExitManager::RegisterTask(BindOnce([](std::string* s) { *s += "a"; },
                                         &order));
    AtExitManager::RegisterTask(BindOnce([](std::string* s) { *s += "b"; },
                                         &order));
    // Registering a task does not run it.
    EXPECT_EQ(order, "");
  }
  EXPECT_EQ(order, "ba");
}

TEST(AtExitManagerTest, NestedManagerRunsOnlyItsOwnTasks) {
  std::string order;
  AtExitManager outer;
  AtExitManager::RegisterTask(BindOnce([](std::string* s) { *s += "outer"; },
                                       &order));
  {
    AtExitManager inner;
    AtExitManager::RegisterTask(BindOnce([](std::string* s) { *s += "inner"; },
                                         &order));
  }
  // Destroying the inner manager ran only its own task; the outer task waits until it is processed
  // explicitly.
  EXPECT_EQ(order, "inner");
  AtExitManager::ProcessCallbacksNow();
  EXPECT_EQ(order, "innerouter");
}

}  // namespace
}  // namespace base
