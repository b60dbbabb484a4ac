/*
 * Carries Mojo message-pipe traffic between two processes over a nonblocking Unix socket, as
 * frames whose 16-byte header names a type and a port. OnReadable gathers incoming bytes and
 * SCM_RIGHTS descriptors, ProcessFramesLocked splits them into frames, and each frame is routed by
 * port to a local pipe endpoint, to a port on another Channel, or dropped. Outgoing frames are
 * written at once when nothing is queued; otherwise they wait in write_queue_ for OnWritable. The
 * inviter sends one invitation frame naming pipes, and the invitee binds them and holds them until
 * they are extracted or released. The IO-thread entry points take Core's lock before calling the
 * Locked methods, and the channel shuts itself down once no port, invitation or queued byte keeps
 * it alive.
 */
#include "mojo/core/channel.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <utility>

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/posix/eintr_wrapper.h"
#include "mojo/core/core.h"
#include "mojo/core/deferred_signals.h"
#include "mojo/core/message_pipe_dispatcher.h"
#include "mojo/core/platform_handle_dispatcher.h"
#include "mojo/core/shared_buffer_dispatcher.h"

namespace mojo::core {

namespace {

// Any other type value is malformed and shuts the channel down.
enum FrameType : uint16_t {
  kFrameMessage = 1,
  kFrameClosePort = 2,
  kFrameInvitation = 3,
};

// Platform and shared-buffer handles carry an index into the frame's descriptors in value; a
// message-pipe handle carries a newly allocated port.
enum HandleKind : uint32_t {
  kHandleMessagePipe = 1,
  kHandlePlatform = 2,
  kHandleSharedBuffer = 3,
};

// Every frame starts with this header, in host byte order (both ends run on
// this machine).
struct FrameHeader {
  uint32_t num_bytes;  // the whole frame, header included
  uint16_t type;       // FrameType
  uint16_t num_fds;    // descriptors that came with the frame's first byte
  // The port the frame is addressed to; the invitation frame uses 0, and its body names its own
  // ports.
  uint64_t port;
};
// 4 + 2 + 2 + 8 bytes, written field by field rather than copied as a struct, so padding never
// reaches the wire.
constexpr size_t kFrameHeaderSize = 16;
// A message body starts with its handle table: uint32 count, uint32 unused,
// then one descriptor of kHandleDescriptorSize bytes per handle:
//   uint32 kind, uint32 flags, uint64 value, uint64 extra.
constexpr size_t kHandleTableHeaderSize = 8;
// 4 + 4 + 8 + 8 bytes. A message with 2 handles and 10 payload bytes has a body of 8 + 2 * 24 + 10
// = 66 bytes, so its num_bytes is 82.
constexpr size_t kHandleDescriptorSize = 24;
// Shared-buffer handle flags.
constexpr uint32_t kSharedBufferReadOnly = 1;
// An invitation body: uint32 count, then per pipe uint64 port, uint32 name
// length and the name.
constexpr size_t kInvitationCountSize = 4;
// An 8-byte port plus a 4-byte name length.
constexpr size_t kInvitationEntryHeaderSize = 12;
// 128 MiB; a larger num_bytes is taken as corruption.
constexpr size_t kMaxFrameSize = 128u << 20;
// Caps the handle count that a received message may declare, and sizes the control buffer used for
// sending.
constexpr size_t kMaxFdsPerFrame = 250;
// The kernel passes at most this many descriptors in one message
// (SCM_MAX_FD); room for them all means a sender within kMaxFdsPerFrame is
// never cut short.
constexpr size_t kKernelMaxFdsPerMessage = 253;
// 64 KiB per recvmsg; one readable event does at most 16 reads, or 1 MiB.
constexpr size_t kReadChunk = 64 * 1024;
// Ports the invitee allocates carry this bit, so neither side collides.
constexpr uint64_t kInviteePortBit = uint64_t{1} << 63;

// memcpy avoids unaligned reads from the byte buffers.
template <typename T>
T Load(const uint8_t* p) {
  T value;
  std::memcpy(&value, p, sizeof(T));
  return value;
}

template <typename T>
void Append(std::vector<uint8_t>* out, T value) {
  // Appends in host byte order, the same order Load reads.
  size_t at = out->size();
  out->resize(at + sizeof(T));
  std::memcpy(out->data() + at, &value, sizeof(T));
}

// The one writer of frame headers: kFrameHeaderSize bytes at `out`.
void WriteFrameHeader(const FrameHeader& header, uint8_t* out) {
  std::memcpy(out, &header.num_bytes, 4);
  std::memcpy(out + 4, &header.type, 2);
  std::memcpy(out + 6, &header.num_fds, 2);
  std::memcpy(out + 8, &header.port, 8);
}

// The one reader: kFrameHeaderSize bytes at `in`.
FrameHeader ReadFrameHeader(const uint8_t* in) {
  return {Load<uint32_t>(in), Load<uint16_t>(in + 4), Load<uint16_t>(in + 6),
          Load<uint64_t>(in + 8)};
}

// Appends the header of a frame with `body_size` bytes of body and no
// descriptors.
void AppendFrameHeader(std::vector<uint8_t>* out,
                       uint16_t type,
                       uint64_t port,
                       size_t body_size) {
  // num_fds is always 0 here, so a message with descriptors writes its header itself.
  const size_t at = out->size();
  out->resize(at + kFrameHeaderSize);
  WriteFrameHeader(
      {static_cast<uint32_t>(kFrameHeaderSize + body_size), type, 0, port},
      out->data() + at);
}

}  // namespace

Channel::Channel(base::ScopedFD fd, Role role)
    : fd_(std::move(fd)),
      role_(role),
      io_runner_(Core::Get()->GetIOTaskRunner()) {
  // The invitee cannot shut down before its invitation arrives or before ReleaseInvitationLocked
  // is called.
  if (role_ == Role::kInvitee) {
    awaiting_invitation_ = true;
    invitation_held_ = true;
  }
}

Channel::~Channel() = default;

// static
std::shared_ptr<Channel> Channel::Create(base::ScopedFD fd, Role role) {
  // Nonblocking mode makes recvmsg and sendmsg return EAGAIN, which the read and write paths treat
  // as waiting rather than failure.
  int flags = fcntl(fd.get(), F_GETFL);
  if (flags < 0 || fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK) < 0)
    return nullptr;
  // The result is ignored; only the nonblocking flag is required.
  fcntl(fd.get(), F_SETFD, FD_CLOEXEC);
  auto channel = std::make_shared<Channel>(std::move(fd), role);
  // Without an IO task runner there is nowhere to watch the socket.
  if (!channel->io_runner_)
    return nullptr;
  Core::Get()->RegisterChannelLocked(channel);
  std::weak_ptr<Channel> weak = channel;
  // Reading starts on the IO thread; the weak pointer makes the task do nothing if the channel is
  // gone by then.
  channel->io_runner_->PostTask(FROM_HERE, base::BindOnce(
                                               [](std::weak_ptr<Channel> weak) {
                                                 if (auto self = weak.lock())
                                                   self->StartOnIOThread();
                                               },
                                               weak));
  return channel;
}

