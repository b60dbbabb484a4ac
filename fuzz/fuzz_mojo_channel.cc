// The Mojo channel's frame parser on whatever another process may write to
// the socket: frame headers, descriptor counts, handle tables, invitations,
// truncated and oversized frames. The bytes arrive on an invitee's channel
// that has already been sent a valid invitation for pipe "p", or not.
// Input: byte 0 bit 0 = send the invitation first, bits 1-2 = descriptors
// attached to the first write (0-3); the rest = bytes on the socket, which
// is then closed.

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/run_loop.h"
#include "base/task/single_thread_task_executor.h"
#include "mojo/core/embedder/scoped_ipc_support.h"
#include "mojo/public/cpp/platform/platform_channel.h"
#include "mojo/public/cpp/system/invitation.h"
#include "mojo/public/cpp/system/message_pipe.h"

namespace {

// An invitation naming pipe "p" on port 1, as an inviter sends it.
constexpr uint8_t kInvitation[] = {
    33, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0,  0, 0, 0,  // header
    1,  0, 0, 0,                                       // one pipe
    1,  0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 'p'};         // port 1, "p"

struct Environment {
  Environment()
      : ipc(executor.task_runner(),
            mojo::core::ScopedIPCSupport::ShutdownPolicy::CLEAN) {}
  base::SingleThreadTaskExecutor executor;
  mojo::core::ScopedIPCSupport ipc;
};

// Writes all of `bytes`, the first part with `fds` attached; false when the
// channel went away first.
bool SendAll(int socket,
             const uint8_t* bytes,
             size_t size,
             const std::vector<int>& fds) {
  bool first = true;
  size_t sent = 0;
  while (first || sent < size) {
    struct iovec iov = {const_cast<uint8_t*>(bytes + sent), size - sent};
    struct msghdr msg = {};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof(int) * 3)];
    if (first && !fds.empty()) {
      msg.msg_control = control;
      msg.msg_controllen = CMSG_SPACE(sizeof(int) * fds.size());
      struct cmsghdr* c = CMSG_FIRSTHDR(&msg);
      c->cmsg_level = SOL_SOCKET;
      c->cmsg_type = SCM_RIGHTS;
      c->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
      std::memcpy(CMSG_DATA(c), fds.data(), sizeof(int) * fds.size());
    }
    const ssize_t n = sendmsg(socket, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno != EAGAIN) {
        return false;
      }
      // The socket is full: let the channel read.
      base::RunLoop().RunUntilIdle();
      continue;
    }
    first = false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Environment* environment = new Environment();
  (void)environment;
  if (size < 1) {
    return 0;
  }
  const bool invite = data[0] & 1;
  const int fd_count = (data[0] >> 1) & 3;

  mojo::PlatformChannel channel;
  mojo::IncomingInvitation incoming =
      mojo::IncomingInvitation::Accept(channel.TakeLocalEndpoint());
  mojo::ScopedMessagePipeHandle pipe = incoming.ExtractMessagePipe("p");
  mojo::PlatformChannelEndpoint remote = channel.TakeRemoteEndpoint();
  const int socket = remote.platform_handle().GetFD();

  std::vector<int> fds;
  for (int i = 0; i < fd_count; ++i) {
    fds.push_back(open("/dev/null", O_RDONLY | O_CLOEXEC));
  }
  if (invite) {
    SendAll(socket, kInvitation, sizeof(kInvitation), fds);
    fds.clear();
  }
  SendAll(socket, data + 1, size - 1, fds);
  for (int fd : fds) {
    close(fd);
  }
  // The end of the bytes: the channel sees the socket close.
  remote = mojo::PlatformChannelEndpoint();
  for (int round = 0; round < 1000 && pipe.is_valid() &&
                      !(pipe->QuerySignals() & MOJO_HANDLE_SIGNAL_PEER_CLOSED);
       ++round) {
    base::RunLoop().RunUntilIdle();
  }
  // Whatever arrived is read and dropped with its handles.
  std::vector<uint8_t> bytes;
  std::vector<mojo::ScopedHandle> handles;
  while (pipe.is_valid() &&
         mojo::ReadMessageRaw(pipe.get(), &bytes, &handles) == MOJO_RESULT_OK) {
    handles.clear();
  }
  pipe.reset();
  incoming = mojo::IncomingInvitation();
  base::RunLoop().RunUntilIdle();
  return 0;
}
