#ifndef MOJO_PUBLIC_CPP_BINDINGS_MESSAGE_H_
#define MOJO_PUBLIC_CPP_BINDINGS_MESSAGE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "mojo/public/cpp/bindings/lib/message_header.h"
#include "mojo/public/cpp/bindings/lib/wire_io.h"
#include "mojo/public/cpp/system/handle.h"

namespace mojo {

namespace internal {
class AssociatedEndpoint;
}

// One serialised message: header and payload bytes plus attached handles.
class Message {
 public:
  Message() = default;
  Message(std::vector<uint8_t> data, std::vector<ScopedHandle> handles);
  Message(Message&&);
  Message& operator=(Message&&);
  ~Message();

  bool IsNull() const { return data_.empty(); }

  const uint8_t* data() const { return data_.data(); }
  uint8_t* mutable_data() { return data_.data(); }
  size_t data_num_bytes() const { return data_.size(); }

  uint32_t header_num_bytes() const { return Field<uint32_t>(0); }
  uint32_t header_version() const { return Field<uint32_t>(4); }
  uint32_t interface_id() const {
    return Field<uint32_t>(internal::kHeaderInterfaceIdOffset);
  }
  uint32_t name() const { return Field<uint32_t>(internal::kHeaderNameOffset); }
  uint32_t flags() const {
    return Field<uint32_t>(internal::kHeaderFlagsOffset);
  }
  bool has_flag(uint32_t flag) const { return flags() & flag; }
  uint64_t request_id() const {
    return header_version() >= 1
               ? Field<uint64_t>(internal::kHeaderRequestIdOffset)
               : 0;
  }
  // Needs a header of version 1 or later.
  void set_request_id(uint64_t id);
  void set_interface_id(uint32_t id);

  // The params struct. Only meaningful once the header has been validated.
  const uint8_t* payload() const;
  size_t payload_num_bytes() const;

  std::vector<ScopedHandle>* mutable_handles() { return &handles_; }
  const std::vector<ScopedHandle>& handles() const { return handles_; }

  std::vector<uint8_t> TakeData() { return std::move(data_); }

  // Header version 2 and later: the payload interface id array, or null.
  uint8_t* interface_ids_array();
  // The associated ends this message carries (being sent), or those its
  // header announces (received), by index.
  std::vector<std::shared_ptr<internal::AssociatedEndpoint>>&
  associated_endpoints() {
    return associated_endpoints_;
  }

 private:
  template <typename T>
  T Field(size_t offset) const {
    return data_.size() >= offset + sizeof(T)
               ? internal::ReadWire<T>(data_.data() + offset)
               : T{};
  }

  std::vector<uint8_t> data_;
  std::vector<ScopedHandle> handles_;
  std::vector<std::shared_ptr<internal::AssociatedEndpoint>>
      associated_endpoints_;
};

class MessageReceiver {
 public:
  virtual ~MessageReceiver() = default;
  // False when the message is unacceptable (the pipe then closes).
  virtual bool Accept(Message* message) = 0;
};

class MessageReceiverWithResponder : public MessageReceiver {
 public:
  // Sends |message| and routes its response to |responder|.
  virtual bool AcceptWithResponder(
      Message* message,
      std::unique_ptr<MessageReceiver> responder) = 0;
};

// Sends a response back through the pipe its request came from.
class MessageReceiverWithStatus : public MessageReceiver {
 public:
  virtual bool IsConnected() = 0;
};

class MessageReceiverWithResponderStatus : public MessageReceiver {
 public:
  virtual bool AcceptWithResponder(
      Message* message,
      std::unique_ptr<MessageReceiverWithStatus> responder) = 0;
};

}  // namespace mojo

#endif  // MOJO_PUBLIC_CPP_BINDINGS_MESSAGE_H_
