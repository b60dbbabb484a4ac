/*
 * Keeps a packed copy of the last picture and, on each Update, either takes a new picture whole or
 * compares it band by band, a band being one row of kTileSize-high tiles. In a band, rows that
 * differ are checked tile column by tile column and copied into the kept picture. Each run of
 * adjacent changed columns then becomes one rectangle.
 */
#include "capture/tile_damage.h"

#include <algorithm>
#include <cstring>

namespace zivera::vnc::capture {

TileDamage::Change TileDamage::Update(const uint8_t* pixels,
                                      uint32_t width,
                                      uint32_t height,
                                      uint32_t stride,
                                      std::vector<DamageRect>* damage) {
  damage->clear();
  // The kept copy has no padding: its rows are row_bytes apart, not stride, so bytes past each
  // row's pixels are never copied or compared.
  const size_t row_bytes = static_cast<size_t>(width) * 4;
  if (previous_.empty() || width != width_ || height != height_) {
    width_ = width;
    height_ = height;
    previous_.resize(row_bytes * height);
    for (uint32_t y = 0; y < height; ++y) {
      memcpy(&previous_[y * row_bytes], pixels + static_cast<size_t>(y) * stride,
             row_bytes);
    }
    return Change::kWhole;
  }

  // Rounds up so a partial last column counts: width 200 gives 4 columns, the last 8 pixels wide.
  const uint32_t columns = (width + kTileSize - 1) / kTileSize;
  bool any = false;
  for (uint32_t band_top = 0; band_top < height; band_top += kTileSize) {
    tile_changed_.assign(columns, false);
    const uint32_t band_bottom = std::min(height, band_top + kTileSize);
    for (uint32_t y = band_top; y < band_bottom; ++y) {
      const uint8_t* row = pixels + static_cast<size_t>(y) * stride;
      uint8_t* kept = &previous_[y * row_bytes];
      // Most rows of a still or nearly still screen are equal as a whole.
      if (memcmp(row, kept, row_bytes) == 0) {
        continue;
      }
      for (uint32_t column = 0; column < columns; ++column) {
        const size_t offset = static_cast<size_t>(column) * kTileSize * 4;
        // Clips the last column: at width 200, row_bytes is 800 and column 3 starts at 768, so 32
        // bytes are compared, not 256.
        const size_t bytes = std::min<size_t>(kTileSize * 4, row_bytes - offset);
        if (memcmp(row + offset, kept + offset, bytes) != 0) {
          tile_changed_[column] = true;
        }
      }
      // The kept row is updated as soon as it has been compared, so the next call compares against
      // this picture.
      memcpy(kept, row, row_bytes);
    }
    for (uint32_t column = 0; column < columns;) {
      if (!tile_changed_[column]) {
        ++column;
        continue;
      }
      uint32_t end = column;
      while (end < columns && tile_changed_[end]) {
        ++end;
      }
      DamageRect rect;
      rect.x = static_cast<int32_t>(column * kTileSize);
      rect.y = static_cast<int32_t>(band_top);
      // A run from column 1 to end 4 at width 200 gives min(200, 256) - 64 = 136 pixels wide.
      rect.width = static_cast<int32_t>(std::min(width, end * kTileSize) -
                                        column * kTileSize);
      rect.height = static_cast<int32_t>(band_bottom - band_top);
      damage->push_back(rect);
      any = true;
      column = end;
    }
  }
  return any ? Change::kSome : Change::kNone;
}

void TileDamage::Reset() {
  previous_.clear();
  width_ = 0;
  height_ = 0;
}

}  // namespace zivera::vnc::capture
