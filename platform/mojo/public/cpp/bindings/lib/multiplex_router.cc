/*
 * Multiplexes interfaces over one message pipe. OnPipeReady reads messages in batches and Route
 * dispatches each by its interface id. A message goes to the attached client, waits in that
 * endpoint's queue, or goes to HandlePipeControl for peer-closed notices. Send assigns ids to
 * carried associated endpoints before writing and attaches them afterwards. RaiseError is
 * one-shot: it closes the pipe and notifies every client. Endpoints attached late receive queued
 * messages through a posted FlushQueued.
 */
#include "mojo/public/cpp/bindings/lib/multiplex_router.h"

#include <utility>
#include <vector>

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "mojo/public/cpp/bindings/lib/associated_endpoint.h"
#include "mojo/public/cpp/bindings/lib/interface_endpoint_client.h"
#include "mojo/public/cpp/bindings/lib/message_builder.h"
#include "mojo/public/cpp/bindings/lib/message_header.h"
#include "mojo/public/cpp/bindings/lib/validation_context.h"

namespace mojo::internal {

namespace {

// Caps the messages read on one wake, so other tasks on the runner get a turn.
constexpr int kMaxMessagesPerWake = 32;
constexpr uint32_t kPeerAssociatedEndpointClosedTag = 0;

}  // namespace

MultiplexRouter::MultiplexRouter(
    ScopedMessagePipeHandle pipe,
    bool remote_side,
    scoped_refptr<base::SingleThreadTaskRunner> runner)
    : pipe_(std::move(pipe)),
      remote_side_(remote_side),
      runner_(runner ? std::move(runner)
                     : base::SingleThreadTaskRunner::GetCurrentDefault()),
      watcher_(FROM_HERE, SimpleWatcher::ArmingPolicy::AUTOMATIC, runner_) {}

MultiplexRouter::~MultiplexRouter() {
  watcher_.Cancel();
}

void MultiplexRouter::Start() {
  watcher_.Watch(pipe_.get(), MOJO_HANDLE_SIGNAL_READABLE,
                 base::BindRepeating(&MultiplexRouter::OnPipeReady,
                                     base::Unretained(this)));
}

void MultiplexRouter::AttachClient(uint32_t id,
                                   InterfaceEndpointClient* client) {
  // operator[] creates the entry if the id was never reserved.
  Endpoint& endpoint = endpoints_[id];
  endpoint.client = client;
  if (!endpoint.queued.empty() || endpoint.peer_closed || error_) {
    // Not from inside the client's own construction: later, on the loop.
    runner_->PostTask(FROM_HERE,
                      base::BindOnce(&MultiplexRouter::FlushQueued,
                                     weak_factory_.GetWeakPtr(), id));
  }
}

void MultiplexRouter::DetachClient(uint32_t id) {
  ReleaseId(id);
}

void MultiplexRouter::ReserveId(uint32_t id) {
  // An empty entry with no client makes Route queue messages for this id instead of dropping them.
  endpoints_[id];
}

void MultiplexRouter::ReleaseId(uint32_t id) {
  auto it = endpoints_.find(id);
  bool peer_closed = it != endpoints_.end() && it->second.peer_closed;
  if (it != endpoints_.end())
    endpoints_.erase(it);
  // Only associated ids are announced, and only when the peer has not already closed its end.
  if (id != kPrimaryInterfaceId && !peer_closed)
    SendPeerClosed(id);
}

void MultiplexRouter::FlushQueued(uint32_t id) {
  // Holding a strong reference keeps the router alive while client callbacks run.
  auto self = shared_from_this();
  base::WeakPtr<MultiplexRouter> alive = weak_factory_.GetWeakPtr();
  while (true) {
    auto it = endpoints_.find(id);
    if (it == endpoints_.end() || !it->second.client)
      return;
    if (it->second.queued.empty()) {
      // Closure is reported only after the queue is drained, so messages that arrived before a
      // peer-closed notice are delivered first.
      if (it->second.peer_closed || error_)
        it->second.client->NotifyError();
      return;
    }
    Message message = std::move(it->second.queued.front());
    it->second.queued.pop_front();
    if (!it->second.client->HandleIncoming(&message)) {
      RaiseError();
      return;
    }
  }
}

bool MultiplexRouter::Send(Message* message) {
  if (error_ || !pipe_.is_valid())
    return false;
  auto self = shared_from_this();
  std::vector<std::pair<std::shared_ptr<AssociatedEndpoint>, uint32_t>> staying;
  uint8_t* ids = message->interface_ids_array();
  auto& carried = message->associated_endpoints();
  for (size_t i = 0; i < carried.size(); ++i) {
    // Each carried end gets the next id, with the namespace bit set on the remote side. For
    // example, with next_id_ at 1 the remote side assigns 0x80000001 and the other side assigns 1.
    uint32_t id = next_id_++ | (remote_side_ ? kInterfaceIdNamespaceMask : 0);
    // The 8 bytes skipped are the array header (byte count and element count).
    if (ids)
      WriteWire<uint32_t>(ids + 8 + 4 * i, id);
    // TransferTo can return null for an end that no longer exists; such an id is reported closed
    // after the write.
    staying.emplace_back(carried[i]->TransferTo(self, id), id);
  }
  carried.clear();
  std::vector<ScopedHandle> handles = std::move(*message->mutable_handles());
  MojoResult result =
      WriteMessageRaw(pipe_.get(), message->data(), message->data_num_bytes(),
                      std::move(handles));
  // Only now may traffic for the new ids follow.
  for (auto& [end, id] : staying) {
    if (end)
      end->Attach(self, id);
    else
      SendPeerClosed(id);
  }
  return result == MOJO_RESULT_OK;
}

ScopedMessagePipeHandle MultiplexRouter::PassPipe() {
  watcher_.Cancel();
  return std::move(pipe_);
}

void MultiplexRouter::OnPipeReady(MojoResult result) {
  auto self = shared_from_this();
  // Any result other than OK means the pipe can no longer be read, so every client is told.
  if (result != MOJO_RESULT_OK) {
    RaiseError();
    return;
  }
  base::WeakPtr<MultiplexRouter> alive = weak_factory_.GetWeakPtr();
  for (int i = 0; i < kMaxMessagesPerWake; ++i) {
    std::vector<uint8_t> bytes;
    std::vector<ScopedHandle> handles;
    bool more = false;
    MojoResult read =
        ReadMessageRawAndPeek(pipe_.get(), &bytes, &handles, &more);
    if (read == MOJO_RESULT_SHOULD_WAIT)
      return;
    if (read != MOJO_RESULT_OK) {
      RaiseError();
      return;
    }
    Message message(std::move(bytes), std::move(handles));
    if (!Route(&message)) {
      RaiseError();
      return;
    }
    // Routing can run client code that raises an error or takes the pipe; reading must stop then.
    if (error_ || !pipe_.is_valid())
      return;
    // Whatever arrives from now on, or the peer closing, signals the
    // watcher afresh.
    if (!more)
      return;
  }
  // Reached only after a full batch while more messages remain; this re-signals the watcher so the
  // rest are read on a later wake.
  watcher_.ArmOrNotify();
}

bool MultiplexRouter::Route(Message* message) {
  ValidationContext context(message->data(), message->data_num_bytes(),
                            message->handles().size(), 0);
  const uint8_t* payload = nullptr;
  if (!ValidateMessageHeader(message->data(), message->data_num_bytes(),
                             &context, &payload)) {
    LOG(ERROR) << "Invalid message: "
               << ValidationErrorToString(context.error()) << " (header)";
    return false;
  }
  uint32_t id = message->interface_id();
  // The invalid id marks pipe-level control messages rather than interface traffic.
  if (id == kInvalidInterfaceId)
    return HandlePipeControl(message);

  // Associated ends announced by the header: their messages wait from now.
  if (const uint8_t* ids = message->interface_ids_array()) {
    // The element count sits at offset 4 of the array header.
    uint32_t count = ReadWire<uint32_t>(ids + 4);
    uint32_t peer_bit = remote_side_ ? 0 : kInterfaceIdNamespaceMask;
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t new_id = ReadWire<uint32_t>(ids + 8 + 4 * i);
      // New ids must carry the peer's namespace bit and be unused. For example, with remote_side_
      // false the peer bit is the mask, so 0x80000001 is accepted and 1 is rejected.
      if ((new_id & kInterfaceIdNamespaceMask) != peer_bit ||
          endpoints_.count(new_id)) {
        LOG(ERROR) << "Invalid message: VALIDATION_ERROR_ILLEGAL_INTERFACE_ID";
        return false;
      }
      ReserveId(new_id);
      message->associated_endpoints().push_back(
          std::make_shared<AssociatedEndpoint>(shared_from_this(), new_id));
    }
  }

