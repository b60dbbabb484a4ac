/*
 * Converts trees of MessageValue to and from the body of an sd-bus message. AppendValues walks a
 * vector in order: it writes basic values directly, writes byte arrays marked as packed in one
 * piece, and writes containers by opening them with a signature, recursing into their children and
 * closing them. ReadValues does the reverse, peeking at each next type until the current container
 * ends and entering containers recursively to fill |children|. SignatureOf rebuilds a value's full
 * signature from |contents| for arrays and from the children for structs and dict entries.
 * Descriptors are passed by number when appending and duplicated when reading.
 */
#include "dbus/message_value.h"

#include <fcntl.h>
#include <string.h>
#include <systemd/sd-bus.h>

#include <cerrno>

namespace dbus::internal {
namespace {

// The type codes that AppendBasic and ReadBasic handle; the container codes a, r, e and v are not
// in the set.
bool IsBasic(char type) {
  return strchr("ybnqiuxtdsogh", type) != nullptr;
}

// Concatenates the children's full signatures; for example, children of types s and i give "si",
// which SignatureOf wraps as "(si)".
std::string ChildSignatures(const MessageValue& value) {
  std::string signature;
  for (const MessageValue& child : value.children)
    signature += SignatureOf(child);
  return signature;
}

// Narrows |integer| to the width of the type, so the two's complement bits stored by ReadBasic
// come back as the same value; for example, 0xFFFFFFFFFFFFFFFE cast to int16_t gives -2.
int AppendBasic(sd_bus_message* message, const MessageValue& value) {
  switch (value.type) {
    case 'y': {
      uint8_t v = static_cast<uint8_t>(value.integer);
      return sd_bus_message_append_basic(message, 'y', &v);
    }
    case 'b': {
      // Any nonzero value becomes 1, because sd-bus reads a boolean as an int.
      int v = value.integer ? 1 : 0;
      return sd_bus_message_append_basic(message, 'b', &v);
    }
    case 'n': {
      int16_t v = static_cast<int16_t>(value.integer);
      return sd_bus_message_append_basic(message, 'n', &v);
    }
    case 'q': {
      uint16_t v = static_cast<uint16_t>(value.integer);
      return sd_bus_message_append_basic(message, 'q', &v);
    }
    case 'i': {
      int32_t v = static_cast<int32_t>(value.integer);
      return sd_bus_message_append_basic(message, 'i', &v);
    }
    case 'u': {
      uint32_t v = static_cast<uint32_t>(value.integer);
      return sd_bus_message_append_basic(message, 'u', &v);
    }
    case 'x': {
      int64_t v = static_cast<int64_t>(value.integer);
      return sd_bus_message_append_basic(message, 'x', &v);
    }
    case 't': {
      uint64_t v = value.integer;
      return sd_bus_message_append_basic(message, 't', &v);
    }
    case 'd':
      return sd_bus_message_append_basic(message, 'd', &value.floating);
    case 's':
    case 'o':
    case 'g':
      return sd_bus_message_append_basic(message, value.type,
                                         value.text.c_str());
    case 'h': {
      // sd-bus duplicates the descriptor into the message.
      int v = value.fd.get();
      return sd_bus_message_append_basic(message, 'h', &v);
    }
  }
  // A type code with no case here, such as a container code, is rejected.
  return -EINVAL;
}

int AppendValue(sd_bus_message* message, const MessageValue& value) {
  if (IsBasic(value.type))
    return AppendBasic(message, value);
  // Packed byte arrays are written from |text| in a single call instead of one child per byte.
  if (value.type == 'a' && value.packed_bytes) {
    return sd_bus_message_append_array(message, 'y', value.text.data(),
                                       value.text.size());
  }
  std::string contents;
  // Arrays and variants take their signature from |contents|, because an empty array has no
  // children to derive it from. Structs and dict entries derive theirs from their children; for
  // example, children s and i open the struct as "si".
  switch (value.type) {
    case 'a':
    case 'v':
      contents = value.contents;
      break;
    case 'r':
    case 'e':
      contents = ChildSignatures(value);
      break;
    default:
      return -EINVAL;
  }
  // Opens the container, appends the children recursively and closes it, returning the first
  // negative sd-bus result unchanged.
  int r = sd_bus_message_open_container(message, value.type, contents.c_str());
  if (r < 0)
    return r;
  r = AppendValues(message, value.children);
  if (r < 0)
    return r;
  return sd_bus_message_close_container(message);
}

// Expects |value->type| to be set already from a peek. Signed types are sign-extended into
// |integer|; for example, an int16 of -2 is stored as 0xFFFFFFFFFFFFFFFE, which AppendBasic casts
// back to -2.
int ReadBasic(sd_bus_message* message, MessageValue* value) {
  switch (value->type) {
    case 'y': {
      uint8_t v = 0;
      int r = sd_bus_message_read_basic(message, 'y', &v);
      value->integer = v;
      return r;
    }
    case 'b': {
      int v = 0;
      int r = sd_bus_message_read_basic(message, 'b', &v);
      value->integer = v ? 1 : 0;
      return r;
    }
    case 'n': {
      int16_t v = 0;
      int r = sd_bus_message_read_basic(message, 'n', &v);
      value->integer = static_cast<uint64_t>(static_cast<int64_t>(v));
      return r;
    }
    case 'q': {
      uint16_t v = 0;
      int r = sd_bus_message_read_basic(message, 'q', &v);
      value->integer = v;
      return r;
    }
    case 'i': {
      int32_t v = 0;
      int r = sd_bus_message_read_basic(message, 'i', &v);
      value->integer = static_cast<uint64_t>(static_cast<int64_t>(v));
      return r;
    }
    case 'u': {
      uint32_t v = 0;
      int r = sd_bus_message_read_basic(message, 'u', &v);
      value->integer = v;
      return r;
    }
    case 'x': {
      int64_t v = 0;
      int r = sd_bus_message_read_basic(message, 'x', &v);
      value->integer = static_cast<uint64_t>(v);
      return r;
    }
    case 't':
      return sd_bus_message_read_basic(message, 't', &value->integer);
    case 'd':
      return sd_bus_message_read_basic(message, 'd', &value->floating);
    case 's':
    case 'o':
    case 'g': {
      const char* v = nullptr;
      int r = sd_bus_message_read_basic(message, value->type, &v);
      // |text| is only assigned when a value was actually read; a result of zero leaves it
      // unchanged.
      if (r > 0)
        value->text = v;
      return r;
    }
    case 'h': {
      int v = -1;
      int r = sd_bus_message_read_basic(message, 'h', &v);
      if (r <= 0)
        return r;
      // Duplicates the descriptor to the lowest free number of at least 3 with close-on-exec, so
      // that |value| owns a descriptor that outlives the message. On failure the negated errno is
      // returned.
      int copy = fcntl(v, F_DUPFD_CLOEXEC, 3);
      if (copy < 0)
        return -errno;
      value->fd.reset(copy);
      return r;
    }
  }
  return -EINVAL;
}

}  // namespace

// For example, an array with contents "(si)" gives "a(si)", a struct with children s and i gives
// "(si)", and a variant gives just "v".
std::string SignatureOf(const MessageValue& value) {
  switch (value.type) {
    case 'a':
      return "a" + value.contents;
    case 'r':
      return "(" + ChildSignatures(value) + ")";
    case 'e':
      return "{" + ChildSignatures(value) + "}";
    default:
      return std::string(1, value.type);
  }
}

// Stops at the first failure and returns its error; an empty vector returns 0.
int AppendValues(sd_bus_message* message,
                 const std::vector<MessageValue>& values) {
  for (const MessageValue& value : values) {
    int r = AppendValue(message, value);
    if (r < 0)
      return r;
  }
  return 0;
}

// Loops until a peek returns 0 at the end of the current container or body, which ends this level
// with 0. A negative result from any step is returned at once, and arguments read before it stay
// in |values|.
int ReadValues(sd_bus_message* message, std::vector<MessageValue>* values) {
  while (true) {
    char type = 0;
    const char* contents = nullptr;
    int r = sd_bus_message_peek_type(message, &type, &contents);
    if (r <= 0)
      return r;
    MessageValue value(type);
    if (IsBasic(type)) {
      r = ReadBasic(message, &value);
    } else if (type == 'a' && contents && strcmp(contents, "y") == 0) {
      const void* data = nullptr;
      size_t size = 0;
      r = sd_bus_message_read_array(message, 'y', &data, &size);
      value.contents = "y";
      value.packed_bytes = true;
      if (r >= 0 && size > 0)
        value.text.assign(static_cast<const char*>(data), size);
    } else {
      // Only arrays and variants keep |contents|; structs and dict entries recompute their
      // signature from their children in SignatureOf.
      if (type == 'a' || type == 'v')
        value.contents = contents ? contents : "";
      r = sd_bus_message_enter_container(message, type, contents);
      if (r >= 0)
        r = ReadValues(message, &value.children);
      if (r >= 0)
        r = sd_bus_message_exit_container(message);
    }
    if (r < 0)
      return r;
    // A value is added only after it and all its children have been read.
    values->push_back(std::move(value));
  }
}

}  // namespace dbus::internal
