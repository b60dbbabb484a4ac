/*
 * Holds one method call and its sender until a single answer goes out. ReplyWithError builds an
 * error reply, CreateCustomResponse starts a normal reply, and SendRawResponse sends either one.
 * SendRawResponse also clears method_call_, which is what IsResponseSent and every CHECK test to
 * tell that the call has been answered.
 */
#include "brillo/dbus/dbus_method_response.h"

#include <utility>

#include "base/logging.h"
#include "brillo/dbus/utils.h"

namespace brillo::dbus_utils {

DBusMethodResponseBase::DBusMethodResponseBase(
    dbus::MethodCall* method_call,
    dbus::ExportedObject::ResponseSender sender)
    : method_call_(method_call), sender_(std::move(sender)) {}

// An unanswered call is answered by the exported object when the sender goes.
DBusMethodResponseBase::~DBusMethodResponseBase() = default;

void DBusMethodResponseBase::ReplyWithError(const brillo::Error* error) {
  CHECK(method_call_) << "the call was answered already";
  SendRawResponse(GetDBusError(method_call_, error));
}

void DBusMethodResponseBase::ReplyWithError(const base::Location& location,
                                            const std::string& error_domain,
                                            const std::string& error_code,
                                            const std::string& error_message) {
  // Wraps the four parts in a fresh Error so the reply goes through the pointer overload. That
  // overload sends the reply and clears the call before |error| is freed at the end of this scope.
  ErrorPtr error =
      Error::Create(location, error_domain, error_code, error_message);
  ReplyWithError(error.get());
}

std::unique_ptr<dbus::Response> DBusMethodResponseBase::CreateCustomResponse()
    const {
  // Valid only while the call is unanswered. The reply is built from the call, so it must be
  // created before SendRawResponse clears the pointer.
  CHECK(method_call_) << "the call was answered already";
  return dbus::Response::FromMethodCall(method_call_);
}

void DBusMethodResponseBase::SendRawResponse(
    std::unique_ptr<dbus::Response> response) {
  CHECK(method_call_) << "the call was answered already";
  // Cleared before the sender runs, so a second reply of any kind trips the CHECK. The moved-from
  // sender can run only once.
  method_call_ = nullptr;
  std::move(sender_).Run(std::move(response));
}

}  // namespace brillo::dbus_utils
