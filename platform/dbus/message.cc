/*
 * Builds and reads D-Bus message bodies and converts messages to and from sd-bus messages. A body
 * is a vector of MessageValue trees. MessageWriter appends values and puts a container's contents
 * into that value's children through a second writer. MessageReader walks the values by index and
 * descends into containers through sub-readers. MessageAccess copies the header fields and body
 * into a new sd_bus_message for sending, or fills a Message from a received one while keeping a
 * reference to it.
 */
#include "dbus/message.h"

#include <fcntl.h>
#include <systemd/sd-bus.h>

#include "base/logging.h"
#include "dbus/message_access.h"

namespace dbus {

using internal::MessageValue;

Message::Message(MessageType type) : type_(type) {}

// Releases the reference Fill took on a received message; raw_ is null for messages built locally.
Message::~Message() {
  sd_bus_message_unref(raw_);
}

// Concatenates the signature of each top-level value. For example, a string, an int32 and a
// descriptor give "sih".
std::string Message::GetSignature() const {
  std::string signature;
  for (const MessageValue& value : body_)
    signature += internal::SignatureOf(value);
  return signature;
}

MethodCall::MethodCall(const std::string& interface_name,
                       const std::string& method_name)
    : Message(MESSAGE_METHOD_CALL) {
  SetInterface(interface_name);
  SetMember(method_name);
}

MethodCall::MethodCall() : Message(MESSAGE_METHOD_CALL) {}

Signal::Signal(const std::string& interface_name,
               const std::string& signal_name)
    : Message(MESSAGE_SIGNAL) {
  SetInterface(interface_name);
  SetMember(signal_name);
}

Signal::Signal() : Message(MESSAGE_SIGNAL) {}

Response::Response(MessageType type) : Message(type) {}

// Copying the call's serial into the reply serial and its sender into the destination addresses
// the reply to the call it answers.
std::unique_ptr<Response> Response::FromMethodCall(MethodCall* method_call) {
  std::unique_ptr<Response> response = CreateEmpty();
  response->SetReplySerial(method_call->GetSerial());
  response->SetDestination(method_call->GetSender());
  return response;
}

std::unique_ptr<Response> Response::CreateEmpty() {
  return std::unique_ptr<Response>(new Response(MESSAGE_METHOD_RETURN));
}

ErrorResponse::ErrorResponse() : Response(MESSAGE_ERROR) {}

// The text is stored as the body's first string argument, which is where GetErrorMessage reads it
// back.
std::unique_ptr<ErrorResponse> ErrorResponse::FromMethodCall(
    MethodCall* method_call,
    const std::string& error_name,
    const std::string& error_message) {
  std::unique_ptr<ErrorResponse> response(new ErrorResponse());
  response->SetReplySerial(method_call->GetSerial());
  response->SetDestination(method_call->GetSender());
  response->SetErrorName(error_name);
  MessageWriter writer(response.get());
  writer.AppendString(error_message);
  return response;
}

std::string ErrorResponse::GetErrorMessage() const {
  // Reads only the first argument and returns empty text if that argument is not a string.
  // const_cast is used because MessageReader takes a non-const Message, but it only reads.
  MessageReader reader(const_cast<ErrorResponse*>(this));
  std::string message;
  reader.PopString(&message);
  return message;
}

// MessageWriter

MessageWriter::MessageWriter(Message* message)
    : values_(message ? &message->body_ : nullptr) {}

MessageWriter::~MessageWriter() = default;

// Every append requires an attached writer with no open sub-container. This lock matters because
// an open sub-writer points into the children of this vector's last element, and another
// emplace_back could reallocate the vector and leave that pointer dangling.
MessageValue* MessageWriter::Append(char type) {
  CHECK(values_) << "MessageWriter used without a message";
  CHECK(!container_open_) << "MessageWriter used while a container is open";
  values_->emplace_back(type);
  return &values_->back();
}

void MessageWriter::AppendByte(uint8_t value) {
  Append('y')->integer = value;
}

void MessageWriter::AppendBool(bool value) {
  Append('b')->integer = value ? 1 : 0;
}

void MessageWriter::AppendInt16(int16_t value) {
  // Signed values are sign-extended to 64 bits before being stored unsigned. For example, -1 is
  // stored as 0xFFFFFFFFFFFFFFFF, and PopInt16's cast turns it back into -1.
  Append('n')->integer = static_cast<uint64_t>(static_cast<int64_t>(value));
}

void MessageWriter::AppendUint16(uint16_t value) {
  Append('q')->integer = value;
}

void MessageWriter::AppendInt32(int32_t value) {
  Append('i')->integer = static_cast<uint64_t>(static_cast<int64_t>(value));
}

void MessageWriter::AppendUint32(uint32_t value) {
  Append('u')->integer = value;
}

void MessageWriter::AppendInt64(int64_t value) {
  Append('x')->integer = static_cast<uint64_t>(value);
}

void MessageWriter::AppendUint64(uint64_t value) {
  Append('t')->integer = value;
}

void MessageWriter::AppendDouble(double value) {
  Append('d')->floating = value;
}

void MessageWriter::AppendString(const std::string& value) {
  Append('s')->text = value;
}

void MessageWriter::AppendObjectPath(const ObjectPath& value) {
  Append('o')->text = value.value();
}

void MessageWriter::AppendFileDescriptor(int fd) {
  MessageValue* value = Append('h');
  // Duplicates to the lowest free number of at least 3 with close-on-exec, so the copy never takes
  // stdin, stdout or stderr. The message owns the copy.
  int copy = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  // An invalid descriptor makes the message fail when it is sent.
  if (copy < 0)
    PLOG(ERROR) << "Cannot duplicate descriptor " << fd << " for a message";
  value->fd.reset(copy);
}

// The bytes are packed into text as one string instead of one child value per byte. With length 0,
// values is never read and text stays empty.
void MessageWriter::AppendArrayOfBytes(const uint8_t* values, size_t length) {
  MessageValue* value = Append('a');
  value->contents = "y";
  value->packed_bytes = true;
  if (length)
    value->text.assign(reinterpret_cast<const char*>(values), length);
}

void MessageWriter::AppendArrayOfStrings(
    const std::vector<std::string>& values) {
  // Starts unattached; OpenArray points it at the new array's children, and CloseContainer
  // detaches it again.
  MessageWriter array(nullptr);
  OpenArray("s", &array);
  for (const std::string& value : values)
    array.AppendString(value);
  CloseContainer(&array);
}

void MessageWriter::AppendArrayOfObjectPaths(
    const std::vector<ObjectPath>& values) {
  MessageWriter array(nullptr);
  OpenArray("o", &array);
  for (const ObjectPath& value : values)
    array.AppendObjectPath(value);
  CloseContainer(&array);
}

// Appends the container value, points the sub-writer at its children and locks this writer until
// CloseContainer.
void MessageWriter::Open(char type,
                         const std::string& contents,
                         MessageWriter* writer) {
  MessageValue* value = Append(type);
  value->contents = contents;
  writer->values_ = &value->children;
  writer->container_open_ = false;
  container_open_ = true;
}

void MessageWriter::OpenArray(const std::string& signature,
                              MessageWriter* writer) {
  Open('a', signature, writer);
}

void MessageWriter::OpenVariant(const std::string& signature,
                                MessageWriter* writer) {
  Open('v', signature, writer);
}

void MessageWriter::OpenStruct(MessageWriter* writer) {
  Open('r', std::string(), writer);
}

void MessageWriter::OpenDictEntry(MessageWriter* writer) {
  Open('e', std::string(), writer);
}

void MessageWriter::CloseContainer(MessageWriter* writer) {
  // Only checks that some container is open, not that |writer| is the one that opened it. After
  // closing, the detached sub-writer fails its CHECK if it is used again.
  CHECK(container_open_);
  container_open_ = false;
  writer->values_ = nullptr;
}

// MessageReader

MessageReader::MessageReader(Message* message)
    : values_(message ? &message->body_ : nullptr) {}

MessageReader::~MessageReader() = default;

// A reader over a packed byte array counts bytes; any other reader counts values, and a reader
// without a message has no data.
bool MessageReader::HasMoreData() const {
  if (bytes_)
    return index_ < bytes_->size();
  return values_ && index_ < values_->size();
}

Message::DataType MessageReader::GetDataType() const {
  if (!HasMoreData())
    return Message::INVALID_DATA;
  if (bytes_)
    return Message::BYTE;
  // The enum values are the type codes, so the stored code casts directly. For example, 'a'
  // becomes ARRAY.
  return static_cast<Message::DataType>((*values_)[index_].type);
}

std::string MessageReader::GetDataSignature() const {
  if (!HasMoreData())
    return std::string();
  if (bytes_)
    return "y";
  return internal::SignatureOf((*values_)[index_]);
}

// Does not advance. Returns null in packed-byte mode, so PopByte is the only method that reads a
// packed array's elements.
const MessageValue* MessageReader::Peek(char type) const {
  if (bytes_ || !values_ || index_ >= values_->size())
    return nullptr;
  const MessageValue& value = (*values_)[index_];
  return value.type == type ? &value : nullptr;
}

bool MessageReader::PopByte(uint8_t* value) {
  if (bytes_) {
    if (index_ >= bytes_->size())
      return false;
    *value = static_cast<uint8_t>((*bytes_)[index_++]);
    return true;
  }
  const MessageValue* next = Peek('y');
  if (!next)
    return false;
  *value = static_cast<uint8_t>(next->integer);
  ++index_;
  return true;
}

bool MessageReader::PopBool(bool* value) {
  const MessageValue* next = Peek('b');
  if (!next)
    return false;
  *value = next->integer != 0;
  ++index_;
  return true;
}

// Each generated Pop casts the stored 64-bit value down to its own width, which undoes the sign
// extension done when the value was appended.
#define ZIVERA_DBUS_POP_INTEGER(Name, type, code) \
  bool MessageReader::Pop##Name(type* value) {    \
    const MessageValue* next = Peek(code);        \
    if (!next)                                    \
      return false;                               \
    *value = static_cast<type>(next->integer);    \
    ++index_;                                     \
    return true;                                  \
  }

