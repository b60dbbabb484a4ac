/*
 * Defines the C form of an OS handle, a type tag plus a 64-bit value, and the option structs
 * passed when such a handle is wrapped into a Mojo handle or unwrapped back out. The wrap and
 * unwrap calls move ownership of the OS object across the boundary in each direction.
 */
#ifndef MOJO_PUBLIC_C_SYSTEM_PLATFORM_HANDLE_H_
#define MOJO_PUBLIC_C_SYSTEM_PLATFORM_HANDLE_H_

#include <stdint.h>

#include "mojo/public/c/system/types.h"

// The tag tells which kind of OS object the value field holds; 0 marks an empty struct.
typedef uint32_t MojoPlatformHandleType;
#define MOJO_PLATFORM_HANDLE_TYPE_INVALID ((MojoPlatformHandleType)0)
#define MOJO_PLATFORM_HANDLE_TYPE_FILE_DESCRIPTOR ((MojoPlatformHandleType)1)
#define MOJO_PLATFORM_HANDLE_TYPE_MACH_PORT ((MojoPlatformHandleType)2)
#define MOJO_PLATFORM_HANDLE_TYPE_WINDOWS_HANDLE ((MojoPlatformHandleType)3)
#define MOJO_PLATFORM_HANDLE_TYPE_FUCHSIA_HANDLE ((MojoPlatformHandleType)4)
#define MOJO_PLATFORM_HANDLE_TYPE_MACH_RECEIVE_RIGHT ((MojoPlatformHandleType)5)

// The value field is 64 bits wide so any of the tagged kinds fits on every pointer width. The
// static_assert pins the layout at 4 + 4 + 8 = 16 bytes with no padding, so every compiler using
// this header agrees on it.
struct alignas(8) MojoPlatformHandle {
  uint32_t struct_size;
  MojoPlatformHandleType type;
  uint64_t value;
};
static_assert(sizeof(MojoPlatformHandle) == 16, "MojoPlatformHandle size");

struct alignas(8) MojoWrapPlatformHandleOptions {
  uint32_t struct_size;
  uint32_t flags;
};

struct alignas(8) MojoUnwrapPlatformHandleOptions {
  uint32_t struct_size;
  uint32_t flags;
};

#ifdef __cplusplus
extern "C" {
#endif

// Takes ownership of the OS object in |platform_handle|.
MojoResult MojoWrapPlatformHandle(
    const struct MojoPlatformHandle* platform_handle,
    const struct MojoWrapPlatformHandleOptions* options,
    MojoHandle* mojo_handle);

// Consumes |mojo_handle| if it wraps a platform handle; any other handle is
// refused with MOJO_RESULT_INVALID_ARGUMENT and left open.
MojoResult MojoUnwrapPlatformHandle(
    MojoHandle mojo_handle,
    const struct MojoUnwrapPlatformHandleOptions* options,
    struct MojoPlatformHandle* platform_handle);

#ifdef __cplusplus
}
#endif

#endif  // MOJO_PUBLIC_C_SYSTEM_PLATFORM_HANDLE_H_
