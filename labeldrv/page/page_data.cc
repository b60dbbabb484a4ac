/*
 * Grows a bounding box over the bands written to a page and uses it to trim the bitmap for paper
 * saving. Modes other than 1 and 2 leave the page untouched.
 */
#include "labeldrv/page/page_data.h"

#include <algorithm>

namespace labeldrv {

void CPageData::AddImageArea(const lbdrRect& band) {
  if (band.right <= band.left || band.bottom <= band.top)
    return;
  if (!has_image_area_) {
    image_area_ = band;
    has_image_area_ = true;
    return;
  }
  image_area_.left = std::min(image_area_.left, band.left);
  image_area_.top = std::min(image_area_.top, band.top);
  image_area_.right = std::max(image_area_.right, band.right);
  image_area_.bottom = std::max(image_area_.bottom, band.bottom);
}

void CPageData::ApplyPaperSaving(int mode) {
  if (mode != 1 && mode != 2)
    return;
  paper_saving_ = mode;
  if (!has_image_area_) {
    graphic_.KeepRows(0, 1);
    return;
  }
  // Mode 1 keeps rows from 0 down to the last written row; mode 2 also starts at the first written
  // row.
  int top = mode == 2 ? image_area_.top : 0;
  graphic_.KeepRows(top, image_area_.bottom);
}

}  // namespace labeldrv
