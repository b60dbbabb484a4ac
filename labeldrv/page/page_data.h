// One page of the job: its bitmap, the area the bands covered and the
// bookkeeping memory reduction weighs (usage, references, host size).
#ifndef LABELDRV_PAGE_PAGE_DATA_H_
#define LABELDRV_PAGE_PAGE_DATA_H_

#include "labeldrv/include/labeldrv_job.h"
#include "labeldrv/page/graphic_data.h"

namespace labeldrv {

class CPageData {
 public:
  explicit CPageData(int page_number) : page_number_(page_number) {}
  CPageData(const CPageData&) = delete;
  CPageData& operator=(const CPageData&) = delete;

  bool AllocateBitmap(int width, int height) {
    return graphic_.Allocate(width, height);
  }
  // Adds a written band to the effective image area.
  void AddImageArea(const lbdrRect& band);
  // Trims the bitmap for paper saving: mode 1 drops the blank rows below the
  // last written row, mode 2 also those above the first. A page nothing was
  // written to keeps one row.
  void ApplyPaperSaving(int mode);

  int page_number() const { return page_number_; }
  CGraphicData& graphic() { return graphic_; }
  const CGraphicData& graphic() const { return graphic_; }
  int width() const { return graphic_.width(); }
  int height() const { return graphic_.height(); }
  const lbdrRect& image_area() const { return image_area_; }
  bool has_image_area() const { return has_image_area_; }
  int paper_saving() const { return paper_saving_; }

  unsigned usage_count() const { return usage_count_; }
  void IncreaseUsage() { ++usage_count_; }
  int reference_count() const { return reference_count_; }

  // Stored pages form a singly linked list owned by the job.
  CPageData* next = nullptr;

 private:
  int page_number_;
  CGraphicData graphic_;
  lbdrRect image_area_{0, 0, 0, 0};
  bool has_image_area_ = false;
  int paper_saving_ = 0;
  unsigned usage_count_ = 0;
  int reference_count_ = 0;  // pages based on this one; none in this driver
};

}  // namespace labeldrv

#endif  // LABELDRV_PAGE_PAGE_DATA_H_
