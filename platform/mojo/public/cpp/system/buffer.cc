/*
 * Implements shared buffers on core dispatchers. Create() and Clone() register a
 * SharedBufferDispatcher with the core and return a scoped handle to it. The other methods look
 * the dispatcher up by handle value. MapAtOffset() maps the buffer's descriptor with mmap, and
 * SharedBufferMapping unmaps it on destruction. Every lookup, and the mmap itself, runs while the
 * core lock is held.
 */
#include "mojo/public/cpp/system/buffer.h"

#include <sys/mman.h>

#include <mutex>

#include "mojo/core/core.h"
#include "mojo/core/shared_buffer_dispatcher.h"

namespace mojo {

namespace {

// The caller must hold the core lock. Returns null when |h| names no dispatcher or a dispatcher
// that is not a shared buffer, so callers treat a wrong type like a closed handle.
std::shared_ptr<core::SharedBufferDispatcher> GetBufferLocked(MojoHandle h) {
  auto dispatcher = core::Core::Get()->GetDispatcherLocked(h);
  if (!dispatcher ||
      dispatcher->type() != core::Dispatcher::Type::kSharedBuffer)
    return nullptr;
  return std::static_pointer_cast<core::SharedBufferDispatcher>(dispatcher);
}

}  // namespace

SharedBufferMapping::~SharedBufferMapping() {
  if (data_)
    munmap(data_, size_);
}

// static
ScopedSharedBufferHandle SharedBufferHandle::Create(uint64_t num_bytes) {
  auto dispatcher = core::SharedBufferDispatcher::Create(num_bytes);
  if (!dispatcher)
    return ScopedSharedBufferHandle();
  auto* core = core::Core::Get();
  std::lock_guard<std::mutex> lock(core->lock());
  return ScopedSharedBufferHandle(
      SharedBufferHandle(core->AddDispatcherLocked(std::move(dispatcher))));
}

ScopedSharedBufferHandle SharedBufferHandle::Clone(
    AccessMode access_mode) const {
  auto* core = core::Core::Get();
  std::lock_guard<std::mutex> lock(core->lock());
  auto buffer = GetBufferLocked(value());
  if (!buffer)
    return ScopedSharedBufferHandle();
  // A READ_ONLY clone asks the dispatcher for a read-only duplicate; if the duplicate cannot be
  // made, the result is an invalid handle.
  auto copy = buffer->DuplicateLocked(access_mode == AccessMode::READ_ONLY);
  if (!copy)
    return ScopedSharedBufferHandle();
  return ScopedSharedBufferHandle(
      SharedBufferHandle(core->AddDispatcherLocked(std::move(copy))));
}

ScopedSharedBufferMapping SharedBufferHandle::Map(uint64_t size) const {
  return MapAtOffset(size, 0);
}

ScopedSharedBufferMapping SharedBufferHandle::MapAtOffset(
    uint64_t size,
    uint64_t offset) const {
  int fd = -1;
  bool read_only = false;
  {
    std::lock_guard<std::mutex> lock(core::Core::Get()->lock());
    auto buffer = GetBufferLocked(value());
    // The checks are ordered so nothing overflows: offset is bounded first, so buffer->size() -
    // offset never wraps. Example: with an 8192-byte buffer and offset 4096, sizes 1 to 4096 pass.
    // The offset must also be a multiple of 4096, and a zero size is refused.
    if (!buffer || size == 0 || offset > buffer->size() ||
        size > buffer->size() - offset || offset % 4096 != 0) {
      return nullptr;
    }
    fd = buffer->fd();
    read_only = buffer->read_only();
    // Mappings are made to be used whole (a frame, a blob): one populate
    // is far cheaper than a fault per page.
    void* data =
        mmap(nullptr, size, PROT_READ | (read_only ? 0 : PROT_WRITE),
             MAP_SHARED | MAP_POPULATE, fd, static_cast<off_t>(offset));
    if (data == MAP_FAILED)
      return nullptr;
    return std::make_unique<SharedBufferMapping>(data, size);
  }
}

uint64_t SharedBufferHandle::GetSize() const {
  std::lock_guard<std::mutex> lock(core::Core::Get()->lock());
  auto buffer = GetBufferLocked(value());
  // Zero also stands for an invalid handle or one that is not a shared buffer.
  return buffer ? buffer->size() : 0;
}

bool SharedBufferHandle::IsReadOnly() const {
  std::lock_guard<std::mutex> lock(core::Core::Get()->lock());
  auto buffer = GetBufferLocked(value());
  // False for an invalid handle or one that is not a shared buffer.
  return buffer && buffer->read_only();
}

}  // namespace mojo
