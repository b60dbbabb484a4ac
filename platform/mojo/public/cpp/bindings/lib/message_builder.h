#ifndef MOJO_PUBLIC_CPP_BINDINGS_LIB_MESSAGE_BUILDER_H_
#define MOJO_PUBLIC_CPP_BINDINGS_LIB_MESSAGE_BUILDER_H_

#include <cstdint>

#include "mojo/public/cpp/bindings/lib/serialization_buffer.h"
#include "mojo/public/cpp/bindings/lib/serialization_context.h"
#include "mojo/public/cpp/bindings/message.h"

namespace mojo::internal {

// Writes the smallest sufficient header (version 1 when a request id is
// needed, else version 0); the payload follows directly.
class MessageBuilder {
 public:
  MessageBuilder(uint32_t name, uint32_t flags, uint32_t interface_id = 0);

  Buffer* buffer() { return &buffer_; }
  SerializationContext* context() { return &context_; }

  Message Finish();

 private:
  Buffer buffer_;
  SerializationContext context_;
};

}  // namespace mojo::internal

#endif  // MOJO_PUBLIC_CPP_BINDINGS_LIB_MESSAGE_BUILDER_H_