uint64_t Channel::AllocatePortLocked() {
  uint64_t port = next_port_++;
  // Inviter ports are plain counter values, and invitee ports set the top bit (counter 5 gives
  // 0x8000000000000005), so the ports each side picks never coincide.
  return role_ == Role::kInvitee ? (port | kInviteePortBit) : port;
}

void Channel::AttachEndpointLocked(
    uint64_t port,
    std::shared_ptr<MessagePipeDispatcher> endpoint) {
  PortTarget target;
  target.endpoint = endpoint;
  // Replaces any target already on this port.
  ports_[port] = std::move(target);
}

void Channel::AttachForwardLocked(uint64_t port,
                                  std::shared_ptr<Channel> other,
                                  uint64_t other_port) {
  PortTarget target;
  target.forward_channel = std::move(other);
  target.forward_port = other_port;
  ports_[port] = std::move(target);
}

void Channel::DetachPortLocked(uint64_t port) {
  ports_.erase(port);
  // Dropping the last port may end the channel.
  MaybeShutDownLocked();
}

void Channel::StartOnIOThread() {
  std::lock_guard<std::mutex> lock(Core::Get()->lock());
  // A shutdown before this task runs skips the watch.
  if (shut_down_)
    return;
  std::weak_ptr<Channel> weak = weak_from_this();
  read_watch_ = base::FileDescriptorWatcher::WatchReadable(
      fd_.get(), base::BindRepeating(
                     [](std::weak_ptr<Channel> weak) {
                       if (auto self = weak.lock())
                         self->OnReadable();
                     },
                     weak));
}

