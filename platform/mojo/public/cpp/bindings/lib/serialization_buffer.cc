/*
 * Builds message bytes by appending zero-filled blocks whose sizes are rounded up to 8 and
 * returning their offsets. The struct and array helpers write an 8-byte header into their block:
 * the total size, then the version or the element count. Strings become byte arrays. Callers keep
 * offsets rather than pointers because growing the vector may move its storage.
 */
#include "mojo/public/cpp/bindings/lib/serialization_buffer.h"

#include <algorithm>
#include <cstring>

namespace mojo::internal {

namespace {
// Enough for a header and small params at once, so that most messages are
// built in a single allocation.
constexpr size_t kInitialCapacity = 128;
}  // namespace

size_t Buffer::Allocate(size_t num_bytes) {
  size_t offset = data_.size();
  // Rounds up to a multiple of 8; for example, 13 bytes take 16, which keeps every block
  // 8-aligned.
  size_t size = offset + ((num_bytes + 7) & ~size_t{7});
  // The first allocation reserves at least 128 bytes, so small messages do not reallocate as they
  // grow.
  if (data_.capacity() == 0)
    data_.reserve(std::max(size, kInitialCapacity));
  data_.resize(size, 0);
  return offset;
}

size_t Buffer::AllocateStruct(uint32_t num_bytes, uint32_t version) {
  size_t offset = Allocate(num_bytes);
  Write<uint32_t>(offset, num_bytes);
  Write<uint32_t>(offset + 4, version);
  return offset;
}

size_t Buffer::AllocateArray(uint32_t storage_bytes, uint32_t num_elements) {
  size_t offset = Allocate(8 + size_t{storage_bytes});
  Write<uint32_t>(offset, 8 + storage_bytes);
  Write<uint32_t>(offset + 4, num_elements);
  return offset;
}

void Buffer::SetBit(size_t offset, int bit, bool value) {
  if (value)
    data_[offset] |= static_cast<uint8_t>(1u << bit);
  else
    data_[offset] &= static_cast<uint8_t>(~(1u << bit));
}

void Buffer::WritePointer(size_t field, size_t target) {
  // The offset is measured from the field itself: a field at 8 pointing to 24 stores 16. A target
  // of 0 stores 0, the null pointer.
  Write<uint64_t>(field, target ? uint64_t{target - field} : 0);
}

size_t Buffer::SerializeString(std::string_view s) {
  size_t offset = AllocateArray(static_cast<uint32_t>(s.size()),
                                static_cast<uint32_t>(s.size()));
  if (!s.empty())
    std::memcpy(data_.data() + offset + 8, s.data(), s.size());
  return offset;
}

}  // namespace mojo::internal
