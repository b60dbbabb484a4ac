/*
 * Wraps a file descriptor as a dispatcher. Closing resets the descriptor, and TakeFd moves it out,
 * leaving an invalid one, so a later CloseLocked has nothing to close.
 */
#ifndef MOJO_CORE_PLATFORM_HANDLE_DISPATCHER_H_
#define MOJO_CORE_PLATFORM_HANDLE_DISPATCHER_H_

#include <utility>

#include "base/files/scoped_file.h"
#include "mojo/core/dispatcher.h"

namespace mojo::core {

// A file descriptor wrapped as a Mojo handle.
class PlatformHandleDispatcher : public Dispatcher {
 public:
  explicit PlatformHandleDispatcher(base::ScopedFD fd) : fd_(std::move(fd)) {}

  Type type() const override { return Type::kPlatformHandle; }
  void CloseLocked() override { fd_.reset(); }

  base::ScopedFD TakeFd() { return std::move(fd_); }

 private:
  base::ScopedFD fd_;
};

}  // namespace mojo::core

#endif  // MOJO_CORE_PLATFORM_HANDLE_DISPATCHER_H_
