#ifndef BRILLO_DBUS_DBUS_METHOD_RESPONSE_H_
#define BRILLO_DBUS_DBUS_METHOD_RESPONSE_H_

#include <memory>
#include <string>

#include "base/location.h"
#include "brillo/dbus/data_serialization.h"
#include "brillo/errors/error.h"
#include "dbus/exported_object.h"
#include "dbus/message.h"

namespace brillo::dbus_utils {

// The pending answer to one method call, for handlers that answer later (on
// a reply from another thread, say). Answer once; dropping it unanswered
// answers the caller with an error.
class DBusMethodResponseBase {
 public:
  DBusMethodResponseBase(dbus::MethodCall* method_call,
                         dbus::ExportedObject::ResponseSender sender);
  DBusMethodResponseBase(const DBusMethodResponseBase&) = delete;
  DBusMethodResponseBase& operator=(const DBusMethodResponseBase&) = delete;
  virtual ~DBusMethodResponseBase();

  // Fails the call with |error| (see GetDBusError for the name used).
  void ReplyWithError(const brillo::Error* error);
  void ReplyWithError(const base::Location& location,
                      const std::string& error_domain,
                      const std::string& error_code,
                      const std::string& error_message);

  bool IsResponseSent() const { return method_call_ == nullptr; }

 protected:
  std::unique_ptr<dbus::Response> CreateCustomResponse() const;
  void SendRawResponse(std::unique_ptr<dbus::Response> response);

 private:
  dbus::MethodCall* method_call_;
  dbus::ExportedObject::ResponseSender sender_;
};

template <typename... Types>
class DBusMethodResponse : public DBusMethodResponseBase {
 public:
  using DBusMethodResponseBase::DBusMethodResponseBase;

  void Return(const Types&... return_values) {
    std::unique_ptr<dbus::Response> response = CreateCustomResponse();
    dbus::MessageWriter writer(response.get());
    (AppendValueToWriter(&writer, return_values), ...);
    SendRawResponse(std::move(response));
  }
};

}  // namespace brillo::dbus_utils

#endif  // BRILLO_DBUS_DBUS_METHOD_RESPONSE_H_
