// Process-wide accounting of page bitmap memory. The count is what memory
// reduction weighs against the job's limit, so it adds every live bitmap and
// takes each one off when it is freed.
#ifndef LABELDRV_PAGE_BITMAP_HEAP_H_
#define LABELDRV_PAGE_BITMAP_HEAP_H_

#include <stddef.h>
#include <stdint.h>

namespace labeldrv {

class BitmapHeap {
 public:
  static uint8_t* Allocate(size_t size);
  static void Free(uint8_t* bitmap, size_t size);
  // Bytes of all bitmaps currently allocated.
  static size_t bytes_in_use() { return bytes_in_use_; }

 private:
  static size_t bytes_in_use_;
};

}  // namespace labeldrv

#endif  // LABELDRV_PAGE_BITMAP_HEAP_H_
