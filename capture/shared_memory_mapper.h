#ifndef CAPTURE_SHARED_MEMORY_MAPPER_H_
#define CAPTURE_SHARED_MEMORY_MAPPER_H_

#include <cstddef>
#include <cstdint>
#include <memory>

namespace zivera::vnc::capture {

// A read-only mapping of shared memory; unmapped on destruction.
class ReadOnlyMapping {
 public:
  ReadOnlyMapping(const void* data, size_t size) : data_(data), size_(size) {}
  ReadOnlyMapping(const ReadOnlyMapping&) = delete;
  ReadOnlyMapping& operator=(const ReadOnlyMapping&) = delete;
  ~ReadOnlyMapping();

  const uint8_t* data() const { return static_cast<const uint8_t*>(data_); }
  size_t size() const { return size_; }

 private:
  const void* data_;
  size_t size_;
};

// Maps the shared buffers that frames arrive in. The seam lets tests see
// how often a buffer is mapped.
class SharedMemoryMapper {
 public:
  virtual ~SharedMemoryMapper() = default;

  // Maps the first `size` bytes of `fd` for reading; null on failure, with
  // errno set. The mapping stays valid after `fd` is closed.
  virtual std::unique_ptr<ReadOnlyMapping> Map(int fd, size_t size) = 0;

  // mmap(); lives for the whole process.
  static SharedMemoryMapper* System();
};

}  // namespace zivera::vnc::capture

#endif  // CAPTURE_SHARED_MEMORY_MAPPER_H_
