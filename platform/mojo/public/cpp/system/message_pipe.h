#ifndef MOJO_PUBLIC_CPP_SYSTEM_MESSAGE_PIPE_H_
#define MOJO_PUBLIC_CPP_SYSTEM_MESSAGE_PIPE_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "mojo/public/cpp/system/handle.h"

namespace mojo {

// A connected pair of endpoints.
class MessagePipe {
 public:
  MessagePipe();
  ScopedMessagePipeHandle handle0;
  ScopedMessagePipeHandle handle1;
};

// Sends |num_bytes| and |handles| (consumed, also on failure).
MojoResult WriteMessageRaw(MessagePipeHandle pipe,
                           const void* bytes,
                           size_t num_bytes,
                           std::vector<ScopedHandle> handles);

// Takes the next message. SHOULD_WAIT when none is queued;
// FAILED_PRECONDITION when none is queued and the peer has closed.
MojoResult ReadMessageRaw(MessagePipeHandle pipe,
                          std::vector<uint8_t>* bytes,
                          std::vector<ScopedHandle>* handles);

namespace internal {

// ReadMessageRaw() that also says whether the next read has something to
// report at once: another message, or the peer gone (false on failure). This
// spares the bindings a read that would only find it has to wait.
MojoResult ReadMessageRawAndPeek(MessagePipeHandle pipe,
                                 std::vector<uint8_t>* bytes,
                                 std::vector<ScopedHandle>* handles,
                                 bool* more);

}  // namespace internal

}  // namespace mojo

#endif  // MOJO_PUBLIC_CPP_SYSTEM_MESSAGE_PIPE_H_
