/*
 * Exercises the task runner together with its executor, loop and RunLoop on real threads. The
 * tests cover ordering, idle exits, wake-ups from other threads, quitting, nested loops (including
 * one inside an sd-event callback), post-and-reply, and posting during and after teardown. Most
 * tests use a fixture that gives the test thread an executor and keeps its runner.
 */
#include "base/task/single_thread_task_runner.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/files/file_descriptor_watcher_posix.h"
#include "base/files/scoped_file.h"
#include "base/functional/bind.h"
#include "base/location.h"
#include "base/memory/weak_ptr.h"
#include "base/run_loop.h"
#include "base/task/sd_event_loop.h"
#include "base/task/single_thread_task_executor.h"
#include "base/time/time.h"

namespace base {
namespace {

class TaskRunnerTest : public ::testing::Test {
 protected:
  SingleThreadTaskExecutor executor_;
  // Declared after executor_ so that it can be initialised from it; it is also destroyed first.
  scoped_refptr<SingleThreadTaskRunner> runner_ = executor_.task_runner();
};

TEST_F(TaskRunnerTest, CurrentDefaultAndLoop) {
  EXPECT_TRUE(SingleThreadTaskRunner::HasCurrentDefault());
  EXPECT_EQ(SingleThreadTaskRunner::GetCurrentDefault(), runner_);
  EXPECT_TRUE(runner_->BelongsToCurrentThread());
  EXPECT_NE(CurrentSdEvent(), nullptr);

  // A new thread has no executor, so the thread-local current executor is null there.
  std::thread other([runner = runner_] {
    EXPECT_FALSE(SingleThreadTaskRunner::HasCurrentDefault());
    EXPECT_FALSE(runner->BelongsToCurrentThread());
    EXPECT_EQ(CurrentSdEvent(), nullptr);
  });
  other.join();
}

TEST_F(TaskRunnerTest, TasksRunInPostingOrder) {
  std::vector<int> order;
  for (int i = 0; i < 5; ++i)
    runner_->PostTask(FROM_HERE, [&order, i] { order.push_back(i); });
  // Posts from the owning thread need no wake-up, and all five tasks fit in the first budget.
  RunLoop().RunUntilIdle();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST_F(TaskRunnerTest, DelayedTasksRunByDueTimeThenPostingOrder) {
  std::vector<int> order;
  RunLoop loop;
  auto record = [&order](int i) { order.push_back(i); };
  runner_->PostDelayedTask(FROM_HERE, BindOnce(record, 30), Milliseconds(30));
  runner_->PostDelayedTask(FROM_HERE, BindOnce(record, 10), Milliseconds(10));
  runner_->PostDelayedTask(FROM_HERE, BindOnce(record, 20), Milliseconds(20));
  // A zero delay goes to the ready queue and runs first; the quit task at 40 ms comes after the 30
  // ms one.
  runner_->PostDelayedTask(FROM_HERE, BindOnce(record, 0), TimeDelta());
  runner_->PostDelayedTask(FROM_HERE, loop.QuitClosure(), Milliseconds(40));
  loop.Run();
  EXPECT_EQ(order, (std::vector<int>{0, 10, 20, 30}));
}

TEST_F(TaskRunnerTest, RunUntilIdleLeavesFutureTasks) {
  bool ran = false;
  runner_->PostDelayedTask(
      FROM_HERE, [&ran] { ran = true; }, Hours(1));
  // "Forever" must not wrap around into the past.
  runner_->PostDelayedTask(
      FROM_HERE, [&ran] { ran = true; }, TimeDelta::Max());
  RunLoop().RunUntilIdle();
  // Neither task is due, so the idle check ends the loop without running them.
  EXPECT_FALSE(ran);
}

class Recorder {
 public:
  void Record(int value) { values_.push_back(value); }
  const std::vector<int>& values() const { return values_; }
  WeakPtr<Recorder> GetWeakPtr() { return weak_factory_.GetWeakPtr(); }

 private:
  std::vector<int> values_;
  WeakPtrFactory<Recorder> weak_factory_{this};
};

TEST_F(TaskRunnerTest, WeakBoundTaskIsDroppedOnceTheObjectIsGone) {
  auto alive = std::make_unique<Recorder>();
  auto doomed = std::make_unique<Recorder>();
  runner_->PostTask(FROM_HERE,
                    BindOnce(&Recorder::Record, alive->GetWeakPtr(), 1));
  runner_->PostTask(FROM_HERE,
                    BindOnce(&Recorder::Record, doomed->GetWeakPtr(), 2));
  // Destroyed before its task runs; the task must not touch it.
  doomed.reset();
  RunLoop().RunUntilIdle();
  EXPECT_EQ(alive->values(), std::vector<int>{1});
}

// True once thread `tid` of this process sleeps (state S), as the loop
// does while it waits for work; false after a generous bound.
bool WaitUntilAsleep(pid_t tid) {
  const std::string path = "/proc/self/task/" + std::to_string(tid) + "/stat";
  const TimeTicks deadline = TimeTicks::Now() + Seconds(60);
  while (TimeTicks::Now() < deadline) {
    std::ifstream in(path);
    // Reads the whole stat line; the state letter sits two characters past the last ')', which
    // rfind finds even if the name itself contains one.
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    // The state follows the parenthesised command name.
    const size_t name_end = stat.rfind(')');
    if (name_end != std::string::npos && name_end + 2 < stat.size() &&
        stat[name_end + 2] == 'S') {
      return true;
    }
    std::this_thread::yield();
  }
  return false;
}

TEST_F(TaskRunnerTest, TaskPostedFromAnotherThreadWakesTheSleepingLoop) {
  RunLoop loop;
  // The loop thread's id, which the poster uses to check whether it sleeps.
  const pid_t loop_thread = gettid();
  std::atomic<bool> running{false};
  std::thread::id ran_on;
  runner_->PostTask(FROM_HERE, [&running] { running = true; });
  std::thread poster([&, runner = runner_] {
    // Post only once the loop has run out of work and sleeps, so that the
    // post itself must wake it.
    const TimeTicks deadline = TimeTicks::Now() + Seconds(60);
    while (!running && TimeTicks::Now() < deadline) {
      std::this_thread::yield();
    }
    EXPECT_TRUE(running) << "the loop never ran";
    // Asleep means blocked in the event wait with nothing pending, so only the eventfd write from
    // this post can wake it.
    EXPECT_TRUE(WaitUntilAsleep(loop_thread)) << "the loop never slept";
    EXPECT_TRUE(runner->PostTask(FROM_HERE, [&] {
      ran_on = std::this_thread::get_id();
      loop.Quit();
    }));
  });
  loop.Run();
  poster.join();
  // The task ran on the loop thread, not on the poster.
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST_F(TaskRunnerTest, ManyThreadsPostingConcurrently) {
  constexpr int kThreads = 4;
  constexpr int kTasksEach = 500;
  int count = 0;
  RunLoop loop;
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, runner = runner_] {
      for (int i = 0; i < kTasksEach; ++i) {
        // count is a plain int because only tasks touch it, and every task runs on the loop
        // thread.
        runner->PostTask(FROM_HERE, [&] {
          // The last task quits from the loop thread itself, so no wake-up is needed.
          if (++count == kThreads * kTasksEach)
            loop.Quit();
        });
      }
    });
  }
  loop.Run();
  for (std::thread& t : posters)
    t.join();
  EXPECT_EQ(count, kThreads * kTasksEach);
}

TEST_F(TaskRunnerTest, QuitBeforeRunReturnsAtOnce) {
  bool ran = false;
  runner_->PostTask(FROM_HERE, [&ran] { ran = true; });
  RunLoop loop;
  loop.Quit();
  // quit is already set, so Run's loop condition fails before any task runs.
  loop.Run();
  EXPECT_FALSE(ran);
}

TEST_F(TaskRunnerTest, QuitFromTaskStopsBeforeLaterTasks) {
  RunLoop loop;
  std::vector<int> order;
  runner_->PostTask(FROM_HERE, [&] {
    order.push_back(1);
    loop.Quit();
  });
  runner_->PostTask(FROM_HERE, [&] { order.push_back(2); });
  loop.Run();
  // RunReadyTasks checks quit between tasks, so the second task stays queued.
  EXPECT_EQ(order, std::vector<int>{1});
  // A new RunLoop has its own flags, so it runs the leftover task.
  RunLoop().RunUntilIdle();
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST_F(TaskRunnerTest, QuitClosureFromAnotherThread) {
  RunLoop loop;
  // The closure may run before Run starts or while Run waits: Run checks the flag first, and the
  // eventfd write ends a wait.
  std::thread quitter([quit = loop.QuitClosure()] { quit.Run(); });
  loop.Run();
  quitter.join();
}

TEST_F(TaskRunnerTest, NestedRunLoopInsideTask) {
  std::vector<int> order;
  RunLoop outer;
  runner_->PostTask(FROM_HERE, [&] {
    RunLoop inner;
    runner_->PostTask(FROM_HERE, [&] {
      order.push_back(2);
      inner.Quit();
    });
    order.push_back(1);
    // The inner loop has its own control, so its Quit leaves the outer loop running; the task
    // posted just before runs inside the inner loop.
    inner.Run();
    order.push_back(3);
    outer.Quit();
  });
  outer.Run();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST_F(TaskRunnerTest, NestedRunLoopInsideEventCallbackServesTasks) {
  // sd-event cannot be re-entered from its own callbacks; a loop run there
  // must still get tasks, including ones posted from another thread.
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
  ScopedFD read_end(fds[0]);
  ScopedFD write_end(fds[1]);
  RunLoop outer;
  bool inner_task_ran = false;
  std::thread poster;
  // The callback runs inside sd_event_run, so the inner loop here takes the poll-only path on the
  // wake-up eventfd.
  auto watcher = FileDescriptorWatcher::WatchReadable(read_end.get(), [&] {
    char byte;
    ASSERT_EQ(read(read_end.get(), &byte, 1), 1);
    RunLoop inner;
    // Assigned inside the callback and joined after outer.Run returns, once the callback has
    // finished.
    poster = std::thread([&, runner = runner_] {
      runner->PostTask(FROM_HERE, [&] {
        inner_task_ran = true;
        inner.Quit();
      });
    });
    inner.Run();
    outer.Quit();
  });
  ASSERT_EQ(write(write_end.get(), "x", 1), 1);
  outer.Run();
  poster.join();
  EXPECT_TRUE(inner_task_ran);
}

TEST_F(TaskRunnerTest, PostTaskAndReplyComesBack) {
  RunLoop loop;
  bool task_ran = false;
  // Both runners belong to this thread, so the task and then the reply run here in turn.
  runner_->PostTaskAndReply(
      FROM_HERE, [&] { task_ran = true; },
      [&] {
        EXPECT_TRUE(task_ran);
        loop.Quit();
      });
  loop.Run();
}

TEST(TaskExecutorTest, PostingToDeadLoopFailsAndDropsTask) {
  scoped_refptr<SingleThreadTaskRunner> runner;
  auto destroyed = std::make_shared<bool>(false);
  struct SetOnDestroy {
    std::shared_ptr<bool> flag;
    ~SetOnDestroy() {
      if (flag)
        *flag = true;
    }
  };
  {
    SingleThreadTaskExecutor executor;
    runner = executor.task_runner();
    // A pending task is destroyed with the loop, without running.
    runner->PostTask(
        FROM_HERE,
        [keep = std::make_shared<SetOnDestroy>(SetOnDestroy{destroyed})] {
          ADD_FAILURE() << "ran after the loop was gone";
        });
  }
  // The executor's Shutdown dropped the pending task, which destroyed its captured SetOnDestroy
  // without running it.
  EXPECT_TRUE(*destroyed);
  EXPECT_FALSE(SingleThreadTaskRunner::HasCurrentDefault());
  // This reference keeps the runner alive past the executor, and the runner now refuses every
  // post.
  EXPECT_FALSE(runner->PostTask(FROM_HERE, [] { ADD_FAILURE(); }));
  EXPECT_FALSE(runner->PostDelayedTask(
      FROM_HERE, [] { ADD_FAILURE(); }, Seconds(1)));
}

TEST(TaskExecutorTest, PostingWhileTheLoopIsDestroyed) {
  // Posters hammer a runner while its thread tears the loop down; every post
  // either runs or is refused and destroyed, and nothing leaks.
  for (int round = 0; round < 20; ++round) {
    // Hands the owner thread's runner to the posters once it has been set.
    std::atomic<scoped_refptr<SingleThreadTaskRunner>*> shared{nullptr};
    std::atomic<bool> stop{false};
    std::atomic<int> refused{0};
    std::atomic<int> posted{0};
    scoped_refptr<SingleThreadTaskRunner> runner;
    std::thread owner([&] {
      SingleThreadTaskExecutor executor;
      runner = executor.task_runner();
      shared.store(&runner);
      // Runs some of the posters' tasks, then tears down under them. The
      // loop is never idle while they post, so it stops at a quit task,
      // which sits behind a bounded number of theirs.
      while (posted.load() < 100) {
      }
      RunLoop run_loop;
      // The quit task queues behind the posters' tasks; after that the executor's destructor tears
      // down while they are still posting.
      runner->PostTask(FROM_HERE, run_loop.QuitClosure());
      run_loop.Run();
    });
    while (!shared.load()) {
    }
    std::vector<std::thread> posters;
    for (int t = 0; t < 2; ++t) {
      // Each poster copies a reference, so the runner outlives the executor.
      posters.emplace_back([&, runner = *shared.load()] {
        while (!stop.load()) {
          // Posters stop only when a post is refused; stop is set only after they have been
          // joined.
          if (!runner->PostTask(FROM_HERE,
                                [payload = std::make_unique<int>(1)] {})) {
            ++refused;
            return;
          }
          ++posted;
        }
      });
    }
    owner.join();
    for (std::thread& t : posters)
      t.join();
    stop = true;
    // Each of the two posters is refused exactly once and then returns.
    EXPECT_EQ(refused.load(), 2);
  }
}

}  // namespace
}  // namespace base