void Channel::OnReadable() {
  // Declared first: its watchers run once the lock below is released.
  DeferredSignalScope deferred_signals;
  std::lock_guard<std::mutex> lock(Core::Get()->lock());
  if (shut_down_)
    return;
  // Bounded so that one busy socket cannot hold the lock and the IO thread indefinitely.
  for (int round = 0; round < 16; ++round) {
    if (!read_chunk_)
      read_chunk_ = std::make_unique<uint8_t[]>(kReadChunk);
    struct iovec iov = {read_chunk_.get(), kReadChunk};
    alignas(struct cmsghdr) char
        control[CMSG_SPACE(sizeof(int) * kKernelMaxFdsPerMessage)];
    struct msghdr msg = {};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof(control);
    ssize_t n = HANDLE_EINTR(recvmsg(fd_.get(), &msg, MSG_CMSG_CLOEXEC));
    if (n < 0) {
      // The socket is drained, and the watcher calls again later.
      if (errno == EAGAIN || errno == EWOULDBLOCK)
        return;
      ShutDownLocked();
      return;
    }
    // Control data is only meaningful after a successful receive.
    for (struct cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
      if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) {
        // Each descriptor moved into received_fds_ is owned from here on, so descriptors that
        // arrive before a shutdown are closed when it clears the queue.
        size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        const uint8_t* data = CMSG_DATA(c);
        for (size_t i = 0; i < count; ++i)
          received_fds_.emplace_back(Load<int>(data + i * sizeof(int)));
      }
    }
    // Zero bytes means the peer closed its end.
    if (n == 0) {
      ShutDownLocked();
      return;
    }
    // Lost descriptors would leave later frames matched with the wrong descriptors, so the channel
    // cannot go on.
    if (msg.msg_flags & MSG_CTRUNC) {
      LOG(ERROR) << "Mojo channel: descriptors truncated";
      ShutDownLocked();
      return;
    }
    ProcessReceivedLocked(read_chunk_.get(), static_cast<size_t>(n));
    // A short read drained the socket; the watch fires again for more.
    if (shut_down_ || static_cast<size_t>(n) < kReadChunk)
      return;
  }
}

void Channel::ProcessReceivedLocked(const uint8_t* data, size_t size) {
  // Bytes left over from an earlier read must come first, so the fast path applies only when none
  // are kept.
  if (read_buffer_.empty()) {
    // Nothing left over: whole frames are handled straight from |data|.
    size_t consumed = ProcessFramesLocked(data, size);
    // After a shutdown the buffer stays empty; nothing partial is kept.
    if (!shut_down_)
      read_buffer_.assign(data + consumed, data + size);
    return;
  }
  read_buffer_.insert(read_buffer_.end(), data, data + size);
  size_t consumed =
      ProcessFramesLocked(read_buffer_.data(), read_buffer_.size());
  if (!shut_down_)
    read_buffer_.erase(read_buffer_.begin(), read_buffer_.begin() + consumed);
}

size_t Channel::ProcessFramesLocked(const uint8_t* data, size_t size) {
  // Handling a frame never reads from the socket, so |data| stays put; a
  // shutdown only clears the buffer, after which nothing more is read here.
  size_t consumed = 0;
  // Fewer bytes than a header wait for the next read.
  while (!shut_down_ && size - consumed >= kFrameHeaderSize) {
    const uint8_t* p = data + consumed;
    const FrameHeader header = ReadFrameHeader(p);
    if (header.num_bytes < kFrameHeaderSize ||
        header.num_bytes > kMaxFrameSize) {
      LOG(ERROR) << "Mojo channel: bad frame size " << header.num_bytes;
      ShutDownLocked();
      return consumed;
    }
    // An incomplete frame stays unconsumed and is tried again when more bytes arrive.
    if (size - consumed < header.num_bytes)
      break;
    // Descriptors arrive with the first byte of their frame.
    if (received_fds_.size() < header.num_fds) {
      LOG(ERROR) << "Mojo channel: frame without its descriptors";
      ShutDownLocked();
      return consumed;
    }
    // Counted before handling, so a frame that fails is still reported as consumed.
    consumed += header.num_bytes;
    if (!HandleFrameLocked(header.type, header.port, p + kFrameHeaderSize,
                           header.num_bytes - kFrameHeaderSize,
                           header.num_fds)) {
      LOG(ERROR) << "Mojo channel: malformed frame of type " << header.type;
      ShutDownLocked();
      return consumed;
    }
  }
  return consumed;
}

