/*
 * Gives access to the header fields of a serialised message through Field, which yields zero when
 * the data is too short, so the getters on empty or truncated data return zero. From header
 * version 2, the payload and the interface-id array are found through relative pointers. Each
 * pointer is added to the offset of its own field, matching Buffer::WritePointer.
 */
#include "mojo/public/cpp/bindings/message.h"

#include <utility>

#include "mojo/public/cpp/bindings/lib/associated_endpoint.h"

namespace mojo {

Message::Message(std::vector<uint8_t> data, std::vector<ScopedHandle> handles)
    : data_(std::move(data)), handles_(std::move(handles)) {}

Message::Message(Message&&) = default;
Message& Message::operator=(Message&&) = default;
Message::~Message() = default;

uint8_t* Message::interface_ids_array() {
  // Before version 2 there is no array field; a short buffer is treated the same way.
  if (header_version() < 2 || data_.size() < internal::kMessageHeaderV2Size)
    return nullptr;
  uint64_t offset = Field<uint64_t>(internal::kHeaderPayloadInterfaceIdsOffset);
  if (offset == 0)
    return nullptr;
  return data_.data() + internal::kHeaderPayloadInterfaceIdsOffset + offset;
}

void Message::set_request_id(uint64_t id) {
  // A version 0 header has no request id slot, so the call does nothing.
  if (header_version() >= 1)
    internal::WriteWire<uint64_t>(
        data_.data() + internal::kHeaderRequestIdOffset, id);
}

void Message::set_interface_id(uint32_t id) {
  // Unlike the getters, this write has no size check: data_ must already hold the header.
  internal::WriteWire<uint32_t>(
      data_.data() + internal::kHeaderInterfaceIdOffset, id);
}

const uint8_t* Message::payload() const {
  if (header_version() < 2)
    return data_.data() + header_num_bytes();
  uint64_t offset = Field<uint64_t>(internal::kHeaderPayloadOffset);
  // The stored value is relative to the field's own offset, and it is only meaningful once the
  // header has been validated.
  return data_.data() + internal::kHeaderPayloadOffset + offset;
}

size_t Message::payload_num_bytes() const {
  // Counts from the payload start to the end of data_, so any interface-id array after the payload
  // is included.
  return data_.size() - static_cast<size_t>(payload() - data_.data());
}

}  // namespace mojo
