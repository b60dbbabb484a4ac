/*
 * Creates, accepts and duplicates shared memory buffers backed by memfd descriptors. Create sizes
 * a new memfd and seals its size. FromReceived accepts a descriptor only when the file covers the
 * claimed size. DuplicateLocked makes a second descriptor, narrowed to read-only when asked.
 */
#include "mojo/core/shared_buffer_dispatcher.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "base/posix/eintr_wrapper.h"

namespace mojo::core {

// static
std::shared_ptr<SharedBufferDispatcher> SharedBufferDispatcher::Create(
    uint64_t size) {
  // A zero size, like any failing step below, yields null.
  if (size == 0)
    return nullptr;
  base::ScopedFD fd(
      memfd_create("mojo-shared-buffer", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (!fd.is_valid())
    return nullptr;
  if (HANDLE_EINTR(ftruncate(fd.get(), static_cast<off_t>(size))) != 0)
    return nullptr;
  // No holder can shrink it under another's mapping (that would fault).
  if (fcntl(fd.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) !=
      0) {
    return nullptr;
  }
  return std::make_shared<SharedBufferDispatcher>(std::move(fd), size, false);
}

// static
std::shared_ptr<SharedBufferDispatcher> SharedBufferDispatcher::FromReceived(
    base::ScopedFD fd,
    uint64_t size,
    bool read_only) {
  struct stat st;
  if (!fd.is_valid() || fstat(fd.get(), &st) != 0 || size == 0 ||
      static_cast<uint64_t>(st.st_size) < size) {
    return nullptr;
  }
  return std::make_shared<SharedBufferDispatcher>(std::move(fd), size,
                                                  read_only);
}

std::shared_ptr<SharedBufferDispatcher> SharedBufferDispatcher::DuplicateLocked(
    bool read_only) const {
  if (!fd_.is_valid())
    return nullptr;
  base::ScopedFD copy;
  if (read_only && !read_only_) {
    // Reopening through /proc yields an independent read-only descriptor.
    std::string path = "/proc/self/fd/" + std::to_string(fd_.get());
    copy.reset(HANDLE_EINTR(open(path.c_str(), O_RDONLY | O_CLOEXEC)));
  } else {
    copy.reset(fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0));
  }
  if (!copy.is_valid())
    return nullptr;
  // Read-only is sticky: a duplicate of a read-only buffer stays read-only even when a writable
  // one is asked for.
  return std::make_shared<SharedBufferDispatcher>(std::move(copy), size_,
                                                  read_only || read_only_);
}

}  // namespace mojo::core
