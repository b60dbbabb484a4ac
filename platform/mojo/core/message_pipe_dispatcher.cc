/*
 * Implements one end of a message pipe whose peer is either another endpoint here (local_peer_) or
 * a port on a Channel. A write goes into the local peer's incoming_ queue, goes to the channel, or
 * waits in outgoing_ until BindToChannelLocked attaches the endpoint and flushes that queue. State
 * changes call NotifyLocked, which fires the registered triggers so watchers re-check signals.
 * Closing, the peer closing and a transfer each drop the links to the peer. All methods expect the
 * core lock held.
 */
#include "mojo/core/message_pipe_dispatcher.h"

#include <algorithm>
#include <utility>

#include "mojo/core/channel.h"

namespace mojo::core {

// Closing the attached handles lets an endpoint carried in a dropped message report itself closed
// to its own peer; null entries are skipped.
void DiscardMessageLocked(PipeMessage* message) {
  for (auto& handle : message->handles) {
    if (handle)
      handle->CloseLocked();
  }
  message->handles.clear();
}

MessagePipeDispatcher::MessagePipeDispatcher() = default;
MessagePipeDispatcher::~MessagePipeDispatcher() = default;

// static
void MessagePipeDispatcher::CreatePair(
    std::shared_ptr<MessagePipeDispatcher>* a,
    std::shared_ptr<MessagePipeDispatcher>* b) {
  *a = std::make_shared<MessagePipeDispatcher>();
  *b = std::make_shared<MessagePipeDispatcher>();
  (*a)->local_peer_ = *b;
  (*b)->local_peer_ = *a;
}

void MessagePipeDispatcher::CloseLocked() {
  // A second close does nothing.
  if (closed_)
    return;
  closed_ = true;
  for (auto& message : incoming_)
    DiscardMessageLocked(&message);
  incoming_.clear();
  for (auto& message : outgoing_)
    DiscardMessageLocked(&message);
  outgoing_.clear();
  std::shared_ptr<Channel> channel = std::move(channel_);
  channel_.reset();
  // A local peer is told directly; otherwise the far side is sent a close for the port, which is
  // then detached.
  if (auto peer = local_peer_.lock()) {
    peer->OnPeerClosedLocked();
  } else if (channel) {
    channel->SendClosePortLocked(port_);
    channel->DetachPortLocked(port_);
  }
  local_peer_.reset();
  // Watchers fire once more before their triggers are dropped.
  NotifyLocked();
  triggers_.clear();
}

MojoHandleSignals MessagePipeDispatcher::SatisfiedSignalsLocked() const {
  // Example: one queued message with the peer open, bound to a channel, gives READABLE | WRITABLE
  // | PEER_REMOTE.
  MojoHandleSignals signals = 0;
  if (!incoming_.empty())
    signals |= MOJO_HANDLE_SIGNAL_READABLE;
  if (peer_closed_)
    signals |= MOJO_HANDLE_SIGNAL_PEER_CLOSED;
  else
    signals |= MOJO_HANDLE_SIGNAL_WRITABLE;
  if (channel_)
    signals |= MOJO_HANDLE_SIGNAL_PEER_REMOTE;
  return signals;
}

MojoHandleSignals MessagePipeDispatcher::SatisfiableSignalsLocked() const {
  // PEER_CLOSED can always still happen; once the peer is gone and the queue is empty, nothing
  // else can.
  MojoHandleSignals signals = MOJO_HANDLE_SIGNAL_PEER_CLOSED;
  if (!incoming_.empty() || !peer_closed_)
    signals |= MOJO_HANDLE_SIGNAL_READABLE;
  if (!peer_closed_)
    signals |= MOJO_HANDLE_SIGNAL_WRITABLE | MOJO_HANDLE_SIGNAL_PEER_REMOTE;
  return signals;
}

MojoResult MessagePipeDispatcher::WriteLocked(PipeMessage message) {
  // A message that carries this endpoint itself is refused, and its handles are closed.
  for (const auto& handle : message.handles) {
    if (handle.get() == this) {
      DiscardMessageLocked(&message);
      return MOJO_RESULT_INVALID_ARGUMENT;
    }
  }
  if (peer_closed_) {
    // Like a send into a closed socket: the message is simply lost.
    DiscardMessageLocked(&message);
    return MOJO_RESULT_FAILED_PRECONDITION;
  }
  // Routing order: the local peer, then the channel, then the pending queue while awaiting bind;
  // with none of these the message is dropped.
  if (auto peer = local_peer_.lock()) {
    peer->DeliverLocked(std::move(message));
  } else if (channel_) {
    channel_->SendMessageLocked(port_, std::move(message));
  } else if (awaiting_bind_) {
    outgoing_.push_back(std::move(message));
  } else {
    DiscardMessageLocked(&message);
    return MOJO_RESULT_FAILED_PRECONDITION;
  }
  return MOJO_RESULT_OK;
}

MojoResult MessagePipeDispatcher::WriteBytesLocked(const uint8_t* data,
                                                   size_t size) {
  // Bound to a channel, the bytes go to its socket without being copied.
  if (!peer_closed_ && channel_ && local_peer_.expired()) {
    channel_->SendBytesLocked(port_, data, size);
    return MOJO_RESULT_OK;
  }
  PipeMessage message;
  message.bytes.assign(data, data + size);
  return WriteLocked(std::move(message));
}

MojoResult MessagePipeDispatcher::ReadLocked(PipeMessage* message) {
  if (incoming_.empty()) {
    // For an empty queue, the peer's state tells "wait" apart from "nothing will come".
    return peer_closed_ ? MOJO_RESULT_FAILED_PRECONDITION
                        : MOJO_RESULT_SHOULD_WAIT;
  }
  *message = std::move(incoming_.front());
  incoming_.pop_front();
  return MOJO_RESULT_OK;
}

void MessagePipeDispatcher::DeliverLocked(PipeMessage message) {
  // Messages that reach a closed endpoint are dropped, which closes their handles.
  if (closed_) {
    DiscardMessageLocked(&message);
    return;
  }
  incoming_.push_back(std::move(message));
  NotifyLocked();
}

void MessagePipeDispatcher::OnPeerClosedLocked() {
  if (peer_closed_)
    return;
  peer_closed_ = true;
  // Nothing written while waiting can be delivered any more, so that queue is dropped too.
  awaiting_bind_ = false;
  for (auto& message : outgoing_)
    DiscardMessageLocked(&message);
  outgoing_.clear();
  local_peer_.reset();
  channel_.reset();
  NotifyLocked();
}

void MessagePipeDispatcher::BindToChannelLocked(
    std::shared_ptr<Channel> channel,
    uint64_t port) {
  awaiting_bind_ = false;
  channel_ = std::move(channel);
  port_ = port;
  // Attached before the flush, so the endpoint is registered on its port when the queued messages
  // go out.
  channel_->AttachEndpointLocked(
      port,
      std::static_pointer_cast<MessagePipeDispatcher>(shared_from_this()));
  // A failing send shuts the channel down and resets |channel_|.
  while (!outgoing_.empty() && channel_) {
    PipeMessage message = std::move(outgoing_.front());
    outgoing_.pop_front();
    // The local reference keeps the channel alive through the send even if a failure resets
    // channel_.
    std::shared_ptr<Channel> channel = channel_;
    channel->SendMessageLocked(port_, std::move(message));
  }
  NotifyLocked();
}

bool MessagePipeDispatcher::TransferLocked(Channel* channel,
                                           uint64_t new_port) {
  // Refused while closed or while still waiting for its own bind.
  if (closed_ || awaiting_bind_)
    return false;
  if (channel->is_shut_down()) {
    // Nobody will ever receive it: for the peer this end just closed.
    CloseLocked();
    return true;
  }
  std::shared_ptr<Channel> target = channel->shared_from_this();
  if (auto peer = local_peer_.lock()) {
    // The peer stays here and now talks to the new owner over |channel|.
    peer->local_peer_.reset();
    peer->channel_ = target;
    peer->port_ = new_port;
    // The peer is registered under the new port so messages from the new owner reach it.
    target->AttachEndpointLocked(new_port, peer);
  } else if (channel_) {
    // The peer lives in a third place: relay between the two channels.
    channel_->AttachForwardLocked(port_, target, new_port);
    target->AttachForwardLocked(new_port, channel_, port_);
  }
  // Messages that had already arrived belong to the new owner.
  while (!incoming_.empty()) {
    PipeMessage message = std::move(incoming_.front());
    incoming_.pop_front();
    target->SendMessageLocked(new_port, std::move(message));
  }
  // A peer that had already closed is reported to the new owner.
  if (peer_closed_)
    target->SendClosePortLocked(new_port);
  // Marked closed without CloseLocked, so the peer is not told that this end closed.
  closed_ = true;
  local_peer_.reset();
  channel_.reset();
  NotifyLocked();
  triggers_.clear();
  return true;
}

void MessagePipeDispatcher::AddTriggerLocked(
    std::shared_ptr<SignalTrigger> trigger) {
  triggers_.push_back(std::move(trigger));
}

void MessagePipeDispatcher::RemoveTriggerLocked(const SignalTrigger* trigger) {
  // Removes every entry holding that pointer.
  triggers_.erase(
      std::remove_if(triggers_.begin(), triggers_.end(),
                     [trigger](const auto& t) { return t.get() == trigger; }),
      triggers_.end());
}

void MessagePipeDispatcher::NotifyLocked() {
  for (const auto& trigger : triggers_)
    trigger->fire();
}

}  // namespace mojo::core