ZIVERA_DBUS_POP_INTEGER(Int16, int16_t, 'n')
ZIVERA_DBUS_POP_INTEGER(Uint16, uint16_t, 'q')
ZIVERA_DBUS_POP_INTEGER(Int32, int32_t, 'i')
ZIVERA_DBUS_POP_INTEGER(Uint32, uint32_t, 'u')
ZIVERA_DBUS_POP_INTEGER(Int64, int64_t, 'x')
ZIVERA_DBUS_POP_INTEGER(Uint64, uint64_t, 't')

#undef ZIVERA_DBUS_POP_INTEGER

bool MessageReader::PopDouble(double* value) {
  const MessageValue* next = Peek('d');
  if (!next)
    return false;
  *value = next->floating;
  ++index_;
  return true;
}

bool MessageReader::PopString(std::string* value) {
  const MessageValue* next = Peek('s');
  if (!next)
    return false;
  *value = next->text;
  ++index_;
  return true;
}

bool MessageReader::PopObjectPath(ObjectPath* value) {
  const MessageValue* next = Peek('o');
  if (!next)
    return false;
  *value = ObjectPath(next->text);
  ++index_;
  return true;
}

bool MessageReader::PopFileDescriptor(base::ScopedFD* value) {
  const MessageValue* next = Peek('h');
  // Fails on a descriptor that was invalid when appended. On success, the caller gets a fresh
  // duplicate and the message keeps its own, so both close independently.
  if (!next || !next->fd.is_valid())
    return false;
  int copy = fcntl(next->fd.get(), F_DUPFD_CLOEXEC, 3);
  if (copy < 0)
    return false;
  value->reset(copy);
  ++index_;
  return true;
}

