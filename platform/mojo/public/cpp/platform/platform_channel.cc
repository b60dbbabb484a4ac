/*
 * Creates a connected Unix stream socket pair with close-on-exec set; if socketpair() fails, both
 * endpoints stay invalid.
 */
#include "mojo/public/cpp/platform/platform_channel.h"

#include <sys/socket.h>

namespace mojo {

PlatformChannel::PlatformChannel() {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
    return;
  local_ = PlatformChannelEndpoint(PlatformHandle(base::ScopedFD(fds[0])));
  remote_ = PlatformChannelEndpoint(PlatformHandle(base::ScopedFD(fds[1])));
}

}  // namespace mojo
