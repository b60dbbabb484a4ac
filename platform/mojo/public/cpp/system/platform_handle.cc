#include "mojo/public/cpp/system/platform_handle.h"

#include <utility>

namespace mojo {

ScopedHandle WrapPlatformHandle(PlatformHandle handle) {
  if (!handle.is_valid())
    return ScopedHandle();
  MojoPlatformHandle platform = {};
  platform.struct_size = sizeof(platform);
  platform.type = MOJO_PLATFORM_HANDLE_TYPE_FILE_DESCRIPTOR;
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
  if (MojoUnwrapPlatformHandle(handle.release().value(), nullptr, &platform) !=
          MOJO_RESULT_OK ||
      platform.type != MOJO_PLATFORM_HANDLE_TYPE_FILE_DESCRIPTOR) {
    return PlatformHandle();
  }
  return PlatformHandle(base::ScopedFD(static_cast<int>(platform.value)));
}

}  // namespace mojo
