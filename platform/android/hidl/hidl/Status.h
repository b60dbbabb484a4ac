/*
 * Carries the result of a HIDL call. Status records an exception code, a message and, for
 * transport failures, a status_t. return_status wraps a Status and tracks whether the caller
 * examined it, and Return<T> adds the call's value, with specialisations for strong pointers and
 * void. A value is read either through a conversion that asserts the status is fine, or through
 * withDefault, which substitutes a fallback.
 */
#ifndef HIDL_STATUS_H_
#define HIDL_STATUS_H_

#include <log/log.h>
#include <stdint.h>
#include <utils/Errors.h>
#include <utils/StrongPointer.h>

#include <ostream>
#include <string>
#include <utility>

namespace android {
namespace hardware {

// The outcome of a HIDL call: either fine, an exception code with a message,
// or a transport error (EX_TRANSACTION_FAILED with a status_t).
class Status final {
 public:
  // Codes below zero are errors; only EX_NONE counts as success in isOk().
  enum Exception {
    EX_NONE = 0,
    EX_SECURITY = -1,
    EX_BAD_PARCELABLE = -2,
    EX_ILLEGAL_ARGUMENT = -3,
    EX_NULL_POINTER = -4,
    EX_ILLEGAL_STATE = -5,
    EX_NETWORK_MAIN_THREAD = -6,
    EX_UNSUPPORTED_OPERATION = -7,
    EX_HAS_REPLY_HEADER = -128,
    EX_TRANSACTION_FAILED = -129,
  };

  static Status ok() { return Status(); }
  static Status fromExceptionCode(int32_t exception_code);
  static Status fromExceptionCode(int32_t exception_code, const char* message);
  static Status fromStatusT(status_t status);

  Status() = default;

  void setException(int32_t exception_code, const char* message);
  void setFromStatusT(status_t status);

  bool isOk() const { return exception_ == EX_NONE; }
  int32_t exceptionCode() const { return exception_; }
  // Gives the stored status_t only for EX_TRANSACTION_FAILED and OK for every other exception, so
  // callers need not check the code first.
  status_t transactionError() const {
    return exception_ == EX_TRANSACTION_FAILED ? error_ : OK;
  }
  const std::string& exceptionMessage() const { return message_; }
  std::string description() const;

 private:
  int32_t exception_ = EX_NONE;
  status_t error_ = OK;
  std::string message_;
};

std::ostream& operator<<(std::ostream& stream, const Status& status);

namespace details {

// Holds the status of a call. A failed status that nobody looked at is a
// programming error: the destructor aborts with its description.
class return_status {
 public:
  return_status() = default;
  return_status(const Status& status) : status_(status) {}  // NOLINT
  // Copying is deleted so that a single object carries the duty to check the status.
  return_status(const return_status&) = delete;
  return_status& operator=(const return_status&) = delete;
  return_status(return_status&& other) noexcept { *this = std::move(other); }
  return_status& operator=(return_status&& other) noexcept;
  ~return_status();

  // Marks the status as checked even though this is a const call, hence the mutable flag.
  // isOkUnchecked and isDeadObject leave it unmarked.
  bool isOk() const {
    checked_ = true;
    return status_.isOk();
  }
  bool isOkUnchecked() const { return status_.isOk(); }
  bool isDeadObject() const {
    return status_.exceptionCode() == Status::EX_TRANSACTION_FAILED &&
           status_.transactionError() == DEAD_OBJECT;
  }
  void assertOk() const;
  std::string description() const { return status_.description(); }

 protected:
  Status status_;
  mutable bool checked_ = false;
};

}  // namespace details

template <typename T>
class Return : public details::return_status {
 public:
  Return(T value) : value_(std::move(value)) {}  // NOLINT
  // value_ is default-constructed, so T needs a default constructor; reading it goes through
  // assertOk first.
  Return(const Status& status) : return_status(status), value_() {}  // NOLINT
  Return(Return&& other) noexcept = default;
  Return& operator=(Return&& other) noexcept = default;

  operator T() const {  // NOLINT
    assertOk();
    return value_;
  }
  // Counts as checking the status, so a failed call read this way is not reported on destruction.
  T withDefault(T fallback) { return isOk() ? value_ : fallback; }

 private:
  T value_;
};

template <typename T>
class Return<sp<T>> : public details::return_status {
 public:
  Return(sp<T> value) : value_(std::move(value)) {}  // NOLINT
  // Lets a call return a pointer to a derived type, or a raw pointer, converted into sp<T>.
  template <typename U>
  Return(const sp<U>& value) : value_(value) {}  // NOLINT
  template <typename U>
  Return(U* value) : value_(value) {}  // NOLINT
  Return(const Status& status) : return_status(status) {}  // NOLINT
  Return(Return&& other) noexcept = default;
  Return& operator=(Return&& other) noexcept = default;

  operator sp<T>() const {  // NOLINT
    assertOk();
    return value_;
  }
  sp<T> withDefault(sp<T> fallback) { return isOk() ? value_ : fallback; }

 private:
  sp<T> value_;
};

template <>
class Return<void> : public details::return_status {
 public:
  Return() = default;
  Return(const Status& status) : return_status(status) {}  // NOLINT
  Return(Return&& other) noexcept = default;
  Return& operator=(Return&& other) noexcept = default;
};

// Builds a Return<void> with an OK status, the usual result of a void HIDL method.
inline Return<void> Void() {
  return Return<void>();
}

}  // namespace hardware
}  // namespace android

#endif  // HIDL_STATUS_H_
