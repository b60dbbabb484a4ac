#ifndef CAPTURE_FRAME_BUFFER_MAPPINGS_H_
#define CAPTURE_FRAME_BUFFER_MAPPINGS_H_

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>

#include "capture/shared_memory_mapper.h"

namespace zivera::vnc::capture {

// Keeps the mappings of the last few frame buffers, so that a producer that
// reuses its buffers does not have them mapped afresh for every frame.
// Buffers are told apart by the device and inode of their memory and the
// size mapped. A kept mapping holds its memory alive, so no other buffer
// can take the same inode while the entry exists.
class FrameBufferMappings {
 public:
  static constexpr size_t kCapacity = 4;

  // `mapper` (not owned) must outlive this.
  explicit FrameBufferMappings(SharedMemoryMapper* mapper);
  FrameBufferMappings(const FrameBufferMappings&) = delete;
  FrameBufferMappings& operator=(const FrameBufferMappings&) = delete;
  ~FrameBufferMappings();

  // The first `size` bytes of the memory behind `fd`, valid until the next
  // Map() or Clear(). Null when the memory is shorter than `size` or cannot
  // be mapped.
  const uint8_t* Map(int fd, uint64_t size);
  void Clear();

  size_t count() const { return entries_.size(); }

 private:
  struct Entry {
    dev_t device;
    ino_t inode;
    uint64_t size;
    std::unique_ptr<ReadOnlyMapping> mapping;
  };

  SharedMemoryMapper* const mapper_;
  // Most recently used first.
  std::list<Entry> entries_;
};

}  // namespace zivera::vnc::capture

#endif  // CAPTURE_FRAME_BUFFER_MAPPINGS_H_
