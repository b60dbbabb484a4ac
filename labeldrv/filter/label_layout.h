// Places a source page on the label: the page's pixels go where its raster
// header puts them, at the label's resolution.
#ifndef LABELDRV_FILTER_LABEL_LAYOUT_H_
#define LABELDRV_FILTER_LABEL_LAYOUT_H_

#include <stdint.h>

#include <vector>

#include "labeldrv/filter/page_source.h"

namespace labeldrv::filter {

struct LabelGeometry {
  int width = 0;  // dots
  int height = 0;
  int x_dpi = 0;
  int y_dpi = 0;
};

struct LaidOutLabel {
  std::vector<uint8_t> rgb;  // label width * 3 bytes per row, white around
  // The page is not the label's size (more than a point apart either way);
  // it is centred on the label.
  bool page_size_differs = false;
};

// Scales the pixels from their resolution to the label's (nearest pixel)
// and clips what falls outside the label.
LaidOutLabel LayOutPage(const SourcePage& page, const LabelGeometry& label);

}  // namespace labeldrv::filter

#endif  // LABELDRV_FILTER_LABEL_LAYOUT_H_