bool MessageReader::PopArrayOfBytes(const uint8_t** values, size_t* length) {
  // The returned pointer refers to the value's text, so it is valid only while the message lives
  // and is not modified.
  const MessageValue* next = Peek('a');
  if (!next || next->contents != "y")
    return false;
  if (next->packed_bytes) {
    *values = reinterpret_cast<const uint8_t*>(next->text.data());
    *length = next->text.size();
  } else {
    // Built element by element with OpenArray("y"); not contiguous.
    return false;
  }
  ++index_;
  return true;
}

bool MessageReader::PopArrayOfStrings(std::vector<std::string>* values) {
  const MessageValue* next = Peek('a');
  if (!next || next->contents != "s")
    return false;
  // Clears the output only once the type matches; a failed call leaves |values| untouched.
  values->clear();
  for (const MessageValue& element : next->children)
    values->push_back(element.text);
  ++index_;
  return true;
}

bool MessageReader::PopArrayOfObjectPaths(std::vector<ObjectPath>* values) {
  const MessageValue* next = Peek('a');
  if (!next || next->contents != "o")
    return false;
  values->clear();
  for (const MessageValue& element : next->children)
    values->push_back(ObjectPath(element.text));
  ++index_;
  return true;
}

// The sub-reader points into this message's children and is valid only while the message lives.
// For a packed byte array it also gets bytes_, so its PopByte reads the packed bytes. Resetting
// index_ lets one sub-reader be reused for several containers.
bool MessageReader::PopContainer(char type, MessageReader* sub_reader) {
  const MessageValue* next = Peek(type);
  if (!next)
    return false;
  sub_reader->values_ = &next->children;
  sub_reader->bytes_ = next->packed_bytes ? &next->text : nullptr;
  sub_reader->index_ = 0;
  ++index_;
  return true;
}

