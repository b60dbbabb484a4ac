// Copyright 2026 The ZiveraOS Authors

#include "bridgesupport/MojoProcessSupport.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "base/at_exit.h"
#include "base/command_line.h"
#include "base/files/scoped_file.h"
#include "base/logging.h"
#include "bridgesupport/ArcBridgeSupport.h"
#include "mojo/core/embedder/embedder.h"

namespace arc {

// static
MojoProcessSupport* MojoProcessSupport::GetInstance() {
  // Never destroyed: the IPC support must go on the Mojo thread, which may
  // be gone by the time static destructors run.
  static MojoProcessSupport* const instance = new MojoProcessSupport();
  return instance;
}

MojoProcessSupport::MojoProcessSupport() {
  // Lives as long as the process, like the runtime it serves.
  new base::AtExitManager();
  if (!base::CommandLine::InitializedForCurrentProcess())
    base::CommandLine::Init(0, nullptr);
  mojo::core::Init();
  CHECK(thread_.start()) << "cannot start ArcMojoThread";
  ipc_support_ = std::make_unique<mojo::core::ScopedIPCSupport>(
      thread_.getTaskRunner(),
      mojo::core::ScopedIPCSupport::ShutdownPolicy::CLEAN);
  bridge_support_ = std::make_unique<ArcBridgeSupport>(this);
}

// static
int MojoProcessSupport::connectToUnixDomainSocket(const std::string& path) {
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path)) {
    LOG(ERROR) << "Failed to connect to " << path << ": path too long";
    return -1;
  }
  memcpy(address.sun_path, path.data(), path.size());
  base::ScopedFD fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.is_valid()) {
    PLOG(ERROR) << "Failed to create socket";
    return -1;
  }
  if (connect(fd.get(), reinterpret_cast<const sockaddr*>(&address),
              sizeof(address)) != 0) {
    PLOG(ERROR) << "Failed to connect to " << path;
    return -1;
  }
  return fd.release();
}

}  // namespace arc
