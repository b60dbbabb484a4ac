// The C entry points: handle wrapping and its result codes, and what a
// closed peer looks like.

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <vector>

#include "gtest/gtest.h"
#include "mojo/core/shared_buffer_dispatcher.h"
#include "mojo/public/c/system/functions.h"
#include "mojo/public/c/system/platform_handle.h"
#include "mojo/public/cpp/system/message_pipe.h"

namespace mojo::core {
namespace {

MojoPlatformHandle FdHandle(int fd) {
  MojoPlatformHandle handle = {};
  handle.struct_size = sizeof(handle);
  handle.type = MOJO_PLATFORM_HANDLE_TYPE_FILE_DESCRIPTOR;
  handle.value = static_cast<uint64_t>(fd);
  return handle;
}

TEST(CoreTest, WrapAndUnwrapADescriptor) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  close(fds[0]);
  MojoPlatformHandle platform = FdHandle(fds[1]);
  MojoHandle wrapped = MOJO_HANDLE_INVALID;
  ASSERT_EQ(MojoWrapPlatformHandle(&platform, nullptr, &wrapped),
            MOJO_RESULT_OK);
  EXPECT_NE(wrapped, MOJO_HANDLE_INVALID);

  MojoPlatformHandle out = {};
  out.struct_size = sizeof(out);
  ASSERT_EQ(MojoUnwrapPlatformHandle(wrapped, nullptr, &out), MOJO_RESULT_OK);
  EXPECT_EQ(out.type, MOJO_PLATFORM_HANDLE_TYPE_FILE_DESCRIPTOR);
  EXPECT_EQ(out.value, static_cast<uint64_t>(fds[1]));
  // Unwrapping consumed the handle; the descriptor is ours again.
  EXPECT_EQ(MojoClose(wrapped), MOJO_RESULT_INVALID_ARGUMENT);
  EXPECT_EQ(close(fds[1]), 0);
}

TEST(CoreTest, WrappingRefusesWhatIsNotADescriptor) {
  MojoHandle wrapped = MOJO_HANDLE_INVALID;
  MojoPlatformHandle mach = FdHandle(0);
  mach.type = MOJO_PLATFORM_HANDLE_TYPE_MACH_PORT;
  EXPECT_EQ(MojoWrapPlatformHandle(&mach, nullptr, &wrapped),
            MOJO_RESULT_INVALID_ARGUMENT);
  MojoPlatformHandle small = FdHandle(0);
  small.struct_size = 8;
  EXPECT_EQ(MojoWrapPlatformHandle(&small, nullptr, &wrapped),
            MOJO_RESULT_INVALID_ARGUMENT);
  EXPECT_EQ(MojoWrapPlatformHandle(nullptr, nullptr, &wrapped),
            MOJO_RESULT_INVALID_ARGUMENT);
  MojoPlatformHandle negative = FdHandle(-1);
  EXPECT_EQ(MojoWrapPlatformHandle(&negative, nullptr, &wrapped),
            MOJO_RESULT_INVALID_ARGUMENT);
}

TEST(CoreTest, UnwrappingAPipeFailsAndStillConsumesIt) {
  MojoHandle a = MOJO_HANDLE_INVALID;
  MojoHandle b = MOJO_HANDLE_INVALID;
  ASSERT_EQ(MojoCreateMessagePipe(nullptr, &a, &b), MOJO_RESULT_OK);
  MojoPlatformHandle out = {};
  out.struct_size = sizeof(out);
  EXPECT_EQ(MojoUnwrapPlatformHandle(a, nullptr, &out),
            MOJO_RESULT_INVALID_ARGUMENT);
  EXPECT_EQ(MojoClose(a), MOJO_RESULT_INVALID_ARGUMENT);
  // Its peer sees it gone.
  MojoHandleSignals satisfied = 0;
  ASSERT_EQ(MojoQueryHandleSignalsState(b, &satisfied, nullptr),
            MOJO_RESULT_OK);
  EXPECT_TRUE(satisfied & MOJO_HANDLE_SIGNAL_PEER_CLOSED);
  EXPECT_EQ(MojoClose(b), MOJO_RESULT_OK);
  EXPECT_EQ(MojoUnwrapPlatformHandle(12345, nullptr, &out),
            MOJO_RESULT_INVALID_ARGUMENT);
}

TEST(CoreTest, SharedBuffersCannotBeResizedUnderAMapping) {
  auto buffer = SharedBufferDispatcher::Create(8192);
  ASSERT_TRUE(buffer);
  EXPECT_NE(ftruncate(buffer->fd(), 4096), 0);
  EXPECT_NE(ftruncate(buffer->fd(), 16384), 0);
  auto read_only = buffer->DuplicateLocked(true);
  ASSERT_TRUE(read_only);
  EXPECT_TRUE(read_only->read_only());
  EXPECT_EQ(mmap(nullptr, 8192, PROT_READ | PROT_WRITE, MAP_SHARED,
                 read_only->fd(), 0),
            MAP_FAILED);
  EXPECT_TRUE(read_only->DuplicateLocked(false)->read_only());
}

TEST(CoreTest, MessagesQueuedBeforeThePeerClosedStayReadable) {
  MessagePipe pipe;
  ASSERT_EQ(WriteMessageRaw(pipe.handle0.get(), "a", 1, {}), MOJO_RESULT_OK);
  pipe.handle0.reset();
  std::vector<uint8_t> bytes;
  std::vector<ScopedHandle> handles;
  EXPECT_EQ(ReadMessageRaw(pipe.handle1.get(), &bytes, &handles),
            MOJO_RESULT_OK);
  EXPECT_EQ(ReadMessageRaw(pipe.handle1.get(), &bytes, &handles),
            MOJO_RESULT_FAILED_PRECONDITION);
  EXPECT_EQ(WriteMessageRaw(pipe.handle1.get(), "b", 1, {}),
            MOJO_RESULT_FAILED_PRECONDITION);
}

}  // namespace
}  // namespace mojo::core
