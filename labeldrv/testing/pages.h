// Test pages: deterministic RGB patterns and comparison with decoded images.
#ifndef LABELDRV_TESTING_PAGES_H_
#define LABELDRV_TESTING_PAGES_H_

#include <stdint.h>

#include <vector>

namespace labeldrv::testing {

struct Page {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // width * 3 bytes per row

  const uint8_t* row(int y) const { return rgb.data() + size_t(y) * width * 3; }
};

// A page with no two neighbouring rows alike and no black first row.
inline Page MakePage(int width, int height, int seed) {
  Page page{width, height, std::vector<uint8_t>(size_t(width) * height * 3)};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = page.rgb.data() + (size_t(y) * width + x) * 3;
      p[0] = uint8_t(x * 7 + seed * 31 + 1);
      p[1] = uint8_t(y * 3 + seed);
      p[2] = uint8_t((x ^ y) + seed * 5);
    }
  }
  return page;
}

// A white page of the given size with `page` copied into its top-left.
inline Page OnWhite(const Page& page, int width, int height) {
  Page out{width, height,
           std::vector<uint8_t>(size_t(width) * height * 3, 0xFF)};
  for (int y = 0; y < height && y < page.height; ++y) {
    for (int x = 0; x < width && x < page.width; ++x) {
      for (int c = 0; c < 3; ++c)
        out.rgb[(size_t(y) * width + x) * 3 + c] =
            page.rgb[(size_t(y) * page.width + x) * 3 + c];
    }
  }
  return out;
}

}  // namespace labeldrv::testing

#endif  // LABELDRV_TESTING_PAGES_H_