bool Channel::HandleFrameLocked(uint16_t type,
                                uint64_t port,
                                const uint8_t* body,
                                size_t body_size,
                                uint16_t num_fds) {
  switch (type) {
    case kFrameMessage:
      return HandleMessageLocked(port, body, body_size, num_fds);
    case kFrameClosePort:
      // Close and invitation frames must carry no descriptors.
      if (num_fds != 0)
        return false;
      HandleClosePortLocked(port);
      return true;
    case kFrameInvitation:
      if (num_fds != 0)
        return false;
      return HandleInvitationLocked(body, body_size);
    default:
      return false;
  }
}

bool Channel::HandleMessageLocked(uint64_t port,
                                  const uint8_t* body,
                                  size_t size,
                                  uint16_t num_fds) {
  std::vector<base::ScopedFD> fds;
  // Taken before any check, so this frame's descriptors are owned by fds and close when it goes
  // out of scope unless a handle claims them.
  for (uint16_t i = 0; i < num_fds; ++i) {
    fds.push_back(std::move(received_fds_.front()));
    received_fds_.pop_front();
  }
  if (size < kHandleTableHeaderSize)
    return false;
  uint32_t num_handles = Load<uint32_t>(body);
  // The table must fit in the body; the count is capped first and multiplied as size_t, so the
  // product cannot wrap.
  if (num_handles > kMaxFdsPerFrame ||
      size - kHandleTableHeaderSize <
          size_t{num_handles} * kHandleDescriptorSize) {
    return false;
  }
  PipeMessage message;
  // Pipe ports arriving here were allocated by the peer, so they must carry the peer's bit: none
  // when the peer is the inviter, the top bit when it is the invitee.
  const uint64_t peer_bit = role_ == Role::kInvitee ? 0 : kInviteePortBit;
  bool ok = true;
  for (uint32_t i = 0; i < num_handles && ok; ++i) {
    const uint8_t* d =
        body + kHandleTableHeaderSize + i * kHandleDescriptorSize;
    uint32_t kind = Load<uint32_t>(d);
    uint32_t flags = Load<uint32_t>(d + 4);
    uint64_t value = Load<uint64_t>(d + 8);
    uint64_t extra = Load<uint64_t>(d + 16);
    switch (kind) {
      case kHandleMessagePipe: {
        // A sender allocates a fresh port for every pipe it transfers. A
        // pipe on the message's own port would hold itself in its queue and
        // never be freed.
        if ((value & kInviteePortBit) != peer_bit || ports_.count(value) ||
            value == port) {
          ok = false;
          break;
        }
        auto endpoint = std::make_shared<MessagePipeDispatcher>();
        endpoint->BindToChannelLocked(shared_from_this(), value);
        message.handles.push_back(std::move(endpoint));
        break;
      }
      case kHandlePlatform:
      case kHandleSharedBuffer: {
        // value indexes this frame's descriptors; a descriptor already moved out is invalid, so
        // two handles cannot share one.
        if (value >= fds.size() || !fds[value].is_valid()) {
          ok = false;
          break;
        }
        base::ScopedFD fd = std::move(fds[value]);
        if (kind == kHandlePlatform) {
          message.handles.push_back(
              std::make_shared<PlatformHandleDispatcher>(std::move(fd)));
        } else {
          auto buffer = SharedBufferDispatcher::FromReceived(
              std::move(fd), extra, (flags & kSharedBufferReadOnly) != 0);
          if (!buffer)
            ok = false;
          else
            message.handles.push_back(std::move(buffer));
        }
        break;
      }
      default:
        ok = false;
        break;
    }
  }
  if (!ok) {
    // Handles already built go to DiscardMessageLocked before the frame is rejected.
    DiscardMessageLocked(&message);
    return false;
  }
  const uint8_t* bytes =
      body + kHandleTableHeaderSize + num_handles * kHandleDescriptorSize;
  message.bytes.assign(bytes, body + size);

  auto it = ports_.find(port);
  // A message for an unknown port is dropped without error, so the channel stays up.
  if (it == ports_.end()) {
    DiscardMessageLocked(&message);
    return true;
  }
  if (it->second.forward_channel) {
    std::shared_ptr<Channel> other = it->second.forward_channel;
    // Resent as a new message on the other channel, handles included.
    other->SendMessageLocked(it->second.forward_port, std::move(message));
    return true;
  }
  if (auto endpoint = it->second.endpoint.lock())
    endpoint->DeliverLocked(std::move(message));
  else
    DiscardMessageLocked(&message);
  return true;
}

