#ifndef DBUS_MESSAGE_H_
#define DBUS_MESSAGE_H_

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "base/files/scoped_file.h"
#include "dbus/message_value.h"
#include "dbus/object_path.h"

namespace dbus {

namespace internal {
struct MessageAccess;
}

// A D-Bus message: header fields and a body of typed arguments. The body is
// built with MessageWriter and read with MessageReader.
class Message {
 public:
  enum MessageType {
    MESSAGE_INVALID = 0,
    MESSAGE_METHOD_CALL = 1,
    MESSAGE_METHOD_RETURN = 2,
    MESSAGE_ERROR = 3,
    MESSAGE_SIGNAL = 4,
  };

  // Type codes as they appear in signatures.
  enum DataType {
    INVALID_DATA = 0,
    BYTE = 'y',
    BOOL = 'b',
    INT16 = 'n',
    UINT16 = 'q',
    INT32 = 'i',
    UINT32 = 'u',
    INT64 = 'x',
    UINT64 = 't',
    DOUBLE = 'd',
    STRING = 's',
    OBJECT_PATH = 'o',
    SIGNATURE = 'g',
    UNIX_FD = 'h',
    ARRAY = 'a',
    VARIANT = 'v',
    STRUCT = 'r',
    DICT_ENTRY = 'e',
  };

  Message(const Message&) = delete;
  Message& operator=(const Message&) = delete;
  virtual ~Message();

  MessageType GetMessageType() const { return type_; }

  void SetDestination(const std::string& destination) {
    destination_ = destination;
  }
  void SetPath(const ObjectPath& path) { path_ = path; }
  void SetInterface(const std::string& interface) { interface_ = interface; }
  void SetMember(const std::string& member) { member_ = member; }
  void SetErrorName(const std::string& error_name) { error_name_ = error_name; }
  void SetSender(const std::string& sender) { sender_ = sender; }
  void SetReplySerial(uint32_t reply_serial) { reply_serial_ = reply_serial; }

  const std::string& GetDestination() const { return destination_; }
  const ObjectPath& GetPath() const { return path_; }
  const std::string& GetInterface() const { return interface_; }
  const std::string& GetMember() const { return member_; }
  const std::string& GetErrorName() const { return error_name_; }
  const std::string& GetSender() const { return sender_; }
  uint32_t GetSerial() const { return serial_; }
  uint32_t GetReplySerial() const { return reply_serial_; }
  // Signature of the whole body, e.g. "sih".
  std::string GetSignature() const;

 protected:
  explicit Message(MessageType type);

 private:
  friend class MessageWriter;
  friend class MessageReader;
  friend struct internal::MessageAccess;

  MessageType type_;
  std::string destination_;
  ObjectPath path_;
  std::string interface_;
  std::string member_;
  std::string error_name_;
  std::string sender_;
  uint32_t serial_ = 0;
  uint32_t reply_serial_ = 0;
  std::vector<internal::MessageValue> body_;
  // The received message this was read from, if any (replies need it).
  sd_bus_message* raw_ = nullptr;
};

class MethodCall : public Message {
 public:
  MethodCall(const std::string& interface_name, const std::string& method_name);

 private:
  friend struct internal::MessageAccess;
  MethodCall();
};

class Signal : public Message {
 public:
  Signal(const std::string& interface_name, const std::string& signal_name);

 private:
  friend struct internal::MessageAccess;
  Signal();
};

class Response : public Message {
 public:
  // A reply to |method_call| with an empty body.
  static std::unique_ptr<Response> FromMethodCall(MethodCall* method_call);
  static std::unique_ptr<Response> CreateEmpty();

 protected:
  explicit Response(MessageType type);

 private:
  friend struct internal::MessageAccess;
};

class ErrorResponse : public Response {
 public:
  static std::unique_ptr<ErrorResponse> FromMethodCall(
      MethodCall* method_call,
      const std::string& error_name,
      const std::string& error_message);

