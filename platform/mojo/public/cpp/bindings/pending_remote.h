/*
 * Owns the client end of a message pipe plus a version number until a Remote binds it. It is
 * move-only, and is_valid reflects only the pipe; PassPipe and reset leave version_ untouched.
 * InitWithNewPipeAndPassReceiver is defined below the include of the receiver header because it
 * needs PendingReceiver to be complete. It creates a pipe, keeps handle0, zeroes the version and
 * returns handle1 as a PendingReceiver.
 */
#ifndef MOJO_PUBLIC_CPP_BINDINGS_PENDING_REMOTE_H_
#define MOJO_PUBLIC_CPP_BINDINGS_PENDING_REMOTE_H_

#include <cstdint>
#include <utility>

#include "mojo/public/cpp/system/message_pipe.h"

namespace mojo {

template <typename Interface>
class PendingReceiver;

// The not yet bound client end of an interface pipe, with the version its
// sender knows the far end supports.
template <typename Interface>
class PendingRemote {
 public:
  PendingRemote() = default;
  PendingRemote(ScopedMessagePipeHandle pipe, uint32_t version)
      : pipe_(std::move(pipe)), version_(version) {}
  PendingRemote(PendingRemote&&) = default;
  PendingRemote& operator=(PendingRemote&&) = default;

  bool is_valid() const { return pipe_.is_valid(); }
  explicit operator bool() const { return is_valid(); }
  void reset() { pipe_.reset(); }

  ScopedMessagePipeHandle PassPipe() { return std::move(pipe_); }
  const ScopedMessagePipeHandle& pipe() const { return pipe_; }
  // Remote::Bind reads this and hands it to its endpoint client as the far end's version.
  uint32_t version() const { return version_; }
  void set_version(uint32_t version) { version_ = version; }

  PendingReceiver<Interface> InitWithNewPipeAndPassReceiver();

 private:
  ScopedMessagePipeHandle pipe_;
  uint32_t version_ = 0;
};

}  // namespace mojo

#include "mojo/public/cpp/bindings/pending_receiver.h"

namespace mojo {

template <typename Interface>
PendingReceiver<Interface>
PendingRemote<Interface>::InitWithNewPipeAndPassReceiver() {
  MessagePipe pipe;
  pipe_ = std::move(pipe.handle0);
  // A version set for an earlier pipe does not describe the new one, so it is reset.
  version_ = 0;
  return PendingReceiver<Interface>(std::move(pipe.handle1));
}

}  // namespace mojo

#endif  // MOJO_PUBLIC_CPP_BINDINGS_PENDING_REMOTE_H_
