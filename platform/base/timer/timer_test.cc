/*
 * Runs OneShotTimer and RepeatingTimer on a test-owned single-thread executor: one-shot firing,
 * replacement by Stop() and Start(), Reset() postponing without extra runs, stopping a repeating
 * timer from its own task, and destroying running timers, once from inside their task. Tests end
 * by a quit closure or by a later delayed quit task that leaves time for any stray firing to show
 * up.
 */
#include "base/timer/timer.h"

#include <memory>

#include <gtest/gtest.h>

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/run_loop.h"
#include "base/task/single_thread_task_executor.h"

namespace base {
namespace {

// The fixture's executor gives the test thread a default task runner, which each timer adopts in
// Start().
class TimerTest : public ::testing::Test {
 protected:
  SingleThreadTaskExecutor executor_;
};

TEST_F(TimerTest, OneShotFiresOnce) {
  OneShotTimer timer;
  RunLoop loop;
  int fired = 0;
  timer.Start(FROM_HERE, Milliseconds(5), [&] { ++fired; });
  EXPECT_TRUE(timer.IsRunning());
  // A later task proves the timer does not fire a second time.
  executor_.task_runner()->PostDelayedTask(FROM_HERE, loop.QuitClosure(),
                                           Milliseconds(30));
  loop.Run();
  EXPECT_EQ(fired, 1);
  EXPECT_FALSE(timer.IsRunning());
}

TEST_F(TimerTest, OneShotStopAndRestartReplaceTheTask) {
  OneShotTimer timer;
  RunLoop loop;
  int first = 0;
  int second = 0;
  timer.Start(FROM_HERE, Milliseconds(1), [&] { ++first; });
  timer.Stop();
  EXPECT_FALSE(timer.IsRunning());
  timer.Start(FROM_HERE, Milliseconds(1), [&] { ++first; });
  // Starting again replaces the pending task before it can run, so only second counts.
  timer.Start(FROM_HERE, Milliseconds(2), [&] {
    ++second;
    loop.Quit();
  });
  loop.Run();
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
}

TEST_F(TimerTest, ResetPostponesWithoutLosingTheTask) {
  OneShotTimer timer;
  RunLoop loop;
  int fired = 0;
  timer.Start(FROM_HERE, Milliseconds(20), [&] {
    ++fired;
    loop.Quit();
  });
  for (int i = 0; i < 50; ++i)
    timer.Reset();
  loop.Run();
  EXPECT_EQ(fired, 1);
}

TEST_F(TimerTest, RepeatingFiresUntilStoppedFromItsCallback) {
  RepeatingTimer timer;
  RunLoop loop;
  int fired = 0;
  timer.Start(FROM_HERE, Milliseconds(1), BindRepeating([&] {
                // Stop() here works because RunUserTask() scheduled the next run before calling
                // the task, and Stop() invalidates that scheduled run.
                if (++fired == 5) {
                  timer.Stop();
                  loop.Quit();
                }
              }));
  loop.Run();
  EXPECT_FALSE(timer.IsRunning());
  // Ten more periods in which a stopped timer must not fire.
  RunLoop settle;
  executor_.task_runner()->PostDelayedTask(FROM_HERE, settle.QuitClosure(),
                                           Milliseconds(10));
  settle.Run();
  EXPECT_EQ(fired, 5);
}

TEST_F(TimerTest, DestroyingTheTimerStopsIt) {
  RunLoop loop;
  int fired = 0;
  {
    RepeatingTimer timer;
    // The timer is destroyed at the end of the block before 1 ms passes, so this task never runs.
    timer.Start(FROM_HERE, Milliseconds(1), BindRepeating([&] { ++fired; }));
  }
  auto owned = std::make_unique<RepeatingTimer>();
  owned->Start(FROM_HERE, Milliseconds(1), BindRepeating([&] {
                 ++fired;
                 // The timer runs a copy of the task, so the lambda survives; fired ending at 1
                 // shows destruction cancelled the run scheduled before it.
                 owned.reset();  // Destroys the timer from its own task.
               }));
  executor_.task_runner()->PostDelayedTask(FROM_HERE, loop.QuitClosure(),
                                           Milliseconds(30));
  loop.Run();
  EXPECT_EQ(fired, 1);
}

}  // namespace
}  // namespace base
