/*
 * Defines Handle, an unowned handle value; ScopedHandleBase, which closes its handle on
 * destruction or reset; and a typed MessagePipeHandle. Ownership moves between scoped owners only
 * through release(), which returns the handle and leaves the owner invalid. As a result, moving
 * never closes a handle that is still in use.
 */
#ifndef MOJO_PUBLIC_CPP_SYSTEM_HANDLE_H_
#define MOJO_PUBLIC_CPP_SYSTEM_HANDLE_H_

#include <utility>

#include "mojo/public/c/system/functions.h"
#include "mojo/public/c/system/types.h"

namespace mojo {

// An unowned Mojo handle value.
class Handle {
 public:
  Handle() = default;
  explicit Handle(MojoHandle value) : value_(value) {}

  bool is_valid() const { return value_ != MOJO_HANDLE_INVALID; }
  MojoHandle value() const { return value_; }
  void set_value(MojoHandle value) { value_ = value; }
  // Closing an invalid handle does nothing. The value is reset, so a second Close() is a no-op.
  void Close() {
    if (is_valid())
      MojoClose(value_);
    value_ = MOJO_HANDLE_INVALID;
  }
  MojoHandleSignals QuerySignals() const {
    MojoHandleSignals satisfied = 0;
    // The result code is ignored, and satisfiable signals are not requested.
    MojoQueryHandleSignalsState(value_, &satisfied, nullptr);
    return satisfied;
  }

 private:
  MojoHandle value_ = MOJO_HANDLE_INVALID;
};

// Owns a handle of type |HandleType| and closes it on destruction.
template <typename HandleType>
class ScopedHandleBase {
 public:
  ScopedHandleBase() = default;
  explicit ScopedHandleBase(HandleType handle) : handle_(handle) {}
  // Closes whatever is still held; after release() that is the invalid default, so nothing is
  // closed.
  ~ScopedHandleBase() { handle_.Close(); }

  ScopedHandleBase(ScopedHandleBase&& other) noexcept
      : handle_(other.release()) {}
  // A self-move is skipped; otherwise the held handle is closed before other's is taken.
  ScopedHandleBase& operator=(ScopedHandleBase&& other) noexcept {
    if (this != &other)
      reset(other.release());
    return *this;
  }
  ScopedHandleBase(const ScopedHandleBase&) = delete;
  ScopedHandleBase& operator=(const ScopedHandleBase&) = delete;

  const HandleType& get() const { return handle_; }
  const HandleType* operator->() const { return &handle_; }
  bool is_valid() const { return handle_.is_valid(); }

  // Returns the handle without closing it. The caller now owns it, and this owner becomes invalid.
  HandleType release() {
    HandleType handle = handle_;
    handle_ = HandleType();
    return handle;
  }
  // Closes the held handle before storing |handle|; calling with no argument just closes it.
  void reset(HandleType handle = HandleType()) {
    handle_.Close();
    handle_ = handle;
  }

 private:
  HandleType handle_;
};

using ScopedHandle = ScopedHandleBase<Handle>;

class MessagePipeHandle : public Handle {
 public:
  MessagePipeHandle() = default;
  explicit MessagePipeHandle(MojoHandle value) : Handle(value) {}
};
using ScopedMessagePipeHandle = ScopedHandleBase<MessagePipeHandle>;

}  // namespace mojo

#endif  // MOJO_PUBLIC_CPP_SYSTEM_HANDLE_H_
