// Copyright 2026 The ZiveraOS Authors
// Binder statuses and exceptions with the NDK's names and values, and the
// AStatus object the NDK hands out.

#ifndef ANDROID_BINDER_STATUS_H_
#define ANDROID_BINDER_STATUS_H_

#include <errno.h>
#include <stdint.h>

// Both are plain int32_t, so statuses and exceptions cross the C interface as integers.
typedef int32_t binder_status_t;
typedef int32_t binder_exception_t;

// Most statuses are negated errno values; for example, STATUS_BAD_VALUE is -EINVAL. The rest sit
// just above INT32_MIN, so they cannot collide with any negated errno.
enum {
  STATUS_OK = 0,
  STATUS_UNKNOWN_ERROR = INT32_MIN,
  STATUS_NO_MEMORY = -ENOMEM,
  STATUS_INVALID_OPERATION = -ENOSYS,
  STATUS_BAD_VALUE = -EINVAL,
  STATUS_BAD_TYPE = STATUS_UNKNOWN_ERROR + 1,
  STATUS_NAME_NOT_FOUND = -ENOENT,
  STATUS_PERMISSION_DENIED = -EPERM,
  STATUS_NO_INIT = -ENODEV,
  STATUS_ALREADY_EXISTS = -EEXIST,
  STATUS_DEAD_OBJECT = -EPIPE,
  STATUS_FAILED_TRANSACTION = STATUS_UNKNOWN_ERROR + 2,
  STATUS_UNEXPECTED_NULL = STATUS_UNKNOWN_ERROR + 8,
};

// Exception codes are small negative numbers. The exception is EX_TRANSACTION_FAILED, which marks
// a transport failure and keeps its binder_status_t alongside.
enum {
  EX_NONE = 0,
  EX_SECURITY = -1,
  EX_BAD_PARCELABLE = -2,
  EX_ILLEGAL_ARGUMENT = -3,
  EX_NULL_POINTER = -4,
  EX_ILLEGAL_STATE = -5,
  EX_NETWORK_MAIN_THREAD = -6,
  EX_UNSUPPORTED_OPERATION = -7,
  EX_SERVICE_SPECIFIC = -8,
  EX_PARCELABLE = -9,
  EX_TRANSACTION_FAILED = -129,
};

#ifdef __cplusplus
extern "C" {
#endif

// Opaque to callers, who hold it only by pointer from the constructors below and must free it with
// AStatus_delete.
struct AStatus;
typedef struct AStatus AStatus;

AStatus* AStatus_newOk(void);
AStatus* AStatus_fromExceptionCode(binder_exception_t exception);
AStatus* AStatus_fromExceptionCodeWithMessage(binder_exception_t exception,
                                              const char* message);
AStatus* AStatus_fromServiceSpecificError(int32_t serviceSpecific);
AStatus* AStatus_fromServiceSpecificErrorWithMessage(int32_t serviceSpecific,
                                                     const char* message);
AStatus* AStatus_fromStatus(binder_status_t status);
bool AStatus_isOk(const AStatus* status);
binder_exception_t AStatus_getExceptionCode(const AStatus* status);
int32_t AStatus_getServiceSpecificError(const AStatus* status);
binder_status_t AStatus_getStatus(const AStatus* status);
// Valid while |status| lives; never null.
const char* AStatus_getMessage(const AStatus* status);
void AStatus_delete(AStatus* status);

#ifdef __cplusplus
}
#endif

#endif  // ANDROID_BINDER_STATUS_H_
