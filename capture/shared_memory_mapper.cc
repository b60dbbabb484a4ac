#include "capture/shared_memory_mapper.h"

#include <sys/mman.h>

namespace zivera::vnc::capture {
namespace {

class SystemMapper : public SharedMemoryMapper {
 public:
  std::unique_ptr<ReadOnlyMapping> Map(int fd, size_t size) override {
    // Frames are read whole: one populate costs less than a fault per page.
    void* data =
        mmap(nullptr, size, PROT_READ, MAP_SHARED | MAP_POPULATE, fd, 0);
    if (data == MAP_FAILED)
      return nullptr;
    return std::make_unique<ReadOnlyMapping>(data, size);
  }
};

}  // namespace

ReadOnlyMapping::~ReadOnlyMapping() {
  munmap(const_cast<void*>(data_), size_);
}

// static
SharedMemoryMapper* SharedMemoryMapper::System() {
  static SystemMapper* mapper = new SystemMapper;
  return mapper;
}

}  // namespace zivera::vnc::capture
