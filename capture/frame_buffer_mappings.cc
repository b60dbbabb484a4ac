/*
 * Maps frame buffers through the given mapper and keeps up to kCapacity of them in a
 * most-recently-used list keyed by device, inode and mapped size. A hit moves its entry to the
 * front; a miss maps afresh, puts the new entry first and drops the least recently used one beyond
 * capacity. Clear() drops every kept mapping.
 */
#include "capture/frame_buffer_mappings.h"

#include <sys/stat.h>

#include <limits>

namespace zivera::vnc::capture {

FrameBufferMappings::FrameBufferMappings(SharedMemoryMapper* mapper)
    : mapper_(mapper) {}

FrameBufferMappings::~FrameBufferMappings() = default;

const uint8_t* FrameBufferMappings::Map(int fd, uint64_t size) {
  struct stat st;
  // Reading a mapping past the end of its file would fault.
  if (size == 0 || size > std::numeric_limits<size_t>::max() ||
      fstat(fd, &st) != 0 || st.st_size < 0 ||
      static_cast<uint64_t>(st.st_size) < size) {
    return nullptr;
  }
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->device == st.st_dev && it->inode == st.st_ino && it->size == size) {
      // Splice moves the hit to the front without invalidating `it`, so the next line still
      // reaches its mapping.
      entries_.splice(entries_.begin(), entries_, it);
      return it->mapping->data();
    }
  }
  std::unique_ptr<ReadOnlyMapping> mapping =
      mapper_->Map(fd, static_cast<size_t>(size));
  if (!mapping)
    return nullptr;
  const uint8_t* data = mapping->data();
  entries_.push_front(Entry{st.st_dev, st.st_ino, size, std::move(mapping)});
  // Dropping the last entry releases its mapping, so a pointer returned earlier for that buffer
  // stops being valid.
  if (entries_.size() > kCapacity)
    entries_.pop_back();
  return data;
}

void FrameBufferMappings::Clear() {
  entries_.clear();
}

}  // namespace zivera::vnc::capture
