#ifndef DBUS_MESSAGE_VALUE_H_
#define DBUS_MESSAGE_VALUE_H_

#include <stdint.h>

#include <string>
#include <vector>

#include "base/files/scoped_file.h"

typedef struct sd_bus_message sd_bus_message;

namespace dbus::internal {

// One argument of a message body, held independently of any connection so
// that messages can be built before a bus exists and read in any order.
struct MessageValue {
  MessageValue() = default;
  explicit MessageValue(char type) : type(type) {}
  MessageValue(MessageValue&&) = default;
  MessageValue& operator=(MessageValue&&) = default;

  // D-Bus type code: a basic type, or 'a', 'r', 'e' and 'v' for containers.
  char type = 0;
  // 'a': element signature. 'v': signature of the single child.
  std::string contents;

  uint64_t integer = 0;  // y b n q i u x t (two's complement bits)
  double floating = 0;   // d
  std::string text;      // s o g; the bytes of a packed "ay"
  base::ScopedFD fd;     // h
  // An array of bytes kept as |text| rather than one child per byte.
  bool packed_bytes = false;
  std::vector<MessageValue> children;
};

// Complete type signature of |value|, e.g. "a(si)".
std::string SignatureOf(const MessageValue& value);

// Appends |values| to |message| (which owns its own copies of descriptors).
int AppendValues(sd_bus_message* message,
                 const std::vector<MessageValue>& values);

// Reads every remaining argument of |message| into |values|; descriptors are
// duplicated so that they outlive the message.
int ReadValues(sd_bus_message* message, std::vector<MessageValue>* values);

}  // namespace dbus::internal

#endif  // DBUS_MESSAGE_VALUE_H_
