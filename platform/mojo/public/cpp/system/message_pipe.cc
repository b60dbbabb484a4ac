/*
 * Implements message pipes on core dispatchers under the core lock. WriteMessageRaw looks up the
 * pipe, moves each attached handle's dispatcher out of the handle table into a PipeMessage, and
 * hands the message to the pipe's dispatcher. ReadMessageRawAndPeek takes the next message back
 * out and registers each attached dispatcher as a new handle, in order. ReadMessageRaw is the same
 * read with the peek result discarded.
 */
#include "mojo/public/cpp/system/message_pipe.h"

#include <mutex>
#include <utility>

#include "mojo/core/core.h"
#include "mojo/core/message_pipe_dispatcher.h"

namespace mojo {

namespace {
// More than one frame of descriptors can carry.
constexpr size_t kMaxHandlesPerMessage = 64;
}  // namespace

MessagePipe::MessagePipe() {
  MojoHandle a = MOJO_HANDLE_INVALID;
  MojoHandle b = MOJO_HANDLE_INVALID;
  // If creation fails, both handles stay invalid.
  if (MojoCreateMessagePipe(nullptr, &a, &b) == MOJO_RESULT_OK) {
    handle0.reset(MessagePipeHandle(a));
    handle1.reset(MessagePipeHandle(b));
  }
}

MojoResult WriteMessageRaw(MessagePipeHandle pipe,
                           const void* bytes,
                           size_t num_bytes,
                           std::vector<ScopedHandle> handles) {
  auto* core = core::Core::Get();
  std::lock_guard<std::mutex> lock(core->lock());
  const auto* data = static_cast<const uint8_t*>(bytes);
  if (handles.empty()) {
    // Nothing attached can close the pipe under us: no reference needed.
    core::Dispatcher* pipe_dispatcher =
        core->FindDispatcherLocked(pipe.value());
    if (!pipe_dispatcher ||
        pipe_dispatcher->type() != core::Dispatcher::Type::kMessagePipe) {
      return MOJO_RESULT_INVALID_ARGUMENT;
    }
    return static_cast<core::MessagePipeDispatcher*>(pipe_dispatcher)
        ->WriteBytesLocked(data, num_bytes);
  }
  // Holding a shared reference keeps the pipe's dispatcher alive while attached handles are taken
  // out of the table below.
  auto dispatcher = core->GetDispatcherLocked(pipe.value());
  if (!dispatcher ||
      dispatcher->type() != core::Dispatcher::Type::kMessagePipe ||
      handles.size() > kMaxHandlesPerMessage) {
    return MOJO_RESULT_INVALID_ARGUMENT;
  }
  core::PipeMessage message;
  message.bytes.assign(data, data + num_bytes);
  for (auto& handle : handles) {
    if (!handle.is_valid()) {
      message.handles.push_back(nullptr);
      continue;
    }
    // From here this code, not the vector entry, owns the value.
    MojoHandle value = handle.release().value();
    // A pipe cannot be sent through itself. Example: with handles {A, pipe, B}, A's dispatcher is
    // already in |message| and is discarded, while B is still owned by the vector and closes with
    // it.
    if (value == pipe.value()) {
      core->AddDispatcherLocked(dispatcher);
      core::DiscardMessageLocked(&message);
      return MOJO_RESULT_INVALID_ARGUMENT;
    }
    auto attached = core->TakeDispatcherLocked(value);
    message.handles.push_back(std::move(attached));
  }
  // Invalid entries keep their slot so indices stay stable; they travel as
  // pipes that are already closed.
  for (auto& handle : message.handles) {
    if (!handle) {
      std::shared_ptr<core::MessagePipeDispatcher> a, b;
      // Example: for handles {A, invalid, B}, three ends are sent, and the middle one is a fresh
      // pipe end whose peer |b| is closed here.
      core::MessagePipeDispatcher::CreatePair(&a, &b);
      b->CloseLocked();
      handle = std::move(a);
    }
  }
  return static_cast<core::MessagePipeDispatcher*>(dispatcher.get())
      ->WriteLocked(std::move(message));
}

MojoResult ReadMessageRaw(MessagePipeHandle pipe,
                          std::vector<uint8_t>* bytes,
                          std::vector<ScopedHandle>* handles) {
  bool more = false;
  return internal::ReadMessageRawAndPeek(pipe, bytes, handles, &more);
}

namespace internal {

MojoResult ReadMessageRawAndPeek(MessagePipeHandle pipe,
                                 std::vector<uint8_t>* bytes,
                                 std::vector<ScopedHandle>* handles,
                                 bool* more) {
  *more = false;
  auto* core = core::Core::Get();
  std::lock_guard<std::mutex> lock(core->lock());
  // A plain lookup is enough here because nothing in this read removes the pipe from the table.
  core::Dispatcher* dispatcher = core->FindDispatcherLocked(pipe.value());
  if (!dispatcher || dispatcher->type() != core::Dispatcher::Type::kMessagePipe)
    return MOJO_RESULT_INVALID_ARGUMENT;
  core::PipeMessage message;
  auto* endpoint = static_cast<core::MessagePipeDispatcher*>(dispatcher);
  // On errors such as SHOULD_WAIT, *bytes and *handles stay untouched and *more stays false. On
  // success, *more says whether another message is queued or the peer has closed.
  MojoResult result = endpoint->ReadLocked(&message);
  if (result != MOJO_RESULT_OK)
    return result;
  *more = endpoint->SatisfiedSignalsLocked() &
          (MOJO_HANDLE_SIGNAL_READABLE | MOJO_HANDLE_SIGNAL_PEER_CLOSED);
  *bytes = std::move(message.bytes);
  // Clearing the vector drops, and so closes, any handles it held before the received ones are
  // added in message order.
  handles->clear();
  for (auto& attached : message.handles)
    handles->emplace_back(
        Handle(core->AddDispatcherLocked(std::move(attached))));
  return MOJO_RESULT_OK;
}

}  // namespace internal

}  // namespace mojo
