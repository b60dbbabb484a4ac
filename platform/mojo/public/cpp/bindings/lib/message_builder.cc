/*
 * Serialises a message header and then its payload into one buffer. The constructor writes the
 * smallest header the flags need, and callers then append the payload through buffer() and
 * context(). Finish either wraps the bytes as they are or, when associated endpoints were
 * serialised, rebuilds them behind a version-2 header with an interface id array.
 */
#include "mojo/public/cpp/bindings/lib/message_builder.h"

#include <cstring>

#include "mojo/public/cpp/bindings/lib/associated_endpoint.h"
#include "mojo/public/cpp/bindings/lib/message_header.h"

namespace mojo::internal {

MessageBuilder::MessageBuilder(uint32_t name,
                               uint32_t flags,
                               uint32_t interface_id) {
  // A request expecting a reply, or a response, needs the request id field. Such a message gets a
  // 32-byte version-1 header; any other message gets a 24-byte version-0 header.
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
  auto associated = context_.TakeAssociatedEndpoints();
  if (associated.empty())
    return Message(buffer_.Take(), context_.TakeHandles());
  // Associated ends need a version-2 header with the interface id array
  // after the payload. Relative pointers survive moving the payload whole.
  std::vector<uint8_t> old = buffer_.Take();
  // The first word of the old header is its size, 24 or 32, and it also marks where the payload
  // starts.
  uint32_t old_header = ReadWire<uint32_t>(old.data());
  Buffer buffer;
  size_t header = buffer.AllocateStruct(kMessageHeaderV2Size, 2);
  // Copies the interface id, name, flags and trace nonce fields (bytes 8 to 23) unchanged.
  std::memcpy(buffer.data() + header + 8, old.data() + 8, 16);
  if (old_header >= kMessageHeaderV1Size)
    buffer.Write<uint64_t>(
        header + kHeaderRequestIdOffset,
        ReadWire<uint64_t>(old.data() + kHeaderRequestIdOffset));
  // Everything after the old header is the payload, which is copied as a block.
  size_t payload = buffer.Allocate(old.size() - old_header);
  std::memcpy(buffer.data() + payload, old.data() + old_header,
              old.size() - old_header);
  buffer.WritePointer(header + kHeaderPayloadOffset, payload);
  // Ids are filled in by the router when the message is sent.
  size_t ids =
      buffer.AllocateArray(static_cast<uint32_t>(4 * associated.size()),
                           static_cast<uint32_t>(associated.size()));
  // The array's slots are left for MultiplexRouter::Send to fill.
  buffer.WritePointer(header + kHeaderPayloadInterfaceIdsOffset, ids);
  Message message(buffer.Take(), context_.TakeHandles());
  message.associated_endpoints() = std::move(associated);
  return message;
}

}  // namespace mojo::internal
