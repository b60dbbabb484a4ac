/*
 * Tests the watcher on a non-blocking Unix socket pair under a task executor: a read callback
 * fires only once data arrives, read and write watches can share one descriptor, resetting a
 * controller stops callbacks already due, and a regular file is refused.
 */
#include "base/files/file_descriptor_watcher_posix.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

#include <gtest/gtest.h>

#include "base/files/scoped_file.h"
#include "base/run_loop.h"
#include "base/task/single_thread_task_executor.h"

namespace base {
namespace {

class FileDescriptorWatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds), 0);
    a_.reset(fds[0]);
    b_.reset(fds[1]);
  }

  SingleThreadTaskExecutor executor_;
  ScopedFD a_;
  ScopedFD b_;
};

TEST_F(FileDescriptorWatcherTest, ReadableWhenDataArrives) {
  RunLoop loop;
  int calls = 0;
  std::unique_ptr<FileDescriptorWatcher::Controller> controller =
      FileDescriptorWatcher::WatchReadable(a_.get(), [&] {
        char byte;
        ASSERT_EQ(read(a_.get(), &byte, 1), 1);
        EXPECT_EQ(byte, 'x');
        ++calls;
        loop.Quit();
      });
  ASSERT_TRUE(controller);
  // Draining the loop first shows that no callback runs while the socket has nothing to read.
  RunLoop().RunUntilIdle();
  EXPECT_EQ(calls, 0);
  ASSERT_EQ(write(b_.get(), "x", 1), 1);
  loop.Run();
  EXPECT_EQ(calls, 1);
}

TEST_F(FileDescriptorWatcherTest, WritableAndReadableOnTheSameDescriptor) {
  RunLoop loop;
  int writable = 0;
  int readable = 0;
  std::unique_ptr<FileDescriptorWatcher::Controller> write_watch;
  // A fresh socket is writable at once, so this fires before the read watch; it drops its own
  // watch, since level-triggered writability would keep firing, then writes to the peer to make
  // |a_| readable.
  write_watch = FileDescriptorWatcher::WatchWritable(a_.get(), [&] {
    ++writable;
    write_watch.reset();  // Stops watching from inside the callback.
    ASSERT_EQ(write(b_.get(), "y", 1), 1);
  });
  auto read_watch = FileDescriptorWatcher::WatchReadable(a_.get(), [&] {
    ++readable;
    loop.Quit();
  });
  ASSERT_TRUE(write_watch);
  ASSERT_TRUE(read_watch);
  loop.Run();
  EXPECT_EQ(writable, 1);
  EXPECT_EQ(readable, 1);
}

TEST_F(FileDescriptorWatcherTest, DestroyedControllerStopsCallbacks) {
  int calls = 0;
  auto controller =
      FileDescriptorWatcher::WatchReadable(a_.get(), [&] { ++calls; });
  ASSERT_EQ(write(b_.get(), "x", 1), 1);
  // The byte is already waiting, but the controller is gone before the loop runs, so nothing
  // fires.
  controller.reset();
  RunLoop().RunUntilIdle();
  EXPECT_EQ(calls, 0);
}

TEST_F(FileDescriptorWatcherTest, RegularFileIsRefused) {
  ScopedFD file(open("/proc/self/exe", O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(file.is_valid());
  EXPECT_EQ(FileDescriptorWatcher::WatchReadable(file.get(), [] {}), nullptr);
}

}  // namespace
}  // namespace base
