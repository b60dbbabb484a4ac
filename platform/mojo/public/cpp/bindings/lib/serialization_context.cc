/*
 * When sending, the Add methods append handles or associated endpoints to lists and return their
 * index for the wire. When receiving with a Message, the Take methods move the entry at an index
 * out of the message's lists. Each Add turns invalid or null input into kEncodedInvalidHandleValue
 * instead of storing it. Each Take returns an empty value when there is no message or the index is
 * out of range.
 */
#include "mojo/public/cpp/bindings/lib/serialization_context.h"

#include <utility>

#include "mojo/public/cpp/bindings/lib/associated_endpoint.h"
#include "mojo/public/cpp/bindings/lib/message_header.h"
#include "mojo/public/cpp/system/platform_handle.h"

namespace mojo::internal {

uint32_t SerializationContext::AddHandle(ScopedHandle handle) {
  if (!handle.is_valid())
    return kEncodedInvalidHandleValue;
  handles_.push_back(std::move(handle));
  // The index is the position in handles_, so handles are numbered in the order they are added.
  return static_cast<uint32_t>(handles_.size() - 1);
}

uint32_t SerializationContext::AddHandle(PlatformHandle handle) {
  return AddHandle(WrapPlatformHandle(std::move(handle)));
}

ScopedHandle SerializationContext::TakeHandle(uint32_t index) {
  // Without a message, or for an index past the end, this returns an empty handle rather than
  // failing.
  if (!message_ || index >= message_->mutable_handles()->size())
    return ScopedHandle();
  // Moves the handle out of the message's own list, so the message no longer owns it.
  return std::move((*message_->mutable_handles())[index]);
}

uint32_t SerializationContext::AddAssociatedEndpoint(
    std::shared_ptr<AssociatedEndpoint> endpoint) {
  if (!endpoint)
    return kEncodedInvalidHandleValue;
  associated_.push_back(std::move(endpoint));
  return static_cast<uint32_t>(associated_.size() - 1);
}

std::shared_ptr<AssociatedEndpoint>
SerializationContext::TakeAssociatedEndpoint(uint32_t index) {
  // The bounds check mirrors TakeHandle, but against the message's associated endpoint list.
  if (!message_ || index >= message_->associated_endpoints().size())
    return nullptr;
  return std::move(message_->associated_endpoints()[index]);
}

PlatformHandle SerializationContext::TakePlatformHandle(uint32_t index) {
  return UnwrapPlatformHandle(TakeHandle(index));
}

}  // namespace mojo::internal
