/*
 * Holds one owned platform handle as a channel endpoint, and the endpoint is valid exactly when
 * that handle is. Moving, TakePlatformHandle() or reset() leaves the endpoint invalid. Senders and
 * acceptors of invitations consume an endpoint by calling TakePlatformHandle() and then TakeFD()
 * on the result.
 */
#ifndef MOJO_PUBLIC_CPP_PLATFORM_PLATFORM_CHANNEL_ENDPOINT_H_
#define MOJO_PUBLIC_CPP_PLATFORM_PLATFORM_CHANNEL_ENDPOINT_H_

#include <utility>

#include "mojo/public/cpp/platform/platform_handle.h"

namespace mojo {

// One end of a connected socket pair that invitations travel over.
class PlatformChannelEndpoint {
 public:
  PlatformChannelEndpoint() = default;
  explicit PlatformChannelEndpoint(PlatformHandle handle)
      : handle_(std::move(handle)) {}
  PlatformChannelEndpoint(PlatformChannelEndpoint&&) = default;
  PlatformChannelEndpoint& operator=(PlatformChannelEndpoint&&) = default;

  bool is_valid() const { return handle_.is_valid(); }
  // Gives read access without giving up ownership; the endpoint keeps the descriptor.
  const PlatformHandle& platform_handle() const { return handle_; }
  PlatformHandle TakePlatformHandle() { return std::move(handle_); }
  void reset() { handle_.reset(); }

 private:
  PlatformHandle handle_;
};

}  // namespace mojo

#endif  // MOJO_PUBLIC_CPP_PLATFORM_PLATFORM_CHANNEL_ENDPOINT_H_