void Channel::HandleClosePortLocked(uint64_t port) {
  auto it = ports_.find(port);
  if (it == ports_.end())
    return;
  // Moved out before the erase, so the target is still usable after its map entry is gone.
  PortTarget target = std::move(it->second);
  ports_.erase(it);
  if (target.forward_channel) {
    target.forward_channel->SendClosePortLocked(target.forward_port);
    target.forward_channel->DetachPortLocked(target.forward_port);
  } else if (auto endpoint = target.endpoint.lock()) {
    endpoint->OnPeerClosedLocked();
  }
  MaybeShutDownLocked();
}

bool Channel::HandleInvitationLocked(const uint8_t* body, size_t size) {
  // Only an invitee that is still waiting may accept an invitation, so a second one is malformed.
  if (role_ != Role::kInvitee || !awaiting_invitation_ ||
      size < kInvitationCountSize) {
    return false;
  }
  uint32_t count = Load<uint32_t>(body);
  size_t at = kInvitationCountSize;
  std::vector<std::pair<std::string, uint64_t>> names;
  for (uint32_t i = 0; i < count; ++i) {
    // Every entry is checked before any state changes, so a malformed invitation binds nothing.
    if (size - at < kInvitationEntryHeaderSize)
      return false;
    uint64_t port = Load<uint64_t>(body + at);
    uint32_t length = Load<uint32_t>(body + at + 8);
    at += kInvitationEntryHeaderSize;
    // Invitation ports were allocated by the inviter, so the invitee bit must be clear, and none
    // may already be in use.
    if (size - at < length || (port & kInviteePortBit) || ports_.count(port))
      return false;
    names.emplace_back(
        std::string(reinterpret_cast<const char*>(body + at), length), port);
    at += length;
  }
  awaiting_invitation_ = false;
  for (auto& [name, port] : names) {
    std::shared_ptr<MessagePipeDispatcher> endpoint;
    bool kept = true;
    auto pending = pending_extractions_.find(name);
    // A name extracted before the invitation arrived reuses the endpoint already handed out.
    if (pending != pending_extractions_.end()) {
      endpoint = std::move(pending->second);
      pending_extractions_.erase(pending);
    } else {
      endpoint = std::make_shared<MessagePipeDispatcher>();
      // A repeated name, or one arriving after the invitation was released, gets an endpoint that
      // is closed at once.
      kept = invitation_held_ && !invitation_endpoints_.count(name);
      if (kept)
        invitation_endpoints_[name] = endpoint;
    }
    endpoint->BindToChannelLocked(shared_from_this(), port);
    // Nobody can extract it any more: the inviter sees the pipe close.
    if (!kept)
      endpoint->CloseLocked();
  }
  // Names asked for but not sent: those pipes are dead.
  for (auto& [name, endpoint] : pending_extractions_)
    endpoint->OnPeerClosedLocked();
  pending_extractions_.clear();
  // Clearing awaiting_invitation_ may let the channel shut down here.
  MaybeShutDownLocked();
  return true;
}

std::shared_ptr<MessagePipeDispatcher> Channel::ExtractLocked(
    const std::string& name) {
  if (shut_down_)
    return nullptr;
  // Before the invitation each name gets one placeholder endpoint, and asking again returns the
  // same one; HandleInvitationLocked later binds it or reports its peer closed.
  if (awaiting_invitation_) {
    auto& endpoint = pending_extractions_[name];
    if (!endpoint) {
      endpoint = std::make_shared<MessagePipeDispatcher>();
      endpoint->SetAwaitingBindLocked();
    }
    return endpoint;
  }
  // After the invitation a name can be extracted only once; a second request returns null.
  auto it = invitation_endpoints_.find(name);
  if (it == invitation_endpoints_.end())
    return nullptr;
  auto endpoint = std::move(it->second);
  invitation_endpoints_.erase(it);
  return endpoint;
}

void Channel::ReleaseInvitationLocked() {
  invitation_held_ = false;
  // The loop runs over a moved-out copy, so the member map is already empty while endpoints close.
  auto endpoints = std::move(invitation_endpoints_);
  invitation_endpoints_.clear();
  for (auto& [name, endpoint] : endpoints)
    endpoint->CloseLocked();
  MaybeShutDownLocked();
}

