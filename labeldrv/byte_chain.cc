/*
 * Keeps a singly linked list of chunks, each one lbdr_malloc_uninitialized block with a Chunk
 * header followed by its bytes, and frees them with lbdr_free. Append fills the tail's spare room
 * first, then puts the rest into one new chunk of at least chunk_size_ bytes. Splice relinks
 * another chain's chunks without copying them. Moves hand the list over and leave the source empty
 * and not failed.
 */
#include "labeldrv/byte_chain.h"

#include <string.h>

#include <algorithm>
#include <utility>

#include "labeldrv/host_memory.h"

namespace labeldrv {

ByteChain::ByteChain(size_t chunk_size) : chunk_size_(chunk_size) {}

ByteChain::ByteChain(ByteChain&& other) noexcept
    : head_(std::exchange(other.head_, nullptr)),
      tail_(std::exchange(other.tail_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      chunk_size_(other.chunk_size_),
      failed_(std::exchange(other.failed_, false)) {}

ByteChain& ByteChain::operator=(ByteChain&& other) noexcept {
  if (this != &other) {
    Clear();
    head_ = std::exchange(other.head_, nullptr);
    tail_ = std::exchange(other.tail_, nullptr);
    size_ = std::exchange(other.size_, 0);
    chunk_size_ = other.chunk_size_;
    failed_ = std::exchange(other.failed_, false);
  }
  return *this;
}

ByteChain::~ByteChain() {
  Clear();
}

void ByteChain::Append(const void* data, size_t size) {
  // Once the chain has failed, appends are ignored and size_ stops growing.
  if (failed_ || size == 0)
    return;
  const uint8_t* source = static_cast<const uint8_t*>(data);
  if (tail_) {
    // Example: chunk_size 1024 with a tail holding 1000 bytes, appending 100 puts 24 bytes in the
    // tail and 76 bytes in a new 1024-byte chunk.
    size_t room = std::min(size, tail_->capacity - tail_->size);
    memcpy(tail_->bytes() + tail_->size, source, room);
    tail_->size += room;
    size_ += room;
    source += room;
    size -= room;
    if (size == 0)
      return;
  }
  size_t capacity = std::max(size, chunk_size_);
  // Keeps sizeof(Chunk) + capacity from overflowing.
  if (capacity > SIZE_MAX - sizeof(Chunk)) {
    failed_ = true;
    return;
  }
  auto* chunk =
      static_cast<Chunk*>(lbdr_malloc_uninitialized(sizeof(Chunk) + capacity));
  if (!chunk) {
    failed_ = true;
    return;
  }
  chunk->next = nullptr;
  chunk->size = size;
  chunk->capacity = capacity;
  memcpy(chunk->bytes(), source, size);
  if (tail_)
    tail_->next = chunk;
  else
    head_ = chunk;
  tail_ = chunk;
  size_ += size;
}

void ByteChain::Splice(ByteChain* other) {
  if (other == this)
    return;
  if (other->failed_)
    failed_ = true;
  if (other->head_) {
    if (tail_)
      tail_->next = other->head_;
    else
      head_ = other->head_;
    tail_ = other->tail_;
    size_ += other->size_;
  }
  // other's pointers are cleared because this chain now owns those chunks, so other's Clear or
  // destructor will not free them a second time.
  other->head_ = other->tail_ = nullptr;
  other->size_ = 0;
  other->failed_ = false;
}

void ByteChain::Clear() {
  Chunk* chunk = head_;
  while (chunk) {
    Chunk* next = chunk->next;
    lbdr_free(chunk);
    chunk = next;
  }
  head_ = tail_ = nullptr;
  size_ = 0;
  failed_ = false;
}

}  // namespace labeldrv
