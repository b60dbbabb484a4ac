// Every allocation of the driver goes through the allocator the host handed
// to lbdrInitialize, so that the host can account for and limit it.
#ifndef LABELDRV_HOST_MEMORY_H_
#define LABELDRV_HOST_MEMORY_H_

#include <stddef.h>

#include <memory>
#include <new>
#include <utility>

namespace labeldrv {

using AllocateFunction = void* (*)(size_t size);
using FreeFunction = void (*)(void* pointer);

// Installs the host's allocator; null functions restore malloc and free.
void SetHostAllocator(AllocateFunction allocate, FreeFunction free);

// Zero-filled block, or null when the host is out of memory.
void* lbdr_malloc(size_t size);
// Uninitialised block, for buffers that are filled right away.
void* lbdr_malloc_uninitialized(size_t size);
// Ignores null.
void lbdr_free(void* pointer);

template <typename T>
struct HostDeleter {
  void operator()(T* object) const {
    if (object) {
      object->~T();
      lbdr_free(object);
    }
  }
};

template <typename T>
using HostPtr = std::unique_ptr<T, HostDeleter<T>>;

// Constructs a T in host memory; null when out of memory.
template <typename T, typename... Args>
HostPtr<T> HostNew(Args&&... args) {
  void* memory = lbdr_malloc(sizeof(T));
  if (!memory)
    return nullptr;
  return HostPtr<T>(new (memory) T(std::forward<Args>(args)...));
}

}  // namespace labeldrv

#endif  // LABELDRV_HOST_MEMORY_H_
