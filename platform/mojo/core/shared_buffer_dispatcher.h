#ifndef MOJO_CORE_SHARED_BUFFER_DISPATCHER_H_
#define MOJO_CORE_SHARED_BUFFER_DISPATCHER_H_

#include <cstdint>
#include <memory>
#include <utility>

#include "base/files/scoped_file.h"
#include "mojo/core/dispatcher.h"

namespace mojo::core {

// A memfd-backed region. A read-only region holds a descriptor opened
// read-only, so the kernel refuses writable mappings of it.
class SharedBufferDispatcher : public Dispatcher {
 public:
  SharedBufferDispatcher(base::ScopedFD fd, uint64_t size, bool read_only)
      : fd_(std::move(fd)), size_(size), read_only_(read_only) {}

  // A fresh zero-filled region; null on failure.
  static std::shared_ptr<SharedBufferDispatcher> Create(uint64_t size);
  // Wraps a received descriptor after checking it covers |size| bytes.
  static std::shared_ptr<SharedBufferDispatcher> FromReceived(base::ScopedFD fd,
                                                              uint64_t size,
                                                              bool read_only);

  Type type() const override { return Type::kSharedBuffer; }
  void CloseLocked() override { fd_.reset(); }

  // A second handle to the same memory; |read_only| narrows access.
  std::shared_ptr<SharedBufferDispatcher> DuplicateLocked(bool read_only) const;

  int fd() const { return fd_.get(); }
  base::ScopedFD TakeFd() { return std::move(fd_); }
  uint64_t size() const { return size_; }
  bool read_only() const { return read_only_; }

 private:
  base::ScopedFD fd_;
  uint64_t size_;
  bool read_only_;
};

}  // namespace mojo::core

#endif  // MOJO_CORE_SHARED_BUFFER_DISPATCHER_H_
