// Copyright 2026 The ZiveraOS Authors

#ifndef BRIDGESUPPORT_MOJOPROCESSSUPPORT_H_
#define BRIDGESUPPORT_MOJOPROCESSSUPPORT_H_

#include <memory>
#include <string>

#include "bridgesupport/MojoThread.h"
#include "mojo/core/embedder/scoped_ipc_support.h"

namespace arc {

class ArcBridgeSupport;

// The process's Mojo runtime: one Mojo thread and the IPC support bound to
// it. Created by the first GetInstance() from any thread, and kept until the
// process exits.
class MojoProcessSupport {
 public:
  static MojoProcessSupport* GetInstance();

  MojoProcessSupport(const MojoProcessSupport&) = delete;
  MojoProcessSupport& operator=(const MojoProcessSupport&) = delete;

  MojoThread* getThread() { return &thread_; }
  // The process's own bootstrap client.
  ArcBridgeSupport* getArcBridgeSupport() { return bridge_support_.get(); }

  // A connected AF_UNIX stream socket (close-on-exec), or -1. Paths longer
  // than sun_path holds are refused rather than cut.
  static int connectToUnixDomainSocket(const std::string& path);

 private:
  MojoProcessSupport();
  ~MojoProcessSupport() = delete;

  MojoThread thread_;
  std::unique_ptr<mojo::core::ScopedIPCSupport> ipc_support_;
  std::unique_ptr<ArcBridgeSupport> bridge_support_;
};

}  // namespace arc

#endif  // BRIDGESUPPORT_MOJOPROCESSSUPPORT_H_
