/*
 * Owns the service end of a message pipe until a Receiver binds it. It is move-only, and its
 * validity is that of the pipe handle, so PassPipe, PassMessagePipe and reset all leave it empty.
 * InitWithNewPipeAndPassRemote creates a pipe, keeps handle0 and returns handle1 as a
 * PendingRemote at version 0. The remote header is included after the class because the two
 * headers include each other.
 */
#ifndef MOJO_PUBLIC_CPP_BINDINGS_PENDING_RECEIVER_H_
#define MOJO_PUBLIC_CPP_BINDINGS_PENDING_RECEIVER_H_

#include <utility>

#include "mojo/public/cpp/system/message_pipe.h"

namespace mojo {

template <typename Interface>
class PendingRemote;

// The not yet bound service end of an interface pipe.
template <typename Interface>
class PendingReceiver {
 public:
  PendingReceiver() = default;
  explicit PendingReceiver(ScopedMessagePipeHandle pipe)
      : pipe_(std::move(pipe)) {}
  PendingReceiver(PendingReceiver&&) = default;
  PendingReceiver& operator=(PendingReceiver&&) = default;

  bool is_valid() const { return pipe_.is_valid(); }
  explicit operator bool() const { return is_valid(); }
  void reset() { pipe_.reset(); }

  ScopedMessagePipeHandle PassPipe() { return std::move(pipe_); }
  // Old spelling, used by InterfaceRequest users.
  ScopedMessagePipeHandle PassMessagePipe() { return std::move(pipe_); }
  // Borrowed view for inspection; ownership of the pipe stays here.
  const ScopedMessagePipeHandle& pipe() const { return pipe_; }

  PendingRemote<Interface> InitWithNewPipeAndPassRemote() {
    MessagePipe pipe;
    // Replaces any pipe held before.
    pipe_ = std::move(pipe.handle0);
    return PendingRemote<Interface>(std::move(pipe.handle1), 0);
  }

 private:
  ScopedMessagePipeHandle pipe_;
};

// A second name for the same type, so both spellings interoperate.
template <typename Interface>
using InterfaceRequest = PendingReceiver<Interface>;

}  // namespace mojo

#include "mojo/public/cpp/bindings/pending_remote.h"

#endif  // MOJO_PUBLIC_CPP_BINDINGS_PENDING_RECEIVER_H_
