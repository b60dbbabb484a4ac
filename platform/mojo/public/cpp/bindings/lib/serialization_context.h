#ifndef MOJO_PUBLIC_CPP_BINDINGS_LIB_SERIALIZATION_CONTEXT_H_
#define MOJO_PUBLIC_CPP_BINDINGS_LIB_SERIALIZATION_CONTEXT_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "mojo/public/cpp/bindings/message.h"
#include "mojo/public/cpp/platform/platform_handle.h"
#include "mojo/public/cpp/system/buffer.h"
#include "mojo/public/cpp/system/handle.h"

namespace mojo::internal {

// Collects the handles of a message being built, or hands out the handles
// of a received one by index.
class SerializationContext {
 public:
  SerializationContext() = default;
  explicit SerializationContext(Message* message) : message_(message) {}

  // Returns the index the handle gets, or the invalid index for none.
  uint32_t AddHandle(ScopedHandle handle);
  uint32_t AddHandle(ScopedMessagePipeHandle handle) {
    return AddHandle(ScopedHandle(Handle(handle.release().value())));
  }
  uint32_t AddHandle(ScopedSharedBufferHandle handle) {
    return AddHandle(ScopedHandle(Handle(handle.release().value())));
  }
  uint32_t AddHandle(PlatformHandle handle);

  ScopedHandle TakeHandle(uint32_t index);
  ScopedMessagePipeHandle TakeMessagePipe(uint32_t index) {
    return ScopedMessagePipeHandle(
        MessagePipeHandle(TakeHandle(index).release().value()));
  }
  ScopedSharedBufferHandle TakeSharedBuffer(uint32_t index) {
    return ScopedSharedBufferHandle(
        SharedBufferHandle(TakeHandle(index).release().value()));
  }
  PlatformHandle TakePlatformHandle(uint32_t index);

  std::vector<ScopedHandle> TakeHandles() { return std::move(handles_); }

  // Associated ends, by index into the header's interface id array.
  uint32_t AddAssociatedEndpoint(std::shared_ptr<AssociatedEndpoint> endpoint);
  std::shared_ptr<AssociatedEndpoint> TakeAssociatedEndpoint(uint32_t index);
  std::vector<std::shared_ptr<AssociatedEndpoint>> TakeAssociatedEndpoints() {
    return std::move(associated_);
  }

 private:
  std::vector<ScopedHandle> handles_;
  std::vector<std::shared_ptr<AssociatedEndpoint>> associated_;
  Message* message_ = nullptr;
};

}  // namespace mojo::internal

#endif  // MOJO_PUBLIC_CPP_BINDINGS_LIB_SERIALIZATION_CONTEXT_H_