  auto it = endpoints_.find(id);
  if (it == endpoints_.end())
    return true;  // An endpoint closed here; its traffic is dropped.
  // A message waits while there is no client or earlier messages are still queued, which keeps
  // delivery in order.
  if (!it->second.client || !it->second.queued.empty()) {
    it->second.queued.push_back(std::move(*message));
    return true;
  }
  return it->second.client->HandleIncoming(message);
}

bool MultiplexRouter::HandlePipeControl(Message* message) {
  // RunOrClosePipeMessageParams {RunOrClosePipeInput input} with
  // PeerAssociatedEndpointClosedEvent {uint32 id; DisconnectReason? reason}.
  ValidationContext context(message->data(), message->data_num_bytes(),
                            message->handles().size(), 0);
  const uint8_t* payload = nullptr;
  constexpr StructVersionSize kParams[] = {{0, 24}};
  constexpr StructVersionSize kEvent[] = {{0, 24}};
  uint32_t version = 0;
  const uint8_t* event = nullptr;
  // Accepts only a peer-closed event. It checks the name, the params struct, the 16-byte inline
  // union with its tag, and the event struct it points to.
  if (message->name() != kRunOrClosePipeMessageId ||
      !ValidateMessageHeader(message->data(), message->data_num_bytes(),
                             &context, &payload) ||
      !context.ValidateStruct(payload, kParams, 1, &version) ||
      ReadWire<uint32_t>(payload + 8) != 16 ||
      ReadWire<uint32_t>(payload + 12) != kPeerAssociatedEndpointClosedTag ||
      !context.DecodePointer(payload + 16, false, &event) ||
      !context.ValidateStruct(event, kEvent, 1, &version)) {
    LOG(ERROR) << "Invalid message: pipe control message not understood";
    return false;
  }
  OnPeerClosed(ReadWire<uint32_t>(event + 8));
  return true;
}