void Channel::SendMessageLocked(uint64_t port, PipeMessage message) {
  if (shut_down_) {
    DiscardMessageLocked(&message);
    return;
  }
  // A message without handles goes to SendBytesLocked, which can write to the socket directly
  // without building an OutFrame.
  if (message.handles.empty()) {
    SendBytesLocked(port, message.bytes.data(), message.bytes.size());
    return;
  }
  // Pipes that cannot move yet (still waiting for their own invitation) are
  // closed rather than sent half-connected.
  for (auto& handle : message.handles) {
    if (handle && handle->type() == Dispatcher::Type::kMessagePipe) {
      auto* pipe = static_cast<MessagePipeDispatcher*>(handle.get());
      if (pipe->is_closed())
        handle.reset();
    }
  }
  // The frame is built in place: header, handle table, then the bytes.
  OutFrame frame;
  // Counted after closed pipes became null slots, each of which still takes a 24-byte table entry.
  const size_t body_size = kHandleTableHeaderSize +
                           message.handles.size() * kHandleDescriptorSize +
                           message.bytes.size();
  frame.bytes.reserve(kFrameHeaderSize + body_size);
  // The header is written once the descriptor count is known.
  frame.bytes.resize(kFrameHeaderSize);
  Append<uint32_t>(&frame.bytes, static_cast<uint32_t>(message.handles.size()));
  Append<uint32_t>(&frame.bytes, 0);
  std::vector<std::pair<MessagePipeDispatcher*, uint64_t>> transfers;
  for (auto& handle : message.handles) {
    // The final else branch below handles every other dispatcher type as a shared buffer.
    uint32_t kind = kHandlePlatform;
    uint32_t flags = 0;
    uint64_t value = 0;
    uint64_t extra = 0;
    if (!handle) {
      // A dead pipe still occupies its slot: send a fresh, already closed one.
      kind = kHandleMessagePipe;
      value = AllocatePortLocked();
      transfers.emplace_back(nullptr, value);
    } else if (handle->type() == Dispatcher::Type::kMessagePipe) {
      kind = kHandleMessagePipe;
      value = AllocatePortLocked();
      transfers.emplace_back(static_cast<MessagePipeDispatcher*>(handle.get()),
                             value);
    } else if (handle->type() == Dispatcher::Type::kPlatformHandle) {
      // value is the descriptor's index within this frame, which the receiver uses to find it.
      value = frame.fds.size();
      frame.fds.push_back(
          static_cast<PlatformHandleDispatcher*>(handle.get())->TakeFd());
    } else {
      auto* buffer = static_cast<SharedBufferDispatcher*>(handle.get());
      kind = kHandleSharedBuffer;
      flags = buffer->read_only() ? kSharedBufferReadOnly : 0;
      extra = buffer->size();
      value = frame.fds.size();
      frame.fds.push_back(buffer->TakeFd());
    }
    Append<uint32_t>(&frame.bytes, kind);
    Append<uint32_t>(&frame.bytes, flags);
    Append<uint64_t>(&frame.bytes, value);
    Append<uint64_t>(&frame.bytes, extra);
  }
  frame.bytes.insert(frame.bytes.end(), message.bytes.begin(),
                     message.bytes.end());
  WriteFrameHeader(
      {static_cast<uint32_t>(kFrameHeaderSize + body_size), kFrameMessage,
       static_cast<uint16_t>(frame.fds.size()), port},
      frame.bytes.data());
  // The transfers wait until this frame is queued.
  WriteFrameLocked(std::move(frame));
  // Only now may traffic for the new ports follow the message.
  for (auto& [pipe, new_port] : transfers) {
    // A null slot, or a pipe that fails to move, is announced closed on its new port, so the
    // receiver's endpoint sees its peer gone.
    if (!pipe || !pipe->TransferLocked(this, new_port))
      SendClosePortLocked(new_port);
  }
  message.handles.clear();
}