  // The human-readable text (the first string argument), if any.
  std::string GetErrorMessage() const;

 private:
  friend struct internal::MessageAccess;
  ErrorResponse();
};

// Appends arguments to a message. Containers are written through a second
// writer: OpenArray(signature, &sub) ... CloseContainer(&sub). The parent
// must not be written while a sub-writer is open.
class MessageWriter {
 public:
  explicit MessageWriter(Message* message);
  MessageWriter(const MessageWriter&) = delete;
  MessageWriter& operator=(const MessageWriter&) = delete;
  ~MessageWriter();

  void AppendByte(uint8_t value);
  void AppendBool(bool value);
  void AppendInt16(int16_t value);
  void AppendUint16(uint16_t value);
  void AppendInt32(int32_t value);
  void AppendUint32(uint32_t value);
  void AppendInt64(int64_t value);
  void AppendUint64(uint64_t value);
  void AppendDouble(double value);
  void AppendString(const std::string& value);
  void AppendObjectPath(const ObjectPath& value);
  // The descriptor is duplicated; the caller keeps its own.
  void AppendFileDescriptor(int fd);

  void AppendArrayOfBytes(const uint8_t* values, size_t length);
  void AppendArrayOfStrings(const std::vector<std::string>& values);
  void AppendArrayOfObjectPaths(const std::vector<ObjectPath>& values);

  // |signature| is the element type, e.g. "s" or "{sv}".
  void OpenArray(const std::string& signature, MessageWriter* writer);
  // |signature| is the type of the single value inside.
  void OpenVariant(const std::string& signature, MessageWriter* writer);
  void OpenStruct(MessageWriter* writer);
  void OpenDictEntry(MessageWriter* writer);
  void CloseContainer(MessageWriter* writer);

 private:
  internal::MessageValue* Append(char type);
  void Open(char type, const std::string& contents, MessageWriter* writer);

  std::vector<internal::MessageValue>* values_ = nullptr;
  bool container_open_ = false;
};

// Reads arguments in order. Each Pop* returns false, without moving on,
// when the next argument is missing or of another type.
class MessageReader {
 public:
  explicit MessageReader(Message* message);
  MessageReader(const MessageReader&) = delete;
  MessageReader& operator=(const MessageReader&) = delete;
  ~MessageReader();

  bool HasMoreData() const;
  Message::DataType GetDataType() const;
  // Full signature of the next argument, empty at the end.
  std::string GetDataSignature() const;

  bool PopByte(uint8_t* value);
  bool PopBool(bool* value);
  bool PopInt16(int16_t* value);
  bool PopUint16(uint16_t* value);
  bool PopInt32(int32_t* value);
  bool PopUint32(uint32_t* value);
  bool PopInt64(int64_t* value);
  bool PopUint64(uint64_t* value);
  bool PopDouble(double* value);
  bool PopString(std::string* value);
  bool PopObjectPath(ObjectPath* value);
  // Gives the caller its own duplicate of the descriptor.
  bool PopFileDescriptor(base::ScopedFD* value);

  // |values| points into the message and stays valid while it lives.
  bool PopArrayOfBytes(const uint8_t** values, size_t* length);
  bool PopArrayOfStrings(std::vector<std::string>* values);
  bool PopArrayOfObjectPaths(std::vector<ObjectPath>* values);

  bool PopArray(MessageReader* sub_reader);
  bool PopVariant(MessageReader* sub_reader);
  bool PopStruct(MessageReader* sub_reader);
  bool PopDictEntry(MessageReader* sub_reader);

 private:
  const internal::MessageValue* Peek(char type) const;
  bool PopContainer(char type, MessageReader* sub_reader);

  const std::vector<internal::MessageValue>* values_ = nullptr;
  // Set when reading the elements of a packed byte array.
  const std::string* bytes_ = nullptr;
  size_t index_ = 0;
};

}  // namespace dbus

#endif  // DBUS_MESSAGE_H_
