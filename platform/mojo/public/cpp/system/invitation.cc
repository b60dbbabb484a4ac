/*
 * Implements invitations over a platform channel. An OutgoingInvitation collects, by name, the far
 * ends of fresh message pipes. Send() removes their dispatchers from the core's handle table,
 * gives each a port on a new inviter-role channel, sends the name-to-port list, and then transfers
 * each end. An IncomingInvitation holds an invitee-role channel and asks it for pipes by name,
 * registering each extracted endpoint as a new handle. All core work runs under the core lock.
 */
#include "mojo/public/cpp/system/invitation.h"

#include <mutex>
#include <utility>
#include <vector>

#include "mojo/core/channel.h"
#include "mojo/core/core.h"
#include "mojo/core/message_pipe_dispatcher.h"

namespace mojo {

namespace {

// Copies the 8 bytes of |name| in host byte order, so a 64-bit name and its 8-byte string form are
// the same key.
std::string NameBytes(uint64_t name) {
  return std::string(reinterpret_cast<const char*>(&name), sizeof(name));
}

}  // namespace

OutgoingInvitation::OutgoingInvitation() = default;
OutgoingInvitation::~OutgoingInvitation() = default;
OutgoingInvitation::OutgoingInvitation(OutgoingInvitation&&) = default;
OutgoingInvitation& OutgoingInvitation::operator=(OutgoingInvitation&&) =
    default;

ScopedMessagePipeHandle OutgoingInvitation::AttachMessagePipe(
    std::string_view name) {
  std::string key(name);
  // Empty and already used names are refused before any pipe is created.
  if (key.empty() || attached_.count(key))
    return ScopedMessagePipeHandle();
  MessagePipe pipe;
  // The invitation keeps handle1, which Send() later transfers; the caller keeps handle0.
  attached_[key] = std::move(pipe.handle1);
  return std::move(pipe.handle0);
}

ScopedMessagePipeHandle OutgoingInvitation::AttachMessagePipe(uint64_t name) {
  return AttachMessagePipe(NameBytes(name));
}

// static
bool OutgoingInvitation::Send(OutgoingInvitation invitation,
                              int /*process_handle*/,
                              PlatformChannelEndpoint channel_endpoint) {
  // On this early return the by-value invitation is destroyed with the call, so its attached ends
  // are closed.
  if (invitation.attached_.empty() || !channel_endpoint.is_valid())
    return false;
  auto* core = core::Core::Get();
  std::lock_guard<std::mutex> lock(core->lock());
  auto channel =
      core::Channel::Create(channel_endpoint.TakePlatformHandle().TakeFD(),
                            core::Channel::Role::kInviter);
  if (!channel)
    return false;
  std::vector<std::pair<std::string, uint64_t>> names;
  std::vector<std::shared_ptr<core::MessagePipeDispatcher>> ends;
  for (auto& [name, handle] : invitation.attached_) {
    // release() gives up the handle value, and TakeDispatcherLocked removes it from the handle
    // table, so the scoped handle left in the map closes nothing.
    auto dispatcher = core->TakeDispatcherLocked(handle.release().value());
    // names[i] and ends[i] stay paired because both are filled in the same pass, in the map's
    // sorted name order.
    names.emplace_back(name, channel->AllocatePortLocked());
    ends.push_back(
        std::static_pointer_cast<core::MessagePipeDispatcher>(dispatcher));
  }
  invitation.attached_.clear();
  // The names go first so the invitee knows the ports before any traffic.
  channel->SendInvitationLocked(names);
  for (size_t i = 0; i < ends.size(); ++i) {
    // An end that fails to transfer has its port closed on the channel rather than left open.
    if (!ends[i]->TransferLocked(channel.get(), names[i].second))
      channel->SendClosePortLocked(names[i].second);
  }
  return true;
}

IncomingInvitation::IncomingInvitation() = default;

IncomingInvitation::~IncomingInvitation() {
  Release();
}

// Only channel_ moves. The moved-from invitation is left with a null channel, so its destructor's
// Release() does nothing.
IncomingInvitation::IncomingInvitation(IncomingInvitation&& other)
    : channel_(std::move(other.channel_)) {}

IncomingInvitation& IncomingInvitation::operator=(IncomingInvitation&& other) {
  if (this != &other) {
    Release();
    channel_ = std::move(other.channel_);
  }
  return *this;
}

// Tells the channel, under the core lock, that this side is done with the invitation, then drops
// this reference to it.
void IncomingInvitation::Release() {
  if (!channel_)
    return;
  std::lock_guard<std::mutex> lock(core::Core::Get()->lock());
  channel_->ReleaseInvitationLocked();
  channel_.reset();
}

// static
IncomingInvitation IncomingInvitation::Accept(
    PlatformChannelEndpoint channel_endpoint,
    MojoAcceptInvitationFlags /*flags*/) {
  IncomingInvitation invitation;
  // An invalid endpoint yields an invitation whose is_valid() is false, and every extraction from
  // it returns an invalid handle.
  if (!channel_endpoint.is_valid())
    return invitation;
  std::lock_guard<std::mutex> lock(core::Core::Get()->lock());
  // Channel::Create can return null, which leaves the invitation invalid.
  invitation.channel_ =
      core::Channel::Create(channel_endpoint.TakePlatformHandle().TakeFD(),
                            core::Channel::Role::kInvitee);
  return invitation;
}

ScopedMessagePipeHandle IncomingInvitation::ExtractMessagePipe(
    std::string_view name) {
  if (!channel_)
    return ScopedMessagePipeHandle();
  auto* core = core::Core::Get();
  std::lock_guard<std::mutex> lock(core->lock());
  // A null endpoint means the channel has nothing under that name, and the caller gets an invalid
  // handle.
  auto endpoint = channel_->ExtractLocked(std::string(name));
  if (!endpoint)
    return ScopedMessagePipeHandle();
  return ScopedMessagePipeHandle(
      MessagePipeHandle(core->AddDispatcherLocked(std::move(endpoint))));
}

ScopedMessagePipeHandle IncomingInvitation::ExtractMessagePipe(uint64_t name) {
  return ExtractMessagePipe(NameBytes(name));
}

}  // namespace mojo
