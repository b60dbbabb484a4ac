// Copyright 2026 The ZiveraOS Authors

#include "bridgesupport/BootstrapChannel.h"

#include <fcntl.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "base/files/scoped_file.h"
#include "base/logging.h"
#include "mojo/public/cpp/platform/platform_channel_endpoint.h"
#include "mojo/public/cpp/platform/platform_handle.h"
#include "mojo/public/cpp/system/invitation.h"

namespace arc {

using vendor::hostlink::bridge::V1_0::IArcBridgeService;
using vendor::hostlink::bridge::V1_0::MojoBootstrapChannel;

mojo::ScopedMessagePipeHandle OpenBootstrapPipe(
    IArcBridgeService* service,
    uint32_t version,
    const BootstrapLogTexts& texts) {
  // Set only by a reply that carries a descriptor; an OK status without the callback, or a reply
  // with no fds, both take the "failed" path.
  bool counted = false;
  base::ScopedFD channel_fd;
  std::vector<uint64_t> pipe_names;
  int dup_errno = 0;
  auto status = service->getMojoBootstrapChannel(
      version, [&](const MojoBootstrapChannel& reply) {
        const native_handle_t* handle = reply.fd.getNativeHandle();
        // A reply counts only with a descriptor in it.
        if (!handle || handle->numFds < 1)
          return;
        counted = true;
        // The reply owns its descriptor only until this returns.
        channel_fd.reset(fcntl(handle->data[0], F_DUPFD_CLOEXEC, 0));
        dup_errno = errno;
        pipe_names.assign(reply.pipeNames.begin(), reply.pipeNames.end());
      });
  if (!status.isOk() || !counted) {
    LOG(ERROR) << texts.prefix << "getMojoBootstrapChannel failed";
    return mojo::ScopedMessagePipeHandle();
  }
  if (!channel_fd.is_valid()) {
    errno = dup_errno;
    PLOG(ERROR) << texts.prefix << "failed to dup channel fd";
    return mojo::ScopedMessagePipeHandle();
  }
  LOG(INFO) << texts.prefix << "got channel fd=" << channel_fd.get()
            << texts.names_label << pipe_names.size();

  // The duplicated descriptor moves into the invitation here, before the pipe names are checked.
  mojo::IncomingInvitation invitation =
      mojo::IncomingInvitation::Accept(mojo::PlatformChannelEndpoint(
          mojo::PlatformHandle(std::move(channel_fd))));
  if (pipe_names.empty()) {
    LOG(ERROR) << texts.prefix << texts.no_pipe_names;
    return mojo::ScopedMessagePipeHandle();
  }
  // Only the first name is used: with names {5, 9}, the pipe named 5 is extracted and 9 is
  // ignored.
  mojo::ScopedMessagePipeHandle pipe =
      invitation.ExtractMessagePipe(pipe_names.front());
  // An invalid handle is still returned to the caller, with the failure logged.
  if (!pipe.is_valid())
    LOG(ERROR) << texts.prefix << "failed to extract message pipe";
  return pipe;
}

}  // namespace arc
