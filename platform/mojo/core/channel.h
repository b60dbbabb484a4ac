#ifndef MOJO_CORE_CHANNEL_H_
#define MOJO_CORE_CHANNEL_H_

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/files/file_descriptor_watcher_posix.h"
#include "base/files/scoped_file.h"
#include "base/memory/scoped_refptr.h"
#include "base/task/single_thread_task_runner.h"
#include "mojo/core/pipe_message.h"

namespace mojo::core {

class MessagePipeDispatcher;

// A Unix stream socket to another process carrying any number of message
// pipes, each known on both sides by a 64-bit port number. Frames:
//   uint32 num_bytes (whole frame), uint16 type, uint16 num_fds, uint64 port,
//   then the body. Descriptors travel as SCM_RIGHTS with the frame's first
// byte. Reading happens on the IPC task runner; writing on any thread under
// the core lock.
class Channel : public std::enable_shared_from_this<Channel> {
 public:
  enum class Role { kInviter, kInvitee };

  Channel(base::ScopedFD fd, Role role);
  ~Channel();

  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // Creates a channel and starts reading on the IPC task runner.
  static std::shared_ptr<Channel> Create(base::ScopedFD fd, Role role);

  uint64_t AllocatePortLocked();

  void AttachEndpointLocked(uint64_t port,
                            std::shared_ptr<MessagePipeDispatcher> endpoint);
  // Routes traffic of |port| here to |other_port| on |other| and back.
  void AttachForwardLocked(uint64_t port,
                           std::shared_ptr<Channel> other,
                           uint64_t other_port);
  void DetachPortLocked(uint64_t port);

  // Serialises |message| (transferring its handles) to |port|.
  void SendMessageLocked(uint64_t port, PipeMessage message);
  // Sends a message without handles; |data| is not kept.
  void SendBytesLocked(uint64_t port, const uint8_t* data, size_t size);
  void SendClosePortLocked(uint64_t port);
  // Announces pipes attached to an invitation: name -> port.
  void SendInvitationLocked(
      const std::vector<std::pair<std::string, uint64_t>>& names);

  // Invitee side. Returns the endpoint for |name| (possibly still waiting
  // for the invitation), or null when the invitation arrived without it.
  std::shared_ptr<MessagePipeDispatcher> ExtractLocked(const std::string& name);
  // The accepted invitation was dropped: unextracted pipes close.
  void ReleaseInvitationLocked();

  // Tears the connection down: every port sees its peer close.
  void ShutDownLocked();

  bool is_shut_down() const { return shut_down_; }

 private:
  struct PortTarget {
    std::weak_ptr<MessagePipeDispatcher> endpoint;
    std::shared_ptr<Channel> forward_channel;
    uint64_t forward_port = 0;
  };
  struct OutFrame {
    std::vector<uint8_t> bytes;
    std::vector<base::ScopedFD> fds;
    size_t sent = 0;
  };

  void StartOnIOThread();
  void OnReadable();
  void OnWritable();
  void WriteFrameLocked(OutFrame frame);
  bool FlushLocked();
  // Handles the whole frames in |data| (just received) and keeps the rest.
  void ProcessReceivedLocked(const uint8_t* data, size_t size);
  // Handles whole frames from |data|; returns the bytes they took.
  size_t ProcessFramesLocked(const uint8_t* data, size_t size);
  bool HandleFrameLocked(uint16_t type,
                         uint64_t port,
                         const uint8_t* body,
                         size_t body_size,
                         uint16_t num_fds);
  bool HandleMessageLocked(uint64_t port,
                           const uint8_t* body,
                           size_t size,
                           uint16_t num_fds);
  bool HandleInvitationLocked(const uint8_t* body, size_t size);
  void HandleClosePortLocked(uint64_t port);
  void MaybeShutDownLocked();
  void PostWatchWritable();
  void PostStopOnIOThread();

 public:
  // Stops watching and closes the socket; IPC task runner only.
  void StopOnIOThread();

 private:
  base::ScopedFD fd_;
  const Role role_;
  scoped_refptr<base::SingleThreadTaskRunner> io_runner_;
  uint64_t next_port_ = 1;
  std::map<uint64_t, PortTarget> ports_;
  bool shut_down_ = false;
  bool shut_down_after_flush_ = false;

  // Bytes of a frame not yet complete.
  std::vector<uint8_t> read_buffer_;
  // Where each receive lands.
  std::unique_ptr<uint8_t[]> read_chunk_;
  std::deque<base::ScopedFD> received_fds_;
  std::deque<OutFrame> write_queue_;
  bool write_watch_posted_ = false;

  // Invitee side of an invitation.
  bool awaiting_invitation_ = false;
  bool invitation_held_ = false;
  std::map<std::string, std::shared_ptr<MessagePipeDispatcher>>
      invitation_endpoints_;
  std::map<std::string, std::shared_ptr<MessagePipeDispatcher>>
      pending_extractions_;

  // IPC task runner only.
  std::unique_ptr<base::FileDescriptorWatcher::Controller> read_watch_;
  std::unique_ptr<base::FileDescriptorWatcher::Controller> write_watch_;
};

}  // namespace mojo::core

#endif  // MOJO_CORE_CHANNEL_H_
