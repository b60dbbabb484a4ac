// Copyright 2026 The ZiveraOS Authors
// The Codec2 framework's basic types, as far as the bridge uses them.

#ifndef PLATFORM_ANDROID_CODEC2_C2_H_
#define PLATFORM_ANDROID_CODEC2_C2_H_

#include <errno.h>

#include <cstdint>
#include <string>

typedef std::string C2String;
typedef const char* C2StringLiteral;
typedef uint32_t c2_node_id_t;
typedef int64_t c2_nsecs_t;

// Status codes take the errno values the platform gives them.
enum c2_status_t : int32_t {
  C2_OK = 0,
  C2_BAD_VALUE = EINVAL,
  C2_BAD_INDEX = ENXIO,
  C2_CANNOT_DO = ENOTSUP,
  C2_DUPLICATE = EEXIST,
  C2_NOT_FOUND = ENOENT,
  C2_BAD_STATE = EPERM,
  C2_BLOCKING = EWOULDBLOCK,
  C2_CANCELED = EINTR,
  C2_NO_MEMORY = ENOMEM,
  C2_REFUSED = EACCES,
  C2_TIMED_OUT = ETIMEDOUT,
  C2_OMITTED = ENOSYS,
  C2_CORRUPTED = EFAULT,
  C2_NO_INIT = ENODEV,
};

enum c2_blocking_t : int32_t {
  C2_DONT_BLOCK = 0,
  C2_MAY_BLOCK = 1,
};

#endif  // PLATFORM_ANDROID_CODEC2_C2_H_
