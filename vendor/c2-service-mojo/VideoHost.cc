// Copyright 2026 The ZiveraOS Authors

#define LOG_TAG "MojoVideoHost"

#include "vendor/c2-service-mojo/VideoHost.h"

#include <fcntl.h>
#include <log/log.h>
#include <vendor/hostlink/videobridge/1.0/IArcVideoBridgeService.h>

#include <string>

#include "base/files/scoped_file.h"
#include "base/functional/bind.h"
#include "mojo/public/cpp/platform/platform_channel_endpoint.h"
#include "mojo/public/cpp/system/invitation.h"

namespace android {
namespace {

using vendor::hostlink::videobridge::V1_0::IArcVideoBridgeService;
using vendor::hostlink::videobridge::V1_0::MojoBootstrapResult;

// Interface version recorded with the pipe when the remote is bound below.
constexpr uint32_t kVideoHostVersion = 5;

}  // namespace

// A function-local static, so the remote is made once, on first use.
mojo::Remote<arc::mojom::VideoHost>* GetVideoHost() {
  // Never destroyed: Mojo objects of the process outlive every component.
  static auto* host = new mojo::Remote<arc::mojom::VideoHost>();
  return host;
}

bool BootstrapVideoHostIfNeeded() {
  mojo::Remote<arc::mojom::VideoHost>* host = GetVideoHost();
  if (host->is_bound()) {
    // Bound but disconnected is how the disconnect handler below leaves the remote, since that
    // handler only logs; reset() unbinds it so Bind() can take a new pipe.
    if (host->is_connected())
      return true;
    // The browser went away: a new one has to be reached.
    ALOGW("VideoHost connection lost; bootstrapping it again");
    host->reset();
    ALOGI("Bootstrapping VideoHost connection (again)");
  } else {
    ALOGI("Bootstrapping VideoHost connection (first time)");
  }

  sp<IArcVideoBridgeService> service = IArcVideoBridgeService::getService("default");
  if (!service) {
    ALOGE("Failed to get IArcVideoBridgeService");
    return false;
  }
  // The HIDL callback may never run, so success needs both an ok transport status and this flag.
  bool answered = false;
  bool has_fd = false;
  base::ScopedFD fd;
  std::string token;
  auto status = service->bootstrapVideoHost([&](const MojoBootstrapResult& result) {
    answered = true;
    const native_handle_t* handle = result.fd.getNativeHandle();
    has_fd = handle && handle->numFds >= 1;
    // The result owns its descriptor only until this returns.
    if (has_fd)
      fd.reset(fcntl(handle->data[0], F_DUPFD_CLOEXEC, 0));
    token = result.token;
  });
  if (!status.isOk() || !answered) {
    ALOGE("bootstrapVideoHost() failed");
    return false;
  }
  if (!has_fd) {
    ALOGE("Invalid channel handle from bootstrapVideoHost");
    return false;
  }
  // fcntl returns -1 on failure, which leaves the descriptor invalid; F_DUPFD_CLOEXEC keeps the
  // copy out of exec'd children.
  if (!fd.is_valid()) {
    ALOGE("Failed to dup channel FD");
    return false;
  }
  // The invitation takes the duplicated descriptor, and the token names the pipe the other end
  // attached to it.
  mojo::IncomingInvitation invitation = mojo::IncomingInvitation::Accept(
      mojo::PlatformChannelEndpoint(mojo::PlatformHandle(std::move(fd))));
  mojo::ScopedMessagePipeHandle pipe = invitation.ExtractMessagePipe(token);
  if (!pipe.is_valid()) {
    ALOGE("Failed to extract message pipe with token '%s'", token.c_str());
    return false;
  }
  host->Bind(mojo::PendingRemote<arc::mojom::VideoHost>(std::move(pipe),
                                                       kVideoHostVersion));
  // Nothing is reset here; the next BootstrapVideoHostIfNeeded() sees the lost connection and
  // bootstraps again.
  host->set_disconnect_handler(
      base::BindOnce([] { ALOGW("VideoHost connection lost"); }));
  ALOGI("VideoHost connection established");
  return true;
}

}  // namespace android
