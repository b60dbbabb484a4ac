// Copyright 2026 The ZiveraOS Authors

#include <android/binder_status.h>

#include <string>

// Only the field that matches |exception| is meaningful; for the other fields the getters return 0
// or STATUS_OK.
struct AStatus {
  binder_exception_t exception = EX_NONE;
  int32_t service_specific = 0;
  binder_status_t status = STATUS_OK;
  std::string message;
};

AStatus* AStatus_newOk() {
  return new AStatus();
}

AStatus* AStatus_fromExceptionCode(binder_exception_t exception) {
  // A null message leaves the message empty, which getMessage reports as "".
  return AStatus_fromExceptionCodeWithMessage(exception, nullptr);
}

AStatus* AStatus_fromExceptionCodeWithMessage(binder_exception_t exception,
                                              const char* message) {
  auto* status = new AStatus();
  status->exception = exception;
  // A transaction failure built from an exception code alone gets STATUS_FAILED_TRANSACTION, so
  // getStatus never reports OK for it.
  if (exception == EX_TRANSACTION_FAILED)
    status->status = STATUS_FAILED_TRANSACTION;
  if (message)
    status->message = message;
  return status;
}

AStatus* AStatus_fromServiceSpecificError(int32_t serviceSpecific) {
  return AStatus_fromServiceSpecificErrorWithMessage(serviceSpecific, nullptr);
}

AStatus* AStatus_fromServiceSpecificErrorWithMessage(int32_t serviceSpecific,
                                                     const char* message) {
  auto* status = new AStatus();
  status->exception = EX_SERVICE_SPECIFIC;
  status->service_specific = serviceSpecific;
  if (message)
    status->message = message;
  return status;
}

AStatus* AStatus_fromStatus(binder_status_t status) {
  auto* result = new AStatus();
  // STATUS_OK yields a plain OK status; any other value becomes EX_TRANSACTION_FAILED carrying
  // that value.
  if (status != STATUS_OK) {
    result->exception = EX_TRANSACTION_FAILED;
    result->status = status;
  }
  return result;
}

// Success depends only on the exception. None of these constructors stores a status or service
// error without also setting an exception.
bool AStatus_isOk(const AStatus* status) {
  return status->exception == EX_NONE;
}

binder_exception_t AStatus_getExceptionCode(const AStatus* status) {
  return status->exception;
}

int32_t AStatus_getServiceSpecificError(const AStatus* status) {
  return status->exception == EX_SERVICE_SPECIFIC ? status->service_specific
                                                  : 0;
}

binder_status_t AStatus_getStatus(const AStatus* status) {
  return status->exception == EX_TRANSACTION_FAILED ? status->status
                                                    : STATUS_OK;
}

// The pointer belongs to |status| and becomes invalid when it is deleted.
const char* AStatus_getMessage(const AStatus* status) {
  return status->message.c_str();
}

void AStatus_delete(AStatus* status) {
  delete status;
}
