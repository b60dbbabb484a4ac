// One image: a 3-byte-per-pixel bitmap, its name on the printer's storage
// and, once encoded, its PNG bytes.
#ifndef LABELDRV_PAGE_GRAPHIC_DATA_H_
#define LABELDRV_PAGE_GRAPHIC_DATA_H_

#include <stddef.h>
#include <stdint.h>

#include "labeldrv/byte_chain.h"
#include "labeldrv/include/labeldrv_job.h"

namespace labeldrv {

class CGraphicData {
 public:
  // File names are "DRV" and five base-36 digits.
  static constexpr size_t kFileNameLength = 8;

  CGraphicData() = default;
  CGraphicData(const CGraphicData&) = delete;
  CGraphicData& operator=(const CGraphicData&) = delete;
  ~CGraphicData();

  // A white width x height bitmap; row padding is 0. False when out of
  // memory or the size is not positive. Rows turn white when first reached
  // (PrepareRows), so rows that bands fill whole are written only once.
  bool Allocate(int width, int height);
  void FreeBitmap();
  // Makes rows up to `end` white, except rows in [keep_top, keep_bottom),
  // which the caller is about to overwrite whole.
  void PrepareRows(int end, int keep_top, int keep_bottom);
  void PrepareAllRows() { PrepareRows(height(), 0, 0); }
  // Keeps rows [top, bottom) only, moved to the top of the bitmap.
  void KeepRows(int top, int bottom);

  int width() const { return area_.right - area_.left; }
  int height() const { return area_.bottom - area_.top; }
  const lbdrRect& area() const { return area_; }
  const lbdrRect& diff_area() const { return area_; }
  size_t stride() const { return stride_; }
  // Rows past those prepared are undefined until PrepareRows reaches them.
  uint8_t* bitmap() { return bitmap_; }
  const uint8_t* bitmap() const { return bitmap_; }
  size_t host_size() const {
    return static_cast<size_t>(width()) * static_cast<size_t>(height()) * 3;
  }

  bool has_name() const { return name_[0] != '\0'; }
  const char* name() const { return name_; }
  void SetName(const char* name);

  bool has_png() const { return has_png_; }
  void AttachPng(ByteChain* png);
  // Hands the PNG bytes over (for the download); the size stays known.
  void TakePng(ByteChain* into);
  uint32_t storage_size() const { return storage_size_; }

 private:
  lbdrRect area_{0, 0, 0, 0};
  size_t stride_ = 0;
  uint8_t* bitmap_ = nullptr;
  size_t bitmap_size_ = 0;
  int prepared_rows_ = 0;
  char name_[kFileNameLength + 1] = {};
  ByteChain png_{64 * 1024};
  bool has_png_ = false;
  uint32_t storage_size_ = 0;
};

}  // namespace labeldrv

#endif  // LABELDRV_PAGE_GRAPHIC_DATA_H_
