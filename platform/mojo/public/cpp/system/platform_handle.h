#ifndef MOJO_PUBLIC_CPP_SYSTEM_PLATFORM_HANDLE_H_
#define MOJO_PUBLIC_CPP_SYSTEM_PLATFORM_HANDLE_H_

#include "base/files/scoped_file.h"
#include "mojo/public/c/system/platform_handle.h"
#include "mojo/public/cpp/platform/platform_handle.h"
#include "mojo/public/cpp/system/buffer.h"
#include "mojo/public/cpp/system/handle.h"

namespace mojo {

// Wraps |handle| (ownership passes) as a Mojo handle; invalid on failure.
ScopedHandle WrapPlatformHandle(PlatformHandle handle);
// Consumes |handle|; invalid when it did not wrap a platform handle.
PlatformHandle UnwrapPlatformHandle(ScopedHandle handle);

enum class UnwrappedSharedMemoryHandleProtection { kReadWrite, kReadOnly };

// Consumes |handle| and hands out the descriptor of the buffer's memory, its
// size and whether it may be written. MOJO_RESULT_INVALID_ARGUMENT (outputs
// untouched) when |handle| is not a shared buffer.
MojoResult UnwrapSharedMemoryHandle(
    ScopedSharedBufferHandle handle,
    base::ScopedFD* fd,
    uint64_t* size,
    UnwrappedSharedMemoryHandleProtection* protection);

inline ScopedHandle WrapPlatformFile(base::ScopedFD fd) {
  return WrapPlatformHandle(PlatformHandle(std::move(fd)));
}

}  // namespace mojo

#endif  // MOJO_PUBLIC_CPP_SYSTEM_PLATFORM_HANDLE_H_
