// Copyright 2026 The ZiveraOS Authors

#ifndef TOOLS_FAKE_ARC_HOST_BRIDGE_SOCKET_H_
#define TOOLS_FAKE_ARC_HOST_BRIDGE_SOCKET_H_

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/files/file_descriptor_watcher_posix.h"
#include "base/files/scoped_file.h"
#include "tools/fake_arc_host/bridge_host_service.h"

namespace arc::fake {

// How each connection's bootstrap record is written (and spoilt).
struct RecordOptions {
  int protocol_version = 0;
  int token_length = 32;  // The length byte, and how many token bytes follow.
  bool no_fd = false;
  bool short_record = false;  // 33 bytes only, one short of a record.
  int extra_bytes = 0;
  bool close_after_accept = false;
  bool stall = false;  // Accept and never send.
};

// The browser's arc_bridge.sock: for each connection a platform channel, an
// invitation carrying one pipe under a fresh 32-byte token, and the record
// with the channel's far end. The pipe becomes a root of |service|.
class BridgeSocket {
 public:
  BridgeSocket(BridgeHostService* service,
               RecordOptions options,
               BridgeHostService::EventSink events);
  BridgeSocket(const BridgeSocket&) = delete;
  BridgeSocket& operator=(const BridgeSocket&) = delete;
  ~BridgeSocket();

  // Replaces whatever is at |path|. False, with the reason logged, if the
  // socket cannot be made.
  bool Listen(const std::string& path);

 private:
  void OnAcceptable();
  bool SendRecord(int fd);

  BridgeHostService* const service_;
  const RecordOptions options_;
  const BridgeHostService::EventSink events_;
  base::ScopedFD listener_;
  std::unique_ptr<base::FileDescriptorWatcher::Controller> watcher_;
  std::vector<base::ScopedFD> stalled_;
};

}  // namespace arc::fake

#endif  // TOOLS_FAKE_ARC_HOST_BRIDGE_SOCKET_H_
