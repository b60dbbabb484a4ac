// Copyright 2026 The ZiveraOS Authors

#include "tools/fake_arc_host/video_bridge_service.h"

#include <cutils/native_handle.h>

#include <utility>

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/rand_util.h"
#include "mojo/public/cpp/platform/platform_channel.h"
#include "mojo/public/cpp/system/invitation.h"

namespace arc::fake {
namespace {

constexpr uint32_t kVideoHostVersion = 5;

// 32 lowercase hex characters from two random 64-bit values, low nibble first.
std::string RandomToken() {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (int i = 0; i < 2; ++i) {
    uint64_t bits = base::RandUint64();
    for (int j = 0; j < 16; ++j, bits >>= 4)
      token.push_back(kHex[bits & 0xf]);
  }
  return token;
}

}  // namespace

using vendor::hostlink::videobridge::V1_0::MojoBootstrapResult;

VideoBridgeService::VideoBridgeService(
    scoped_refptr<base::SingleThreadTaskRunner> host_runner,
    BindCallback bind)
    : host_runner_(std::move(host_runner)), bind_(std::move(bind)) {}

android::hardware::Return<void> VideoBridgeService::bootstrapVideoHost(
    bootstrapVideoHost_cb _hidl_cb) {
  const std::string token = RandomToken();
  mojo::OutgoingInvitation invitation;
  mojo::ScopedMessagePipeHandle pipe = invitation.AttachMessagePipe(token);
  mojo::PlatformChannel channel;
  MojoBootstrapResult result;
  // If sending fails, the callback still runs, with a default result holding no fd and no token.
  if (mojo::OutgoingInvitation::Send(std::move(invitation), 0,
                                     channel.TakeLocalEndpoint())) {
    // Counted before posting so each bind call gets its own number; atomic because binder threads
    // may call concurrently.
    const int count = ++bootstraps_;
    // The callback runs on the host's task loop rather than the binder thread, taking the pipe
    // with it.
    host_runner_->PostTask(
        FROM_HERE, base::BindOnce(
                       [](BindCallback bind, int count,
                          mojo::ScopedMessagePipeHandle pipe) {
                         bind(count, std::move(pipe));
                       },
                       bind_, count, std::move(pipe)));
    // One fd and no ints; the remote endpoint's descriptor is released into the handle, which
    // result then owns.
    native_handle_t* handle = native_handle_create(1, 0);
    handle->data[0] =
        channel.TakeRemoteEndpoint().TakePlatformHandle().TakeFD().release();
    result.fd.setTo(handle, /*shouldOwn=*/true);
    result.token = token;
  }
  _hidl_cb(result);
  return android::hardware::Void();
}

android::hardware::Return<uint32_t> VideoBridgeService::hostVersion() {
  return kVideoHostVersion;
}

}  // namespace arc::fake
