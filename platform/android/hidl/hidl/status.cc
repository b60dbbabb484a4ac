/*
 * Builds and prints HIDL Status values and enforces that failed call results get checked. A Status
 * holds an exception code, a status_t error that description() shows for EX_TRANSACTION_FAILED,
 * and a message. return_status aborts the process if it is destroyed holding a failure nobody
 * looked at.
 */
#include <hidl/Status.h>


namespace android {
namespace hardware {
namespace {

// Names common status_t values; any other prints as "status " followed by its number.
std::string StatusTText(status_t status) {
  switch (status) {
    case OK:
      return "OK";
    case DEAD_OBJECT:
      return "DEAD_OBJECT";
    case FAILED_TRANSACTION:
      return "FAILED_TRANSACTION";
    case BAD_VALUE:
      return "BAD_VALUE";
    case BAD_TYPE:
      return "BAD_TYPE";
    case INVALID_OPERATION:
      return "INVALID_OPERATION";
    case UNKNOWN_TRANSACTION:
      return "UNKNOWN_TRANSACTION";
    case UNEXPECTED_NULL:
      return "UNEXPECTED_NULL";
    case NOT_ENOUGH_DATA:
      return "NOT_ENOUGH_DATA";
    case NAME_NOT_FOUND:
      return "NAME_NOT_FOUND";
    default:
      return "status " + std::to_string(status);
  }
}

}  // namespace

Status Status::fromExceptionCode(int32_t exception_code) {
  Status status;
  status.exception_ = exception_code;
  // Only a failed transaction gets an error value; other exceptions keep the default one.
  if (exception_code == EX_TRANSACTION_FAILED)
    status.error_ = FAILED_TRANSACTION;
  return status;
}

Status Status::fromExceptionCode(int32_t exception_code, const char* message) {
  Status status = fromExceptionCode(exception_code);
  status.message_ = message ? message : "";
  return status;
}

Status Status::fromStatusT(status_t status_t_value) {
  Status status;
  status.setFromStatusT(status_t_value);
  return status;
}

void Status::setException(int32_t exception_code, const char* message) {
  *this = fromExceptionCode(exception_code, message);
}

void Status::setFromStatusT(status_t status) {
  // OK maps to EX_NONE and every other value to EX_TRANSACTION_FAILED, so fromStatusT(DEAD_OBJECT)
  // shows DEAD_OBJECT in its description.
  exception_ = status == OK ? EX_NONE : EX_TRANSACTION_FAILED;
  error_ = status;
  message_.clear();
}

std::string Status::description() const {
  if (exception_ == EX_NONE)
    return "No error";
  std::string text = "Status(" + std::to_string(exception_) + ", ";
  // Other exceptions show their negated code, so an exception of -3 reads "EX_3".
  if (exception_ == EX_TRANSACTION_FAILED)
    text += StatusTText(error_);
  else
    text += "EX_" + std::to_string(-exception_);
  text += "): '" + message_ + "'";
  return text;
}

std::ostream& operator<<(std::ostream& stream, const Status& status) {
  return stream << status.description();
}

namespace details {

return_status& return_status::operator=(return_status&& other) noexcept {
  status_ = std::move(other.status_);
  checked_ = other.checked_;
  // The moved-from object no longer owns the check, so its destructor cannot abort.
  other.checked_ = true;
  return *this;
}

return_status::~return_status() {
  if (!checked_ && !status_.isOk()) {
    LOG_ALWAYS_FATAL("Failed HIDL return status not checked: %s",
                     status_.description().c_str());
  }
}

void return_status::assertOk() const {
  // Set before the test, so reading a successful result clears the obligation.
  checked_ = true;
  if (!status_.isOk()) {
    LOG_ALWAYS_FATAL("Attempted to retrieve value from failed HIDL call: %s",
                     status_.description().c_str());
  }
}

}  // namespace details
}  // namespace hardware
}  // namespace android