void MultiplexRouter::OnPeerClosed(uint32_t id) {
  if (id == kPrimaryInterfaceId)
    return;  // The pipe itself closing says it all.
  auto it = endpoints_.find(id);
  if (it == endpoints_.end())
    return;
  it->second.peer_closed = true;
  // With messages still queued, FlushQueued reports the closure once they are delivered.
  if (it->second.client && it->second.queued.empty())
    it->second.client->NotifyError();
}

void MultiplexRouter::SendPeerClosed(uint32_t id) {
  if (error_ || !pipe_.is_valid())
    return;
  // No flags means a 24-byte version-0 header.
  MessageBuilder builder(kRunOrClosePipeMessageId, 0, kInvalidInterfaceId);
  Buffer* buffer = builder.buffer();
  // The params struct is an 8-byte struct header followed by the 16-byte union: size at +8, tag at
  // +12, pointer to the event at +16.
  size_t params = buffer->AllocateStruct(24, 0);
  buffer->Write<uint32_t>(params + 8, 16);
  buffer->Write<uint32_t>(params + 12, kPeerAssociatedEndpointClosedTag);
  size_t event = buffer->AllocateStruct(24, 0);
  buffer->Write<uint32_t>(event + 8, id);
  buffer->WritePointer(params + 16, event);
  Message message = builder.Finish();
  WriteMessageRaw(pipe_.get(), message.data(), message.data_num_bytes(), {});
}

void MultiplexRouter::RaiseError() {
  if (error_)
    return;
  error_ = true;
  watcher_.Cancel();
  pipe_.reset();
  auto self = shared_from_this();
  // Ids are collected first and looked up again one by one, because client callbacks may change
  // endpoints_ during the loop.
  std::vector<uint32_t> ids;
  for (auto& [id, endpoint] : endpoints_)
    ids.push_back(id);
  for (uint32_t id : ids) {
    auto it = endpoints_.find(id);
    if (it != endpoints_.end() && it->second.client)
      it->second.client->NotifyError();
  }
}

}  // namespace mojo::internal
