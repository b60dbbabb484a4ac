#ifndef MOJO_PUBLIC_CPP_SYSTEM_BUFFER_H_
#define MOJO_PUBLIC_CPP_SYSTEM_BUFFER_H_

#include <cstddef>
#include <cstdint>
#include <memory>

#include "mojo/public/cpp/system/handle.h"

namespace mojo {

class SharedBufferHandle;
using ScopedSharedBufferHandle = ScopedHandleBase<SharedBufferHandle>;

// A mapping of a shared buffer; unmapped on destruction.
class SharedBufferMapping {
 public:
  SharedBufferMapping(void* data, size_t size) : data_(data), size_(size) {}
  ~SharedBufferMapping();
  SharedBufferMapping(const SharedBufferMapping&) = delete;
  SharedBufferMapping& operator=(const SharedBufferMapping&) = delete;

  void* get() const { return data_; }
  size_t size() const { return size_; }

 private:
  void* data_;
  size_t size_;
};
using ScopedSharedBufferMapping = std::unique_ptr<SharedBufferMapping>;

// A region of memory that can be mapped in several processes.
class SharedBufferHandle : public Handle {
 public:
  enum class AccessMode { READ_WRITE, READ_ONLY };

  SharedBufferHandle() = default;
  explicit SharedBufferHandle(MojoHandle value) : Handle(value) {}

  // A zero-filled buffer of |num_bytes|; invalid on failure.
  static ScopedSharedBufferHandle Create(uint64_t num_bytes);

  // Another handle to the same memory. READ_ONLY handles refuse writable
  // mappings, also in the process that receives them.
  ScopedSharedBufferHandle Clone(
      AccessMode access_mode = AccessMode::READ_WRITE) const;

  ScopedSharedBufferMapping Map(uint64_t size) const;
  ScopedSharedBufferMapping MapAtOffset(uint64_t size, uint64_t offset) const;

  uint64_t GetSize() const;
  bool IsReadOnly() const;
};

}  // namespace mojo

#endif  // MOJO_PUBLIC_CPP_SYSTEM_BUFFER_H_
