// The C entry points: handle wrapping and its result codes, and what a
// closed peer looks like.

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <vector>

#include <cstring>
#include <string>

#include "base/run_loop.h"
#include "base/task/single_thread_task_executor.h"
#include "base/time/time.h"
#include "gtest/gtest.h"
#include "mojo/core/embedder/scoped_ipc_support.h"
#include "mojo/core/shared_buffer_dispatcher.h"
#include "mojo/public/c/system/functions.h"
#include "mojo/public/c/system/platform_handle.h"
#include "mojo/public/cpp/platform/platform_channel.h"
#include "mojo/public/cpp/system/buffer.h"
#include "mojo/public/cpp/system/invitation.h"
#include "mojo/public/cpp/system/message_pipe.h"
#include "mojo/public/cpp/system/platform_handle.h"

namespace mojo::core {
namespace {

// struct_size is the full struct, the smallest size the wrap call accepts; value is the int
// widened to uint64, so -1 becomes all ones.
MojoPlatformHandle FdHandle(int fd) {
  MojoPlatformHandle handle = {};
  handle.struct_size = sizeof(handle);
  handle.type = MOJO_PLATFORM_HANDLE_TYPE_FILE_DESCRIPTOR;
  handle.value = static_cast<uint64_t>(fd);
  return handle;
}

TEST(CoreTest, WrapAndUnwrapADescriptor) {
  int fds[2];
  // Only the write end is wrapped; the read end is closed at once because the test just needs a
  // live descriptor number.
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
  // Succeeds only if unwrapping returned the descriptor still open instead of closing it.
  EXPECT_EQ(close(fds[1]), 0);
}

TEST(CoreTest, WrappingRefusesWhatIsNotADescriptor) {
  MojoHandle wrapped = MOJO_HANDLE_INVALID;
  MojoPlatformHandle mach = FdHandle(0);
  mach.type = MOJO_PLATFORM_HANDLE_TYPE_MACH_PORT;
  EXPECT_EQ(MojoWrapPlatformHandle(&mach, nullptr, &wrapped),
            MOJO_RESULT_INVALID_ARGUMENT);
  MojoPlatformHandle small = FdHandle(0);
  // Shorter than the full struct, so the size check refuses it before type or value are read.
  small.struct_size = 8;
  EXPECT_EQ(MojoWrapPlatformHandle(&small, nullptr, &wrapped),
            MOJO_RESULT_INVALID_ARGUMENT);
  EXPECT_EQ(MojoWrapPlatformHandle(nullptr, nullptr, &wrapped),
            MOJO_RESULT_INVALID_ARGUMENT);
  // -1 widens to a uint64 whose int64 reading is negative, so the value check refuses it.
  MojoPlatformHandle negative = FdHandle(-1);
  EXPECT_EQ(MojoWrapPlatformHandle(&negative, nullptr, &wrapped),
            MOJO_RESULT_INVALID_ARGUMENT);
}

TEST(CoreTest, UnwrappingAPipeFailsAndLeavesItOpen) {
  MojoHandle a = MOJO_HANDLE_INVALID;
  MojoHandle b = MOJO_HANDLE_INVALID;
  ASSERT_EQ(MojoCreateMessagePipe(nullptr, &a, &b), MOJO_RESULT_OK);
  MojoPlatformHandle out = {};
  out.struct_size = sizeof(out);
  // Core checks the dispatcher type before removing it from the table, so this refusal leaves
  // handle a registered and working.
  EXPECT_EQ(MojoUnwrapPlatformHandle(a, nullptr, &out),
            MOJO_RESULT_INVALID_ARGUMENT);
  // The pipe still works both ways, and its peer does not see it gone.
  ASSERT_EQ(mojo::WriteMessageRaw(mojo::MessagePipeHandle(a), "x", 1, {}),
            MOJO_RESULT_OK);
  std::vector<uint8_t> bytes;
  std::vector<mojo::ScopedHandle> handles;
  EXPECT_EQ(mojo::ReadMessageRaw(mojo::MessagePipeHandle(b), &bytes, &handles),
            MOJO_RESULT_OK);
  MojoHandleSignals satisfied = 0;
  ASSERT_EQ(MojoQueryHandleSignalsState(b, &satisfied, nullptr),
            MOJO_RESULT_OK);
  EXPECT_FALSE(satisfied & MOJO_HANDLE_SIGNAL_PEER_CLOSED);
  EXPECT_EQ(MojoClose(a), MOJO_RESULT_OK);
  EXPECT_EQ(MojoClose(b), MOJO_RESULT_OK);
  // A number not yet handed out fails the lookup and is refused.
  EXPECT_EQ(MojoUnwrapPlatformHandle(12345, nullptr, &out),
            MOJO_RESULT_INVALID_ARGUMENT);
}

TEST(CoreTest, SharedBuffersCannotBeResizedUnderAMapping) {
  auto buffer = SharedBufferDispatcher::Create(8192);
  ASSERT_TRUE(buffer);
  // Both shrinking and growing the buffer's descriptor are expected to fail.
  EXPECT_NE(ftruncate(buffer->fd(), 4096), 0);
  EXPECT_NE(ftruncate(buffer->fd(), 16384), 0);
  auto read_only = buffer->DuplicateLocked(true);
  ASSERT_TRUE(read_only);
  EXPECT_TRUE(read_only->read_only());
  // A read-only duplicate must refuse a writable shared mapping.
  EXPECT_EQ(mmap(nullptr, 8192, PROT_READ | PROT_WRITE, MAP_SHARED,
                 read_only->fd(), 0),
            MAP_FAILED);
  // Asking for a writable duplicate of a read-only one still yields read-only: access only
  // narrows.
  EXPECT_TRUE(read_only->DuplicateLocked(false)->read_only());
}

TEST(CoreTest, UnwrapSharedMemoryHandleHandsOutTheMemory) {
  ScopedSharedBufferHandle buffer = SharedBufferHandle::Create(8192);
  ASSERT_TRUE(buffer.is_valid());
  // A marker written through the writable mapping, read back later through the unwrapped read-only
  // descriptor to show both reach the same memory.
  static_cast<char*>(buffer->Map(8192)->get())[4096] = 'z';
  ScopedSharedBufferHandle read_only =
      buffer->Clone(SharedBufferHandle::AccessMode::READ_ONLY);
  // The raw value is kept because read_only is moved into the unwrap call.
  const MojoHandle value = read_only->value();

  base::ScopedFD fd;
  uint64_t size = 0;
  UnwrappedSharedMemoryHandleProtection protection =
      UnwrappedSharedMemoryHandleProtection::kReadWrite;
  ASSERT_EQ(
      UnwrapSharedMemoryHandle(std::move(read_only), &fd, &size, &protection),
      MOJO_RESULT_OK);
  EXPECT_EQ(size, 8192u);
  EXPECT_EQ(protection, UnwrappedSharedMemoryHandleProtection::kReadOnly);
  // Unwrapping consumes the handle even though the memory lives on in fd.
  EXPECT_EQ(MojoClose(value), MOJO_RESULT_INVALID_ARGUMENT);  // consumed
  void* data = mmap(nullptr, 8192, PROT_READ, MAP_SHARED, fd.get(), 0);
  ASSERT_NE(data, MAP_FAILED);
  EXPECT_EQ(static_cast<char*>(data)[4096], 'z');
  munmap(data, 8192);

  // A pipe is not a buffer: refused, and the outputs stay as they were.
  MessagePipe pipe;
  ScopedSharedBufferHandle not_a_buffer(
      SharedBufferHandle(pipe.handle0.release().value()));
  // Sentinel 7 shows that a refused unwrap leaves size as it was.
  size = 7;
  EXPECT_EQ(UnwrapSharedMemoryHandle(std::move(not_a_buffer), &fd, &size,
                                     &protection),
            MOJO_RESULT_INVALID_ARGUMENT);
  EXPECT_EQ(size, 7u);
  // An invalid, default-built handle is refused as well.
  EXPECT_EQ(UnwrapSharedMemoryHandle(ScopedSharedBufferHandle(), &fd, &size,
                                     &protection),
            MOJO_RESULT_INVALID_ARGUMENT);
}

TEST(CoreTest, MessagesQueuedBeforeThePeerClosedStayReadable) {
  MessagePipe pipe;
  // Queued before handle0 closes, so it must survive the close.
  ASSERT_EQ(WriteMessageRaw(pipe.handle0.get(), "a", 1, {}), MOJO_RESULT_OK);
  pipe.handle0.reset();
  std::vector<uint8_t> bytes;
  std::vector<ScopedHandle> handles;
  EXPECT_EQ(ReadMessageRaw(pipe.handle1.get(), &bytes, &handles),
            MOJO_RESULT_OK);
  // Once the queued message is drained and the peer is gone, reading reports FAILED_PRECONDITION
  // instead of waiting for more.
  EXPECT_EQ(ReadMessageRaw(pipe.handle1.get(), &bytes, &handles),
            MOJO_RESULT_FAILED_PRECONDITION);
  // Writing toward a closed peer fails the same way.
  EXPECT_EQ(WriteMessageRaw(pipe.handle1.get(), "b", 1, {}),
            MOJO_RESULT_FAILED_PRECONDITION);
}

// Whatever a broken or hostile peer writes on the socket, the channel shuts
// down and the pipes on it see their peer closed.
TEST(CoreTest, MalformedChannelFramesCloseTheChannel) {
  // The executor supplies the runner the channel reads on; RunUntilIdle below drives those reads.
  base::SingleThreadTaskExecutor executor;
  ScopedIPCSupport ipc(executor.task_runner(),
                       ScopedIPCSupport::ShutdownPolicy::CLEAN);
  // Builds the header described in channel.h: whole-frame size, type, descriptor count and port,
  // copied in host byte order, followed by the body.
  auto frame = [](uint32_t size, uint16_t type, uint16_t fds, uint64_t port,
                  std::vector<uint8_t> body) {
    std::vector<uint8_t> bytes(16);
    std::memcpy(bytes.data(), &size, 4);
    std::memcpy(bytes.data() + 4, &type, 2);
    std::memcpy(bytes.data() + 6, &fds, 2);
    std::memcpy(bytes.data() + 8, &port, 8);
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
  };
  // An invitation naming pipe "p" on port 1, as the inviter would send it.
  std::vector<uint8_t> invitation =
      frame(16 + 4 + 12 + 1, 3, 0, 0,
            {1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 'p'});
  // Each case runs on a fresh channel after a valid invitation, so only the bad frame can be what
  // shuts it. Sizes count the whole frame: 16 + 8 + 24 = 48 is the 16-byte header plus a 32-byte
  // body, and 24 with three descriptors declares descriptors that never arrive as SCM_RIGHTS.
  const std::vector<std::vector<uint8_t>> cases = {
      frame(8, 1, 0, 1, {}),                         // shorter than its header
      frame(0x7FFFFFFF, 1, 0, 1, {}),                // absurd size
      frame(16, 9, 0, 1, {}),                        // unknown type
      frame(24, 1, 3, 1, {0, 0, 0, 0, 0, 0, 0, 0}),  // descriptors missing
      frame(16 + 8 + 24, 1, 0, 1,                    // handle of unknown kind
            {1, 0, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0,
             0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
      frame(16 + 8 + 24, 1, 0, 1,  // pipe on a port it owns
            {1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0,
             1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
      frame(16 + 8 + 24, 1, 0, 5,  // pipe on the port the message goes to
            {1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0,
             5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
      invitation,  // a second invitation
  };
  {
    // The invitation alone, then a well-formed message: all is well.
    PlatformChannel channel;
    // Accepted before any bytes are written, so the invitee channel is already reading when frames
    // arrive.
    IncomingInvitation incoming =
        IncomingInvitation::Accept(channel.TakeLocalEndpoint());
    // Extracted before the invitation arrives; per channel.h the endpoint waits for it.
    ScopedMessagePipeHandle pipe = incoming.ExtractMessagePipe("p");
    int fd = channel.remote_endpoint().platform_handle().GetFD();
    // 16 + 8 + 2 = 26 is the header plus a 10-byte body; only the two bytes "ok" should reach the
    // reader.
    std::vector<uint8_t> message =
        frame(16 + 8 + 2, 1, 0, 1, {0, 0, 0, 0, 0, 0, 0, 0, 'o', 'k'});
    // Raw frames go straight into the remote end of the socket, so no inviter-side channel is
    // involved.
    ASSERT_EQ(write(fd, invitation.data(), invitation.size()),
              static_cast<ssize_t>(invitation.size()));
    ASSERT_EQ(write(fd, message.data(), message.size()),
              static_cast<ssize_t>(message.size()));
    std::vector<uint8_t> bytes;
    std::vector<ScopedHandle> handles;
    // The socket is read asynchronously, so the loop polls with RunUntilIdle; the 30-second
    // deadline keeps a channel that never delivers from hanging the test.
    base::TimeTicks deadline = base::TimeTicks::Now() + base::Seconds(30);
    while (ReadMessageRaw(pipe.get(), &bytes, &handles) != MOJO_RESULT_OK &&
           base::TimeTicks::Now() < deadline) {
      base::RunLoop().RunUntilIdle();
    }
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "ok");
    // A well-formed frame must not close the peer, which shows the failures below come from the
    // bad frames.
    EXPECT_FALSE(pipe->QuerySignals() & MOJO_HANDLE_SIGNAL_PEER_CLOSED);
  }
  for (size_t i = 0; i < cases.size(); ++i) {
    // Tags any failure with the index of the case that caused it.
    SCOPED_TRACE(i);
    PlatformChannel channel;
    IncomingInvitation incoming =
        IncomingInvitation::Accept(channel.TakeLocalEndpoint());
    ScopedMessagePipeHandle pipe = incoming.ExtractMessagePipe("p");
    // Must be valid before the invitation arrives, otherwise the closed-peer check below would
    // prove nothing.
    ASSERT_TRUE(pipe.is_valid());
    int fd = channel.remote_endpoint().platform_handle().GetFD();
    ASSERT_EQ(write(fd, invitation.data(), invitation.size()),
              static_cast<ssize_t>(invitation.size()));
    ASSERT_EQ(write(fd, cases[i].data(), cases[i].size()),
              static_cast<ssize_t>(cases[i].size()));
    base::TimeTicks deadline = base::TimeTicks::Now() + base::Seconds(30);
    // A shut-down channel makes every port on it see its peer closed, so this signal is how the
    // test observes the shutdown.
    while (!(pipe->QuerySignals() & MOJO_HANDLE_SIGNAL_PEER_CLOSED) &&
           base::TimeTicks::Now() < deadline) {
      base::RunLoop().RunUntilIdle();
    }
    // Fails if the deadline passed with the channel still open, meaning the bad frame was
    // accepted.
    EXPECT_TRUE(pipe->QuerySignals() & MOJO_HANDLE_SIGNAL_PEER_CLOSED);
  }
}

}  // namespace
}  // namespace mojo::core
