#ifndef MOJO_PUBLIC_CPP_PLATFORM_PLATFORM_CHANNEL_H_
#define MOJO_PUBLIC_CPP_PLATFORM_PLATFORM_CHANNEL_H_

#include "mojo/public/cpp/platform/platform_channel_endpoint.h"

namespace mojo {

// A Unix stream socket pair (close-on-exec); one end is usually handed to
// another process.
class PlatformChannel {
 public:
  PlatformChannel();
  PlatformChannel(PlatformChannel&&) = default;
  PlatformChannel& operator=(PlatformChannel&&) = default;

  PlatformChannelEndpoint& local_endpoint() { return local_; }
  PlatformChannelEndpoint& remote_endpoint() { return remote_; }
  PlatformChannelEndpoint TakeLocalEndpoint() { return std::move(local_); }
  PlatformChannelEndpoint TakeRemoteEndpoint() { return std::move(remote_); }

 private:
  PlatformChannelEndpoint local_;
  PlatformChannelEndpoint remote_;
};

}  // namespace mojo

#endif  // MOJO_PUBLIC_CPP_PLATFORM_PLATFORM_CHANNEL_H_
