// Copyright 2026 The ZiveraOS Authors

#include "tools/fake_arc_host/bridge_socket.h"

#include <sys/random.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "base/functional/bind.h"
#include "base/logging.h"
#include "mojo/public/cpp/platform/platform_channel.h"
#include "mojo/public/cpp/system/invitation.h"

namespace arc::fake {

// The service, options and event sink are used for every connection this socket accepts.
BridgeSocket::BridgeSocket(BridgeHostService* service,
                           RecordOptions options,
                           BridgeHostService::EventSink events)
    : service_(service), options_(options), events_(std::move(events)) {}

BridgeSocket::~BridgeSocket() = default;

bool BridgeSocket::Listen(const std::string& path) {
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  // The path must leave room for the terminating NUL. The address is zeroed, so that NUL is
  // already there.
  if (path.size() >= sizeof(address.sun_path)) {
    LOG(ERROR) << "socket path too long: " << path;
    return false;
  }
  memcpy(address.sun_path, path.data(), path.size());
  listener_.reset(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  // Removes a stale socket file so that bind can succeed. A failed unlink is ignored.
  unlink(path.c_str());
  if (!listener_.is_valid() ||
      bind(listener_.get(), reinterpret_cast<sockaddr*>(&address),
           sizeof(address)) != 0 ||
      listen(listener_.get(), 16) != 0) {
    PLOG(ERROR) << "cannot listen on " << path;
    return false;
  }
  // base::Unretained is used because watcher_ belongs to this object and stops watching when it is
  // destroyed.
  watcher_ = base::FileDescriptorWatcher::WatchReadable(
      listener_.get(), base::BindRepeating(&BridgeSocket::OnAcceptable,
                                           base::Unretained(this)));
  return watcher_ != nullptr;
}

void BridgeSocket::OnAcceptable() {
  // A failed accept is ignored, and the watcher keeps waiting for the next connection.
  base::ScopedFD fd(accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
  if (!fd.is_valid())
    return;
  events_("accepted");
  // Returning lets |fd| go out of scope, which closes the connection at once.
  if (options_.close_after_accept) {
    events_("closed-after-accept");
    return;
  }
  if (options_.stall) {
    events_("stalled");
    // Stalled connections stay open for the socket's whole lifetime and are never written to.
    stalled_.push_back(std::move(fd));
    return;
  }
  if (SendRecord(fd.get()))
    events_("record-sent");
  else
    events_("record-failed");
}

// Creates a pipe named by a random 32-byte token, sends the invitation over the local end of a new
// platform channel, binds the pipe as a root and writes the record. If the invitation cannot be
// sent, no root is bound and nothing is written.
bool BridgeSocket::SendRecord(int fd) {
  std::string token(32, '\0');
  if (getrandom(token.data(), token.size(), 0) !=
      static_cast<ssize_t>(token.size())) {
    return false;
  }
  mojo::OutgoingInvitation invitation;
  mojo::ScopedMessagePipeHandle root = invitation.AttachMessagePipe(token);
  mojo::PlatformChannel channel;
  mojo::PlatformChannelEndpoint remote = channel.TakeRemoteEndpoint();
  if (!mojo::OutgoingInvitation::Send(std::move(invitation), 0,
                                      channel.TakeLocalEndpoint())) {
    return false;
  }
  service_->BindRoot(std::move(root));

  std::string record;
  // The record holds the version byte, the length byte, token_length token bytes (cut short or
  // padded with 'x'), NUL padding up to 34 bytes, then extra_bytes 'e' bytes. The defaults give 1
  // + 1 + 32 = 34 bytes. A length of 10 gives 12 bytes, padded to 34. A length of 40 gives 42
  // bytes with no padding.
  record.push_back(static_cast<char>(options_.protocol_version));
  record.push_back(static_cast<char>(options_.token_length));
  std::string sent_token = token;
  sent_token.resize(options_.token_length, 'x');
  record += sent_token;
  record.resize(std::max<size_t>(record.size(), 34), '\0');
  record.append(options_.extra_bytes, 'e');
  // Cuts the record to 33 bytes, after any extra bytes were added.
  if (options_.short_record)
    record.resize(33);

  iovec iov = {record.data(), record.size()};
  msghdr message = {};
  message.msg_iov = &iov;
  message.msg_iovlen = 1;
  // Room for exactly one descriptor passed with SCM_RIGHTS. --no-fd leaves it unused.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  if (!options_.no_fd) {
    message.msg_control = control;
    message.msg_controllen = sizeof(control);
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    // The kernel installs its own descriptor for the receiver, so |remote| may close its copy when
    // this function returns.
    const int channel_fd = remote.platform_handle().GetFD();
    memcpy(CMSG_DATA(header), &channel_fd, sizeof(int));
  }
  // MSG_NOSIGNAL turns a closed peer into a failed send instead of SIGPIPE. A partial send also
  // counts as failure.
  return sendmsg(fd, &message, MSG_NOSIGNAL) ==
         static_cast<ssize_t>(record.size());
}

}  // namespace arc::fake
