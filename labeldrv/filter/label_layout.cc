/*
 * Renders one source page onto a white label raster at the label's resolution. When both page
 * resolutions are known, the page is scaled by the ratio of label dpi to page dpi. It is placed at
 * its imaging offset, and centred first when its declared size differs from the label by more than
 * one point on either axis. Scaling is nearest-neighbour: a table maps each covered label column
 * to a source column, and each row is mapped the same way. Parts that fall outside the label are
 * clipped. An empty page, or one that misses the label, leaves the label white.
 */
#include "labeldrv/filter/label_layout.h"

#include <math.h>
#include <string.h>

#include <algorithm>

namespace labeldrv::filter {
namespace {

constexpr double kPointsPerInch = 72.0;

// Converts points to dots, rounded. For example, 144 points at 300 dpi give 600 dots.
long Dots(double points, int dpi) {
  return lround(points * dpi / kPointsPerInch);
}

}  // namespace

LaidOutLabel LayOutPage(const SourcePage& page, const LabelGeometry& label) {
  LaidOutLabel out;
  out.rgb.assign(size_t(label.width) * label.height * 3, 0xFF);
  if (page.width <= 0 || page.height <= 0)
    return out;

  long origin_x = 0;
  long origin_y = 0;
  long x = 0;
  long y = 0;
  long width = page.width;
  long height = page.height;
  if (page.x_dpi > 0 && page.y_dpi > 0) {
    // For example, a page 1200 pixels wide at 600 dpi on a 300 dpi label becomes 600 dots wide.
    width = lround(page.width * label.x_dpi / page.x_dpi);
    height = lround(page.height * label.y_dpi / page.y_dpi);
  }
  if (page.page_width > 0 && page.page_height > 0) {
    long page_width = Dots(page.page_width, label.x_dpi);
    long page_height = Dots(page.page_height, label.y_dpi);
    out.page_size_differs =
        labs(page_width - label.width) > Dots(1, label.x_dpi) ||
        labs(page_height - label.height) > Dots(1, label.y_dpi);
    if (out.page_size_differs) {
      // These offsets are negative when the page is larger than the label, so the page's middle
      // stays on the label's middle.
      origin_x = (label.width - page_width) / 2;
      origin_y = (label.height - page_height) / 2;
    }
    x = origin_x + Dots(page.left, label.x_dpi);
    y = origin_y + Dots(page.top, label.y_dpi);
  }
  if (width <= 0 || height <= 0)
    return out;

  // Source column of every label column the pixels cover.
  long first_column = std::max(0L, x);
  long end_column = std::min<long>(label.width, x + width);
  if (first_column >= end_column)
    return out;
  std::vector<int> source_column(size_t(end_column - first_column));
  for (long column = first_column; column < end_column; ++column) {
    source_column[size_t(column - first_column)] =
        static_cast<int>((column - x) * page.width / width);
  }
  size_t label_stride = size_t(label.width) * 3;
  size_t page_stride = size_t(page.width) * 3;
  long end_row = std::min<long>(label.height, y + height);
  for (long row = std::max(0L, y); row < end_row; ++row) {
    const uint8_t* source =
        page.rgb.data() +
        size_t((row - y) * page.height / height) * page_stride;
    uint8_t* target =
        out.rgb.data() + size_t(row) * label_stride + size_t(first_column) * 3;
    // Unscaled rows copy the whole covered span in one call, starting at the first visible source
    // column.
    if (width == page.width) {
      memcpy(target, source + source_column[0] * 3, source_column.size() * 3);
      continue;
    }
    for (int column : source_column) {
      memcpy(target, source + size_t(column) * 3, 3);
      target += 3;
    }
  }
  return out;
}

}  // namespace labeldrv::filter