bool MessageReader::PopArray(MessageReader* sub_reader) {
  return PopContainer('a', sub_reader);
}

bool MessageReader::PopVariant(MessageReader* sub_reader) {
  return PopContainer('v', sub_reader);
}

bool MessageReader::PopStruct(MessageReader* sub_reader) {
  return PopContainer('r', sub_reader);
}

bool MessageReader::PopDictEntry(MessageReader* sub_reader) {
  return PopContainer('e', sub_reader);
}

// MessageAccess

namespace internal {

int MessageAccess::AppendBody(const Message& message, sd_bus_message* raw) {
  // Writes only the body, so the header fields come from whatever created |raw|, such as the
  // method return built in exported_object.cc.
  return AppendValues(raw, message.body_);
}

// Only method calls and signals are built; any other type keeps r at -EINVAL. On failure the
// partly built message is released and *raw is not touched. On success the caller owns the one
// reference in *raw.
int MessageAccess::ToRaw(const Message& message,
                         sd_bus* bus,
                         sd_bus_message** raw) {
  sd_bus_message* built = nullptr;
  int r = -EINVAL;
  const char* interface =
      message.interface_.empty() ? nullptr : message.interface_.c_str();
  if (message.type_ == Message::MESSAGE_METHOD_CALL) {
    r = sd_bus_message_new_method_call(
        bus, &built,
        message.destination_.empty() ? nullptr : message.destination_.c_str(),
        message.path_.value().c_str(), interface, message.member_.c_str());
  } else if (message.type_ == Message::MESSAGE_SIGNAL) {
    r = sd_bus_message_new_signal(bus, &built, message.path_.value().c_str(),
                                  interface, message.member_.c_str());
    if (r >= 0 && !message.destination_.empty())
      r = sd_bus_message_set_destination(built, message.destination_.c_str());
  }
  if (r >= 0)
    r = AppendBody(message, built);
  if (r < 0) {
    sd_bus_message_unref(built);
    return r;
  }
  *raw = built;
  return 0;
}

// Headers missing from |raw| become empty strings, and the 64-bit cookies are cut to 32 bits. The
// reference is taken before the body is read, so on failure the destructor still releases it.
// Rewinding with complete set to 1 restarts reading at the first body argument.
bool MessageAccess::Fill(sd_bus_message* raw, Message* message) {
  auto text = [](const char* value) {
    return value ? std::string(value) : std::string();
  };
  message->destination_ = text(sd_bus_message_get_destination(raw));
  message->path_ = ObjectPath(text(sd_bus_message_get_path(raw)));
  message->interface_ = text(sd_bus_message_get_interface(raw));
  message->member_ = text(sd_bus_message_get_member(raw));
  message->sender_ = text(sd_bus_message_get_sender(raw));
  if (const sd_bus_error* error = sd_bus_message_get_error(raw))
    message->error_name_ = text(error->name);
  uint64_t cookie = 0;
  if (sd_bus_message_get_cookie(raw, &cookie) >= 0)
    message->serial_ = static_cast<uint32_t>(cookie);
  if (sd_bus_message_get_reply_cookie(raw, &cookie) >= 0)
    message->reply_serial_ = static_cast<uint32_t>(cookie);
  message->raw_ = sd_bus_message_ref(raw);
  if (sd_bus_message_rewind(raw, 1) < 0)
    return false;
  return ReadValues(raw, &message->body_) >= 0;
}

std::unique_ptr<MethodCall> MessageAccess::MethodCallFromRaw(
    sd_bus_message* raw) {
  std::unique_ptr<MethodCall> call(new MethodCall());
  if (!Fill(raw, call.get()))
    return nullptr;
  return call;
}

std::unique_ptr<Signal> MessageAccess::SignalFromRaw(sd_bus_message* raw) {
  std::unique_ptr<Signal> signal(new Signal());
  if (!Fill(raw, signal.get()))
    return nullptr;
  return signal;
}

std::unique_ptr<Response> MessageAccess::ResponseFromRaw(sd_bus_message* raw) {
  std::unique_ptr<Response> response;
  // An error reply becomes an ErrorResponse, so GetMessageType reports MESSAGE_ERROR and Fill
  // records the error name.
  if (sd_bus_message_is_method_error(raw, nullptr) > 0)
    response.reset(new ErrorResponse());
  else
    response.reset(new Response(Message::MESSAGE_METHOD_RETURN));
  if (!Fill(raw, response.get()))
    return nullptr;
  return response;
}

}  // namespace internal
}  // namespace dbus