void Channel::SendBytesLocked(uint64_t port, const uint8_t* data, size_t size) {
  if (shut_down_)
    return;
  // Frame header and an empty handle table.
  uint8_t head_bytes[kFrameHeaderSize + kHandleTableHeaderSize] = {};
  const uint32_t num_bytes =
      static_cast<uint32_t>(kFrameHeaderSize + kHandleTableHeaderSize + size);
  WriteFrameHeader({num_bytes, kFrameMessage, 0, port}, head_bytes);

  size_t sent = 0;
  // Writing directly while frames are queued would reorder the stream.
  if (write_queue_.empty()) {
    // Nothing waits before it: straight to the socket, gathered in place.
    struct iovec iov[2] = {{head_bytes, sizeof(head_bytes)},
                           {const_cast<uint8_t*>(data), size}};
    struct msghdr msg = {};
    msg.msg_iov = iov;
    // An empty payload needs no second iovec.
    msg.msg_iovlen = size > 0 ? 2 : 1;
    ssize_t n = HANDLE_EINTR(sendmsg(fd_.get(), &msg, MSG_NOSIGNAL));
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      ShutDownLocked();
      return;
    }
    // A partial write, or EAGAIN with sent left at 0, falls through to the queue. For example,
    // size 100 gives num_bytes 124; if 50 bytes go, the queued frame has sent = 50 and FlushLocked
    // resumes there.
    if (n > 0)
      sent = static_cast<size_t>(n);
    if (sent == num_bytes) {
      if (shut_down_after_flush_)
        ShutDownLocked();
      return;
    }
  }
  // The rest waits in the queue, in order behind what is already there.
  OutFrame frame;
  frame.bytes.reserve(num_bytes);
  frame.bytes.insert(frame.bytes.end(), head_bytes,
                     head_bytes + sizeof(head_bytes));
  frame.bytes.insert(frame.bytes.end(), data, data + size);
  frame.sent = sent;
  write_queue_.push_back(std::move(frame));
  PostWatchWritable();
}

void Channel::SendClosePortLocked(uint64_t port) {
  if (shut_down_)
    return;
  OutFrame frame;
  AppendFrameHeader(&frame.bytes, kFrameClosePort, port, 0);
  WriteFrameLocked(std::move(frame));
}

void Channel::SendInvitationLocked(
    const std::vector<std::pair<std::string, uint64_t>>& names) {
  std::vector<uint8_t> body;
  Append<uint32_t>(&body, static_cast<uint32_t>(names.size()));
  for (const auto& [name, port] : names) {
    Append<uint64_t>(&body, port);
    Append<uint32_t>(&body, static_cast<uint32_t>(name.size()));
    body.insert(body.end(), name.begin(), name.end());
  }
  OutFrame frame;
  frame.bytes.reserve(kFrameHeaderSize + body.size());
  // Port 0 is used because the body carries the ports.
  AppendFrameHeader(&frame.bytes, kFrameInvitation, 0, body.size());
  frame.bytes.insert(frame.bytes.end(), body.begin(), body.end());
  WriteFrameLocked(std::move(frame));
}

void Channel::WriteFrameLocked(OutFrame frame) {
  if (shut_down_)
    return;
  write_queue_.push_back(std::move(frame));
  // Flushes at once only when no earlier frame is waiting; otherwise this frame goes out after
  // them.
  if (write_queue_.size() == 1 && FlushLocked())
    return;
  // FlushLocked can shut the channel down on a socket error.
  if (!shut_down_)
    PostWatchWritable();
}

bool Channel::FlushLocked() {
  while (!write_queue_.empty()) {
    OutFrame& frame = write_queue_.front();
    struct iovec iov = {frame.bytes.data() + frame.sent,
                        frame.bytes.size() - frame.sent};
    struct msghdr msg = {};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(
        struct cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxFdsPerFrame)];
    // Descriptors go only with a frame's first sendmsg, so the receiver finds them with the
    // frame's first byte.
    if (frame.sent == 0 && !frame.fds.empty()) {
      size_t fd_bytes = sizeof(int) * frame.fds.size();
      msg.msg_control = control;
      msg.msg_controllen = CMSG_SPACE(fd_bytes);
      struct cmsghdr* c = CMSG_FIRSTHDR(&msg);
      c->cmsg_level = SOL_SOCKET;
      c->cmsg_type = SCM_RIGHTS;
      c->cmsg_len = CMSG_LEN(fd_bytes);
      for (size_t i = 0; i < frame.fds.size(); ++i) {
        int fd = frame.fds[i].get();
        std::memcpy(CMSG_DATA(c) + i * sizeof(int), &fd, sizeof(int));
      }
    }
    ssize_t n = HANDLE_EINTR(sendmsg(fd_.get(), &msg, MSG_NOSIGNAL));
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK)
        return false;
      ShutDownLocked();
      return false;
    }
    // At least one byte went out, so the kernel has put the descriptors into the message, and the
    // local copies close.
    if (frame.sent == 0)
      frame.fds.clear();  // The receiver holds its own copies now.
    frame.sent += static_cast<size_t>(n);
    // A partial write keeps the frame at the front with sent advanced, and the loop tries again
    // until EAGAIN.
    if (frame.sent == frame.bytes.size())
      write_queue_.pop_front();
  }
  // Reached only with the queue empty, so a deferred shutdown happens after the last byte is out.
  if (shut_down_after_flush_)
    ShutDownLocked();
  return true;
}

