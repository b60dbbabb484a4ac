/*
 * Checks that a Thread runs posted tasks on its own OS thread with its runner as that thread's
 * default, that Stop() runs tasks already queued and drops pending delayed ones, and that a
 * stopped Thread can start again. Results written by the worker are read only after a reply task,
 * Stop() or destruction has synchronized with it.
 */
#include "base/threading/thread.h"

#include <atomic>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "base/location.h"
#include "base/run_loop.h"
#include "base/task/single_thread_task_executor.h"
#include "base/task/single_thread_task_runner.h"

namespace base {
namespace {

TEST(ThreadTest, StartPostStop) {
  Thread thread("Worker");
  EXPECT_FALSE(thread.IsRunning());
  ASSERT_TRUE(thread.Start());
  EXPECT_TRUE(thread.IsRunning());
  EXPECT_FALSE(thread.task_runner()->BelongsToCurrentThread());

  // The main thread needs its own executor and loop so the worker can post the quit back;
  // loop.Run() returns only after the worker has recorded its values.
  SingleThreadTaskExecutor executor;
  RunLoop loop;
  std::thread::id worker_id;
  bool default_is_worker = false;
  thread.task_runner()->PostTask(
      FROM_HERE, [&, reply_to = executor.task_runner(),
                  quit = loop.QuitClosure(), runner = thread.task_runner()] {
        worker_id = std::this_thread::get_id();
        default_is_worker =
            SingleThreadTaskRunner::GetCurrentDefault() == runner;
        reply_to->PostTask(FROM_HERE, quit);
      });
  loop.Run();
  EXPECT_NE(worker_id, std::this_thread::get_id());
  EXPECT_TRUE(default_is_worker);

  thread.Stop();
  EXPECT_FALSE(thread.IsRunning());
  // After Stop() the runner is still held but refuses work, so PostTask reports false.
  EXPECT_FALSE(thread.task_runner()->PostTask(FROM_HERE, [] {}));
}

TEST(ThreadTest, StopRunsTasksPostedBeforeAndDropsTheRest) {
  std::atomic<int> ran{0};
  auto dropped = std::make_shared<int>(0);
  {
    Thread thread("Worker");
    ASSERT_TRUE(thread.Start());
    for (int i = 0; i < 100; ++i)
      thread.task_runner()->PostTask(FROM_HERE, [&ran] { ++ran; });
    // Held by a task that never becomes due; freed when the loop goes.
    thread.task_runner()->PostDelayedTask(
        FROM_HERE, [dropped] { ADD_FAILURE(); }, Hours(1));
    thread.Stop();
  }
  EXPECT_EQ(ran.load(), 100);
  // A use_count of 1 means the delayed task's copy of the shared_ptr was destroyed with the loop
  // without running.
  EXPECT_EQ(dropped.use_count(), 1);
}

TEST(ThreadTest, DestructorStopsAndRestartWorks) {
  auto thread = std::make_unique<Thread>("Worker");
  ASSERT_TRUE(thread->Start());
  thread->Stop();
  // Start() works again because join() left thread_ unjoinable, so IsRunning() is false.
  ASSERT_TRUE(thread->Start());
  std::atomic<bool> ran{false};
  thread->task_runner()->PostTask(FROM_HERE, [&ran] { ran = true; });
  // Destruction calls Stop(), which queues the quit behind the posted task, so ran is true once
  // reset() returns.
  thread.reset();
  EXPECT_TRUE(ran.load());
}

}  // namespace
}  // namespace base
