/*
 * Builds, transforms and compares pictures of 0xAARRGGBB words stored row by row. PatternPicture
 * and SolidPicture make source pictures, and Turned, Cropped and Paste derive the expected result
 * from them. Only Paste changes its input (`bottom`). ComparePixels then checks a BGRX byte buffer
 * against an expected picture and reports the first pixel that is off by more than one step in any
 * colour channel.
 */
#include "testing/fake_display/pictures.h"

#include <cstdlib>
#include <cstring>
#include <sstream>

namespace zivera::test {

Picture PatternPicture(uint32_t width, uint32_t height, uint32_t seed) {
  Picture picture{width, height, std::vector<uint32_t>(width * height)};
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      // Each channel steps by a different amount per column or row, so neighbours differ. At seed
      // 0, moving from x 0 to 1 changes red from 0 to 37 and blue from 0 to 29. Moving from y 0 to
      // 1 changes green by 53 and blue by 71. The mask wraps each value into 0..255.
      const uint32_t red = (x * 37 + seed * 101) & 0xFF;
      const uint32_t green = (y * 53 + seed * 59) & 0xFF;
      const uint32_t blue = (x * 29 + y * 71 + seed * 13) & 0xFF;
      picture.at(x, y) = 0xFF000000 | red << 16 | green << 8 | blue;
    }
  }
  return picture;
}

Picture SolidPicture(uint32_t width, uint32_t height, uint32_t argb) {
  return Picture{width, height, std::vector<uint32_t>(width * height, argb)};
}

Picture Turned(const Picture& picture, int turns) {
  Picture result = picture;
  // Only the remainder counts, so 5 turns acts as 1 and 4 turns returns an unchanged copy.
  for (int turn = 0; turn < turns % 4; ++turn) {
    Picture next{result.height, result.width,
                 std::vector<uint32_t>(result.pixels.size())};
    for (uint32_t y = 0; y < result.height; ++y) {
      for (uint32_t x = 0; x < result.width; ++x) {
        // Source (x, y) lands at column height-1-y, row x. For a 3x2 picture, the top-left (0, 0)
        // goes to (1, 0), the top-right of the 2x3 result.
        next.at(result.height - 1 - y, x) = result.at(x, y);
      }
    }
    result = std::move(next);
  }
  return result;
}

Picture Cropped(const Picture& picture,
                uint32_t x,
                uint32_t y,
                uint32_t width,
                uint32_t height) {
  Picture result{width, height, std::vector<uint32_t>(width * height)};
  for (uint32_t row = 0; row < height; ++row) {
    for (uint32_t column = 0; column < width; ++column) {
      // No bounds check is made, so the region from (x, y) of the given size must lie inside
      // `picture`.
      result.at(column, row) = picture.at(x + column, y + row);
    }
  }
  return result;
}

void Paste(Picture& bottom, const Picture& top, int32_t x, int32_t y) {
  for (uint32_t row = 0; row < top.height; ++row) {
    for (uint32_t column = 0; column < top.width; ++column) {
      // Sums are taken in 64 bits, so negative offsets and large columns neither wrap nor overflow
      // before the range test.
      const int64_t to_x = x + static_cast<int64_t>(column);
      const int64_t to_y = y + static_cast<int64_t>(row);
      const uint32_t pixel = top.at(column, row);
      if (to_x < 0 || to_y < 0 || to_x >= bottom.width ||
          to_y >= bottom.height || (pixel >> 24) == 0) {
        continue;
      }
      bottom.at(static_cast<uint32_t>(to_x), static_cast<uint32_t>(to_y)) =
          pixel;
    }
  }
}

std::string ComparePixels(const Picture& expected,
                          const uint8_t* data,
                          uint32_t stride) {
  for (uint32_t y = 0; y < expected.height; ++y) {
    for (uint32_t x = 0; x < expected.width; ++x) {
      uint32_t got = 0;
      // memcpy allows unaligned rows. On a little-endian host the bytes B, G, R, X read as
      // 0xXXRRGGBB, which lines up with the expected ARGB word.
      memcpy(&got, data + static_cast<size_t>(y) * stride + x * 4, 4);
      const uint32_t want = expected.at(x, y);
      // Shifts 0, 8 and 16 test blue, green and red; the top byte is never compared. A difference
      // of one passes (0x7F against 0x80), while two fails (0x7E against 0x80).
      for (int shift = 0; shift < 24; shift += 8) {
        const int difference = static_cast<int>((got >> shift) & 0xFF) -
                               static_cast<int>((want >> shift) & 0xFF);
        if (std::abs(difference) > 1) {
          std::ostringstream message;
          message << "pixel (" << x << ", " << y << ") is " << std::hex
                  << (got & 0xFFFFFF) << ", expected " << (want & 0xFFFFFF);
          return message.str();
        }
      }
    }
  }
  return std::string();
}

}  // namespace zivera::test
