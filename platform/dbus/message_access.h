#ifndef DBUS_MESSAGE_ACCESS_H_
#define DBUS_MESSAGE_ACCESS_H_

#include <memory>

#include "dbus/message.h"

typedef struct sd_bus sd_bus;
typedef struct sd_bus_message sd_bus_message;

namespace dbus::internal {

// Conversion between Message and sd-bus messages, for the bus classes only.
struct MessageAccess {
  // Builds an sd-bus method call or signal carrying |message| on |bus|.
  static int ToRaw(const Message& message, sd_bus* bus, sd_bus_message** raw);
  // Appends the body of |message| to |raw|.
  static int AppendBody(const Message& message, sd_bus_message* raw);

  // Parse a received message; null when its body cannot be read.
  static std::unique_ptr<MethodCall> MethodCallFromRaw(sd_bus_message* raw);
  static std::unique_ptr<Signal> SignalFromRaw(sd_bus_message* raw);
  // A method return, or an ErrorResponse for an error reply.
  static std::unique_ptr<Response> ResponseFromRaw(sd_bus_message* raw);

  // The received call |method_call| was read from (null when built locally).
  static sd_bus_message* Raw(const Message& message) { return message.raw_; }

 private:
  static bool Fill(sd_bus_message* raw, Message* message);
};

}  // namespace dbus::internal

#endif  // DBUS_MESSAGE_ACCESS_H_
