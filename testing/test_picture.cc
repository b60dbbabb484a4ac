/*
 * Builds in-memory ARGB test pictures and derives others from them by turning, cropping and
 * pasting. It also converts a picture to padded rows and compares captured BGRX rows against an
 * expected picture. MovingPicture draws frame by frame straight into a byte buffer and reports
 * which columns changed between frames. Every function indexes through Picture::at, which assumes
 * that the coordinates lie inside the picture.
 */
#include "testing/test_picture.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace zivera::test {

Picture PatternPicture(uint32_t width, uint32_t height, uint32_t seed) {
  Picture picture{width, height, std::vector<uint32_t>(width * height)};
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      // For x=1, y=0 and seed 0 this gives red 0x25, green 0 and blue 0x1D, so the pixel is
      // 0xFF25001D.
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
  // Each pass sends (x, y) to (height-1-y, x) in a picture whose width and height are swapped. A
  // 2×1 row A B becomes a column with A on top. A negative count gives a negative remainder, so
  // the loop never runs.
  for (int turn = 0; turn < turns % 4; ++turn) {
    Picture next{result.height, result.width,
                 std::vector<uint32_t>(result.pixels.size())};
    for (uint32_t y = 0; y < result.height; ++y) {
      for (uint32_t x = 0; x < result.width; ++x) {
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
  // The region (x, y, width, height) must lie inside picture, because at does no bounds check.
  Picture result{width, height, std::vector<uint32_t>(width * height)};
  for (uint32_t row = 0; row < height; ++row) {
    for (uint32_t column = 0; column < width; ++column) {
      result.at(column, row) = picture.at(x + column, y + row);
    }
  }
  return result;
}

void Paste(Picture& bottom, const Picture& top, int32_t x, int32_t y) {
  for (uint32_t row = 0; row < top.height; ++row) {
    for (uint32_t column = 0; column < top.width; ++column) {
      // Widened to 64 bits so that a negative x plus the column cannot overflow. Negative results
      // fall outside the picture and are skipped.
      const int64_t to_x = x + static_cast<int64_t>(column);
      const int64_t to_y = y + static_cast<int64_t>(row);
      const uint32_t pixel = top.at(column, row);
      if (to_x < 0 || to_y < 0 || to_x >= bottom.width ||
          to_y >= bottom.height || (pixel >> 24) == 0) {
        continue;
      }
      // Any nonzero alpha copies the whole pixel; nothing is blended.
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
      // memcpy copes with any alignment. On a little-endian host the bytes B, G, R, X become the
      // low to high bytes of got.
      memcpy(&got, data + static_cast<size_t>(y) * stride + x * 4, 4);
      const uint32_t want = expected.at(x, y);
      // Shifts 0, 8 and 16 check blue, green and red; the alpha byte is never compared.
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

std::vector<uint8_t> PictureBytes(const Picture& picture, uint32_t stride) {
  // The vector starts zeroed, which leaves the padding between rows zero. stride must be at least
  // width * 4, or the rows overlap and the last one runs past the end.
  std::vector<uint8_t> bytes(static_cast<size_t>(stride) * picture.height);
  for (uint32_t y = 0; y < picture.height; ++y) {
    memcpy(bytes.data() + static_cast<size_t>(y) * stride,
           picture.pixels.data() + static_cast<size_t>(y) * picture.width,
           picture.width * 4);
  }
  return bytes;
}

MovingPicture::MovingPicture(uint32_t width, uint32_t height)
    : width_(width), height_(height) {}

int MovingPicture::BarX(uint64_t frame) const {
  // For a width of 100, frame 13 gives (13*8) % 100 = 4. A zero width is treated as 1 to avoid a
  // modulo by zero.
  const uint64_t span = std::max<uint32_t>(width_, 1);
  return static_cast<int>((frame * kStep) % span);
}

void MovingPicture::Render(uint64_t frame, uint8_t* pixels) const {
  const int bar = BarX(frame);
  for (uint32_t y = 0; y < height_; ++y) {
    uint8_t* row = pixels + uint64_t{y} * stride();
    for (uint32_t x = 0; x < width_; ++x) {
      // The bar is clipped at the right edge and does not wrap around.
      const bool in_bar =
          static_cast<int>(x) >= bar && static_cast<int>(x) < bar + kBarWidth;
      row[4 * x + 0] = in_bar ? 0xFF : static_cast<uint8_t>(x);
      row[4 * x + 1] = in_bar ? 0xFF : static_cast<uint8_t>(y);
      row[4 * x + 2] = in_bar ? 0xFF : 0x40;
      row[4 * x + 3] = 0;
    }
  }
}

std::vector<MovingPicture::Rect> MovingPicture::Damage(uint64_t frame) const {
  std::vector<Rect> damage;
  if (frame == 0) {
    return damage;
  }
  for (int x : {BarX(frame - 1), BarX(frame)}) {
    // The bar's width is clipped at the right edge: with a width of 100, a bar at 96 covers 4
    // columns. The old and new rectangles can overlap or be identical.
    const int width = std::min<int>(kBarWidth, static_cast<int>(width_) - x);
    damage.push_back({x, 0, width, static_cast<int32_t>(height_)});
  }
  return damage;
}

}  // namespace zivera::test
