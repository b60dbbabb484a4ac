// A byte buffer made of host-allocated chunks. Appending never moves what is
// already stored, so large buffers (PNG data) grow without a second copy, and
// whole chains are spliced into one another without copying. A failed
// allocation marks the chain failed; builders append freely and the owner
// checks ok() once.
#ifndef LABELDRV_BYTE_CHAIN_H_
#define LABELDRV_BYTE_CHAIN_H_

#include <stddef.h>
#include <stdint.h>

#include <string_view>

namespace labeldrv {

class ByteChain {
 public:
  static constexpr size_t kDefaultChunkSize = 1024;

  explicit ByteChain(size_t chunk_size = kDefaultChunkSize);
  ByteChain(ByteChain&& other) noexcept;
  ByteChain& operator=(ByteChain&& other) noexcept;
  ByteChain(const ByteChain&) = delete;
  ByteChain& operator=(const ByteChain&) = delete;
  ~ByteChain();

  void Append(const void* data, size_t size);
  void Append(std::string_view text) { Append(text.data(), text.size()); }
  void AppendByte(uint8_t byte) { Append(&byte, 1); }
  // Moves `other`'s bytes to the end of this chain; `other` ends up empty.
  void Splice(ByteChain* other);
  // Frees all bytes and clears the failure mark.
  void Clear();
  void MarkFailed() { failed_ = true; }

  bool ok() const { return !failed_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // Calls `visit(const uint8_t* bytes, size_t length)` for each non-empty
  // piece in order.
  template <typename Visitor>
  void ForEachSegment(Visitor&& visit) const {
    for (const Chunk* chunk = head_; chunk; chunk = chunk->next) {
      if (chunk->size)
        visit(chunk->bytes(), chunk->size);
    }
  }

 private:
  struct Chunk {
    Chunk* next;
    size_t size;
    size_t capacity;
    uint8_t* bytes() { return reinterpret_cast<uint8_t*>(this + 1); }
    const uint8_t* bytes() const {
      return reinterpret_cast<const uint8_t*>(this + 1);
    }
  };

  Chunk* head_ = nullptr;
  Chunk* tail_ = nullptr;
  size_t size_ = 0;
  size_t chunk_size_;
  bool failed_ = false;
};

}  // namespace labeldrv

#endif  // LABELDRV_BYTE_CHAIN_H_
