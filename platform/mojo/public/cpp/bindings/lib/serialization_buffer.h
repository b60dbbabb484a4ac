#ifndef MOJO_PUBLIC_CPP_BINDINGS_LIB_SERIALIZATION_BUFFER_H_
#define MOJO_PUBLIC_CPP_BINDINGS_LIB_SERIALIZATION_BUFFER_H_

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "mojo/public/cpp/bindings/lib/wire_io.h"

namespace mojo::internal {

// Growable message bytes. Objects are addressed by offset (the storage moves
// as it grows); each allocation starts 8-aligned and is zero-filled.
class Buffer {
 public:
  Buffer() = default;

  // Returns the offset of |num_bytes| fresh bytes, rounded up to 8.
  size_t Allocate(size_t num_bytes);

  // Allocates a struct of |num_bytes| and writes its header.
  size_t AllocateStruct(uint32_t num_bytes, uint32_t version);
  // Allocates an array header plus |storage_bytes| of elements.
  size_t AllocateArray(uint32_t storage_bytes, uint32_t num_elements);

  template <typename T>
  void Write(size_t offset, T value) {
    WriteWire<T>(data_.data() + offset, value);
  }
  template <typename T>
  T Read(size_t offset) const {
    return ReadWire<T>(data_.data() + offset);
  }
  void SetBit(size_t offset, int bit, bool value);
  // Stores at |field| the relative pointer to |target| (0 when |target| is 0).
  void WritePointer(size_t field, size_t target);

  size_t SerializeString(std::string_view s);

  size_t size() const { return data_.size(); }
  uint8_t* data() { return data_.data(); }
  std::vector<uint8_t> Take() { return std::move(data_); }

 private:
  std::vector<uint8_t> data_;
};

}  // namespace mojo::internal

#endif  // MOJO_PUBLIC_CPP_BINDINGS_LIB_SERIALIZATION_BUFFER_H_
