#include "mojo/public/cpp/bindings/lib/message_builder.h"

#include "mojo/public/cpp/bindings/lib/message_header.h"

namespace mojo::internal {

MessageBuilder::MessageBuilder(uint32_t name,
                               uint32_t flags,
                               uint32_t interface_id) {
  bool needs_request_id =
      flags & (kMessageExpectsResponse | kMessageIsResponse);
  uint32_t size =
      needs_request_id ? kMessageHeaderV1Size : kMessageHeaderV0Size;
  size_t at = buffer_.AllocateStruct(size, needs_request_id ? 1 : 0);
  buffer_.Write<uint32_t>(at + kHeaderInterfaceIdOffset, interface_id);
  buffer_.Write<uint32_t>(at + kHeaderNameOffset, name);
  buffer_.Write<uint32_t>(at + kHeaderFlagsOffset, flags);
}

Message MessageBuilder::Finish() {
  return Message(buffer_.Take(), context_.TakeHandles());
}

}  // namespace mojo::internal
