#ifndef MOJO_CORE_MESSAGE_PIPE_DISPATCHER_H_
#define MOJO_CORE_MESSAGE_PIPE_DISPATCHER_H_

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "mojo/core/dispatcher.h"
#include "mojo/core/pipe_message.h"

namespace mojo::core {

class Channel;

// Fired (core lock held) whenever an endpoint's signals may have changed.
// Implementations only post work; they must not call back into the core.
struct SignalTrigger {
  std::function<void()> fire;
};

// One end of a message pipe. Its peer is either another endpoint in this
// process or a port on a channel to another process.
class MessagePipeDispatcher : public Dispatcher {
 public:
  MessagePipeDispatcher();
  ~MessagePipeDispatcher() override;

  // Two connected endpoints in this process.
  static void CreatePair(std::shared_ptr<MessagePipeDispatcher>* a,
                         std::shared_ptr<MessagePipeDispatcher>* b);

  Type type() const override { return Type::kMessagePipe; }
  void CloseLocked() override;
  MojoHandleSignals SatisfiedSignalsLocked() const override;
  MojoHandleSignals SatisfiableSignalsLocked() const override;

  MojoResult WriteLocked(PipeMessage message);
  // The same for a message without handles, given as bytes it does not keep.
  MojoResult WriteBytesLocked(const uint8_t* data, size_t size);
  // SHOULD_WAIT when empty, FAILED_PRECONDITION when empty and the peer is
  // gone.
  MojoResult ReadLocked(PipeMessage* message);

  // Called from the peer side.
  void DeliverLocked(PipeMessage message);
  void OnPeerClosedLocked();

  // Connects this endpoint to |port| on |channel| and sends what was written
  // while it waited for that.
  void BindToChannelLocked(std::shared_ptr<Channel> channel, uint64_t port);
  // Marks the endpoint as waiting for its invitation to arrive.
  void SetAwaitingBindLocked() { awaiting_bind_ = true; }

  // Hands this endpoint over to |channel| under |new_port|: afterwards the
  // receiving process owns it. Queued messages and the peer's fate follow.
  bool TransferLocked(Channel* channel, uint64_t new_port);

  void AddTriggerLocked(std::shared_ptr<SignalTrigger> trigger);
  void RemoveTriggerLocked(const SignalTrigger* trigger);

  bool is_closed() const { return closed_; }

 private:
  void NotifyLocked();

  std::deque<PipeMessage> incoming_;
  bool peer_closed_ = false;
  bool closed_ = false;
  std::weak_ptr<MessagePipeDispatcher> local_peer_;
  std::shared_ptr<Channel> channel_;
  uint64_t port_ = 0;
  bool awaiting_bind_ = false;
  std::deque<PipeMessage> outgoing_;
  std::vector<std::shared_ptr<SignalTrigger>> triggers_;
};

}  // namespace mojo::core

#endif  // MOJO_CORE_MESSAGE_PIPE_DISPATCHER_H_
