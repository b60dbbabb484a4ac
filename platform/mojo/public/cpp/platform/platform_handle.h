/*
 * Owns one file descriptor through base::ScopedFD, which closes it when the handle is destroyed or
 * reset. Ownership leaves only by move, TakeFD() or ReleaseFD(), and ReleaseFD() hands back a bare
 * descriptor that the caller must then close.
 */
#ifndef MOJO_PUBLIC_CPP_PLATFORM_PLATFORM_HANDLE_H_
#define MOJO_PUBLIC_CPP_PLATFORM_PLATFORM_HANDLE_H_

#include <utility>

#include "base/files/scoped_file.h"

namespace mojo {

// An owned operating-system handle (a file descriptor here).
class PlatformHandle {
 public:
  PlatformHandle() = default;
  explicit PlatformHandle(base::ScopedFD fd) : fd_(std::move(fd)) {}
  PlatformHandle(PlatformHandle&&) = default;
  PlatformHandle& operator=(PlatformHandle&&) = default;

  bool is_valid() const { return fd_.is_valid(); }
  // Same test as is_valid(), since every valid handle here holds a descriptor.
  bool is_fd() const { return fd_.is_valid(); }
  int GetFD() const { return fd_.get(); }
  base::ScopedFD TakeFD() { return std::move(fd_); }
  // Gives up ownership without closing. WrapPlatformHandle calls this only after the wrap has
  // succeeded.
  int ReleaseFD() { return fd_.release(); }
  void reset() { fd_.reset(); }

 private:
  base::ScopedFD fd_;
};

}  // namespace mojo

#endif  // MOJO_PUBLIC_CPP_PLATFORM_PLATFORM_HANDLE_H_
