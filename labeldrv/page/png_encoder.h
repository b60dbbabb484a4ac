// Encodes 8-bit RGB bitmaps as PNG with libpng; libpng's and zlib's memory
// come from the host allocator.
#ifndef LABELDRV_PAGE_PNG_ENCODER_H_
#define LABELDRV_PAGE_PNG_ENCODER_H_

#include <stddef.h>
#include <stdint.h>

#include "labeldrv/byte_chain.h"

namespace labeldrv {

class CPNGEncoder {
 public:
  CPNGEncoder() = default;

  void SetPNGFilter(int filter) { filter_ = filter; }
  void SetZlibLevel(int level) { zlib_level_ = level; }
  void SetZlibMemLevel(int level) { zlib_mem_level_ = level; }
  void SetZlibStategy(int strategy) { zlib_strategy_ = strategy; }
  void SetZlibWindowBits(int bits) { zlib_window_bits_ = bits; }
  void SetZlibMethod(int method) { zlib_method_ = method; }

  // Appends the PNG of `pixels` (rows `stride` bytes apart, 3 bytes per
  // pixel) to `out`; the resolutions become the pHYs chunk. False (and `out`
  // unchanged) on failure.
  bool Encode(ByteChain* out,
              const uint8_t* pixels,
              int width,
              int height,
              size_t stride,
              int dpi_x,
              int dpi_y);

 private:
  int filter_ = 0x08;  // PNG_FILTER_NONE
  int zlib_level_ = 3;
  int zlib_mem_level_ = 7;
  int zlib_strategy_ = 1;
  int zlib_window_bits_ = 15;
  int zlib_method_ = 8;
};

// Pixels per metre for a resolution in dots per inch, as pHYs carries it.
uint32_t PixelsPerMetre(int dpi);

}  // namespace labeldrv

#endif  // LABELDRV_PAGE_PNG_ENCODER_H_
