/*
 * Sends every driver allocation to the host's functions once they are installed, and to malloc and
 * free when none are. A zero-byte request is raised to one byte, so a malloc that returns null for
 * zero is not taken for out of memory.
 */
#include "labeldrv/host_memory.h"

#include <stdlib.h>
#include <string.h>

namespace labeldrv {
namespace {

AllocateFunction g_allocate = nullptr;
FreeFunction g_free = nullptr;

}  // namespace

void SetHostAllocator(AllocateFunction allocate, FreeFunction free) {
  g_allocate = allocate;
  g_free = free;
}

void* lbdr_malloc_uninitialized(size_t size) {
  if (size == 0)
    size = 1;
  return g_allocate ? g_allocate(size) : malloc(size);
}

void* lbdr_malloc(size_t size) {
  void* block = lbdr_malloc_uninitialized(size);
  if (block)
    memset(block, 0, size);
  return block;
}

void lbdr_free(void* pointer) {
  if (!pointer)
    return;
  if (g_free)
    g_free(pointer);
  else
    free(pointer);
}

}  // namespace labeldrv
