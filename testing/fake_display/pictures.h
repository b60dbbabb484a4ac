#ifndef TESTING_FAKE_DISPLAY_PICTURES_H_
#define TESTING_FAKE_DISPLAY_PICTURES_H_

#include <cstdint>
#include <string>
#include <vector>

namespace zivera::test {

// A picture of 0xAARRGGBB words, rows top first.
struct Picture {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint32_t> pixels;

  uint32_t at(uint32_t x, uint32_t y) const { return pixels[y * width + x]; }
  uint32_t& at(uint32_t x, uint32_t y) { return pixels[y * width + x]; }
};

// Opaque pixels that differ from each neighbour in every colour channel,
// so a shift, a flip or a turn shows. `seed` tells pictures apart.
Picture PatternPicture(uint32_t width, uint32_t height, uint32_t seed);

Picture SolidPicture(uint32_t width, uint32_t height, uint32_t argb);

// The picture turned a quarter turn clockwise `turns` times.
Picture Turned(const Picture& picture, int turns);

// The part of `picture` at (x, y) of the given size.
Picture Cropped(const Picture& picture,
                uint32_t x,
                uint32_t y,
                uint32_t width,
                uint32_t height);

// Copies `top` onto `bottom` at (x, y), dropping what falls outside and
// the pixels of `top` whose alpha is zero.
void Paste(Picture& bottom, const Picture& top, int32_t x, int32_t y);

// Empty when the BGRX rows at `data` (`stride` bytes apart) show `expected`
// within one step per colour channel, ignoring the fourth byte; otherwise
// the first difference.
std::string ComparePixels(const Picture& expected,
                          const uint8_t* data,
                          uint32_t stride);

}  // namespace zivera::test

#endif  // TESTING_FAKE_DISPLAY_PICTURES_H_
