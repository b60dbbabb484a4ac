/*
 * Counts the bytes of live page bitmaps. The count rises only when an allocation succeeds and
 * drops when a bitmap is freed.
 */
#include "labeldrv/page/bitmap_heap.h"

#include "labeldrv/host_memory.h"

namespace labeldrv {

size_t BitmapHeap::bytes_in_use_ = 0;

uint8_t* BitmapHeap::Allocate(size_t size) {
  auto* bitmap = static_cast<uint8_t*>(lbdr_malloc_uninitialized(size));
  if (bitmap)
    bytes_in_use_ += size;
  return bitmap;
}

void BitmapHeap::Free(uint8_t* bitmap, size_t size) {
  if (!bitmap)
    return;
  lbdr_free(bitmap);
  // Clamped so a size larger than the count leaves zero instead of wrapping around.
  bytes_in_use_ -= size <= bytes_in_use_ ? size : bytes_in_use_;
}

}  // namespace labeldrv
