/*
 * Converts between owned file descriptors and Mojo handles, and takes the descriptor out of a
 * shared buffer handle. Wrapping and unwrapping go through the C system API. The shared memory
 * path removes the buffer dispatcher from the core's handle table under the core lock, then takes
 * its descriptor.
 */
#include "mojo/public/cpp/system/platform_handle.h"

#include <mutex>
#include <utility>

#include "mojo/core/core.h"
#include "mojo/core/shared_buffer_dispatcher.h"

namespace mojo {

ScopedHandle WrapPlatformHandle(PlatformHandle handle) {
  if (!handle.is_valid())
    return ScopedHandle();
  MojoPlatformHandle platform = {};
  platform.struct_size = sizeof(platform);
  platform.type = MOJO_PLATFORM_HANDLE_TYPE_FILE_DESCRIPTOR;
  // The descriptor is passed by value. If wrapping fails, |handle| still owns it and closes it on
  // return; ReleaseFD() runs only after success.
  platform.value = static_cast<uint64_t>(handle.GetFD());
  MojoHandle wrapped = MOJO_HANDLE_INVALID;
  if (MojoWrapPlatformHandle(&platform, nullptr, &wrapped) != MOJO_RESULT_OK)
    return ScopedHandle();
  handle.ReleaseFD();
  return ScopedHandle(Handle(wrapped));
}

PlatformHandle UnwrapPlatformHandle(ScopedHandle handle) {
  if (!handle.is_valid())
    return PlatformHandle();
  MojoPlatformHandle platform = {};
  platform.struct_size = sizeof(platform);
  // A handle that is not a platform handle stays with |handle|, which
  // closes it.
  if (MojoUnwrapPlatformHandle(handle.get().value(), nullptr, &platform) !=
      MOJO_RESULT_OK) {
    return PlatformHandle();
  }
  // Once unwrapping has succeeded, |handle| must not close the value, so it gives it up.
  handle.release();
  if (platform.type != MOJO_PLATFORM_HANDLE_TYPE_FILE_DESCRIPTOR)
    return PlatformHandle();
  return PlatformHandle(base::ScopedFD(static_cast<int>(platform.value)));
}

MojoResult UnwrapSharedMemoryHandle(
    ScopedSharedBufferHandle handle,
    base::ScopedFD* fd,
    uint64_t* size,
    UnwrappedSharedMemoryHandleProtection* protection) {
  if (!handle.is_valid())
    return MOJO_RESULT_INVALID_ARGUMENT;
  auto* core = core::Core::Get();
  std::lock_guard<std::mutex> lock(core->lock());
  // The type is checked before release, so a wrong handle stays owned by |handle| and is closed by
  // it, and the outputs are left untouched.
  auto* dispatcher = core->FindDispatcherLocked(handle.get().value());
  if (!dispatcher ||
      dispatcher->type() != core::Dispatcher::Type::kSharedBuffer)
    return MOJO_RESULT_INVALID_ARGUMENT;
  std::shared_ptr<core::Dispatcher> taken =
      core->TakeDispatcherLocked(handle.release().value());
  // Size and protection are read before TakeFd(), which takes the descriptor from the removed
  // dispatcher.
  auto* buffer = static_cast<core::SharedBufferDispatcher*>(taken.get());
  *size = buffer->size();
  *protection = buffer->read_only()
                    ? UnwrappedSharedMemoryHandleProtection::kReadOnly
                    : UnwrappedSharedMemoryHandleProtection::kReadWrite;
  *fd = buffer->TakeFd();
  return MOJO_RESULT_OK;
}

}  // namespace mojo
