/*
 * Owns one page bitmap, allocated and freed through BitmapHeap, with each row padded to 8 bytes.
 * Allocate only reserves memory, PrepareRows whitens rows as bands first reach them, and KeepRows
 * trims the bitmap for paper saving. The storage name and the PNG bytes travel with the bitmap
 * until TakePng hands the PNG to the download.
 */
#include "labeldrv/page/graphic_data.h"

#include <string.h>

#include <algorithm>

#include "labeldrv/page/bitmap_heap.h"

namespace labeldrv {

CGraphicData::~CGraphicData() {
  FreeBitmap();
}

bool CGraphicData::Allocate(int width, int height) {
  FreeBitmap();
  if (width <= 0 || height <= 0)
    return false;
  size_t row_bytes = static_cast<size_t>(width) * 3;
  // Rounds each row up to a multiple of 8 bytes: a width of 5 gives 15 bytes and a stride of 16.
  size_t stride = (row_bytes + 7) & ~static_cast<size_t>(7);
  // Refuses a height whose total size would overflow size_t.
  if (static_cast<size_t>(height) > SIZE_MAX / stride)
    return false;
  size_t size = stride * static_cast<size_t>(height);
  uint8_t* bitmap = BitmapHeap::Allocate(size);
  if (!bitmap)
    return false;
  bitmap_ = bitmap;
  bitmap_size_ = size;
  stride_ = stride;
  prepared_rows_ = 0;
  area_ = {0, 0, width, height};
  return true;
}

void CGraphicData::PrepareRows(int end, int keep_top, int keep_bottom) {
  if (!bitmap_)
    return;
  end = std::min(end, height());
  size_t row_bytes = static_cast<size_t>(width()) * 3;
  for (int row = prepared_rows_; row < end; ++row) {
    uint8_t* line = bitmap_ + static_cast<size_t>(row) * stride_;
    if (row < keep_top || row >= keep_bottom)
      memset(line, 0xFF, row_bytes);
    // Padding is zeroed on every prepared row, including rows the caller keeps for overwriting.
    memset(line + row_bytes, 0, stride_ - row_bytes);
  }
  prepared_rows_ = std::max(prepared_rows_, end);
}

void CGraphicData::FreeBitmap() {
  BitmapHeap::Free(bitmap_, bitmap_size_);
  bitmap_ = nullptr;
  bitmap_size_ = 0;
}

void CGraphicData::KeepRows(int top, int bottom) {
  if (!bitmap_)
    return;
  // All rows are made defined before any move, so the moved rows never carry unprepared memory.
  PrepareAllRows();
  if (top < 0)
    top = 0;
  if (bottom > height())
    bottom = height();
  if (bottom <= top)
    return;
  if (top > 0) {
    memmove(bitmap_, bitmap_ + static_cast<size_t>(top) * stride_,
            static_cast<size_t>(bottom - top) * stride_);
  }
  area_.bottom = area_.top + (bottom - top);
  // Every remaining row is defined now, so later PrepareRows calls change nothing.
  prepared_rows_ = height();
}

void CGraphicData::SetName(const char* name) {
  strncpy(name_, name, kFileNameLength);
  name_[kFileNameLength] = '\0';
}

void CGraphicData::AttachPng(ByteChain* png) {
  png_.Clear();
  png_.Splice(png);
  has_png_ = true;
  storage_size_ = static_cast<uint32_t>(png_.size());
}

void CGraphicData::TakePng(ByteChain* into) {
  into->Splice(&png_);
  has_png_ = false;  // encoded again should it ever be needed twice
}

}  // namespace labeldrv