void Channel::PostWatchWritable() {
  // At most one write watch is requested at a time; OnWritable clears the flag once the queue
  // drains.
  if (write_watch_posted_)
    return;
  write_watch_posted_ = true;
  io_runner_->PostTask(
      FROM_HERE,
      base::BindOnce(
          [](std::weak_ptr<Channel> weak) {
            auto self = weak.lock();
            if (!self)
              return;
            std::lock_guard<std::mutex> lock(Core::Get()->lock());
            // The queue may have drained, or the channel stopped, between posting and running.
            if (self->shut_down_ || self->write_queue_.empty()) {
              self->write_watch_posted_ = false;
              return;
            }
            self->write_watch_ = base::FileDescriptorWatcher::WatchWritable(
                self->fd_.get(), base::BindRepeating(
                                     [](std::weak_ptr<Channel> weak) {
                                       if (auto self = weak.lock())
                                         self->OnWritable();
                                     },
                                     weak));
          },
          weak_from_this()));
}

void Channel::OnWritable() {
  std::lock_guard<std::mutex> lock(Core::Get()->lock());
  // While bytes remain queued, the watch stays on and fires again.
  if (shut_down_ || !FlushLocked())
    return;
  write_watch_posted_ = false;
  // The watch ends outside its own callback.
  io_runner_->PostTask(
      FROM_HERE, base::BindOnce(
                     [](std::weak_ptr<Channel> weak) {
                       auto self = weak.lock();
                       if (!self)
                         return;
                       std::lock_guard<std::mutex> lock(Core::Get()->lock());
                       // A new write may have requested another watch in the meantime; that watch
                       // is kept.
                       if (!self->write_watch_posted_)
                         self->write_watch_.reset();
                     },
                     weak_from_this()));
}

void Channel::MaybeShutDownLocked() {
  // The invitee waits for its invitation and for ReleaseInvitationLocked; both sides wait until
  // every port and unextracted endpoint is gone.
  if (shut_down_ || !ports_.empty() || awaiting_invitation_ ||
      invitation_held_ || !invitation_endpoints_.empty()) {
    return;
  }
  // Queued bytes are flushed first; FlushLocked or SendBytesLocked ends the channel once the last
  // is written.
  if (write_queue_.empty())
    ShutDownLocked();
  else
    shut_down_after_flush_ = true;
}

void Channel::ShutDownLocked() {
  // Repeated calls do nothing.
  if (shut_down_)
    return;
  shut_down_ = true;
  // Keeps the channel alive for the rest of this method, even if Core held the last other
  // reference.
  auto self = shared_from_this();
  auto ports = std::move(ports_);
  ports_.clear();
  for (auto& [port, target] : ports) {
    if (target.forward_channel) {
      // The partner port on the other channel is told to close and is detached there, which may
      // shut that channel down too.
      target.forward_channel->SendClosePortLocked(target.forward_port);
      target.forward_channel->DetachPortLocked(target.forward_port);
    } else if (auto endpoint = target.endpoint.lock()) {
      endpoint->OnPeerClosedLocked();
    }
  }
  for (auto& [name, endpoint] : pending_extractions_)
    endpoint->OnPeerClosedLocked();
  pending_extractions_.clear();
  auto endpoints = std::move(invitation_endpoints_);
  invitation_endpoints_.clear();
  for (auto& [name, endpoint] : endpoints)
    endpoint->CloseLocked();
  // Dropping queued frames and unclaimed descriptors closes any descriptors they own.
  write_queue_.clear();
  received_fds_.clear();
  read_buffer_.clear();
  Core::Get()->UnregisterChannelLocked(this);
  // The socket itself closes later, on the IO thread.
  PostStopOnIOThread();
}

void Channel::PostStopOnIOThread() {
  // Watchers belong to the IPC thread; the socket closes with them.
  io_runner_->PostTask(FROM_HERE, base::BindOnce(
                                      [](std::shared_ptr<Channel> self) {
                                        // The bound shared_ptr keeps the channel alive until this
                                        // runs.
                                        self->StopOnIOThread();
                                      },
                                      shared_from_this()));
}

void Channel::StopOnIOThread() {
  read_watch_.reset();
  write_watch_.reset();
  // Closed only after both watches stop, so no watcher waits on a closed descriptor.
  fd_.reset();
}

}  // namespace mojo::core
