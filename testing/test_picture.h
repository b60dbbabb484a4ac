#ifndef TESTING_TEST_PICTURE_H_
#define TESTING_TEST_PICTURE_H_

#include <cstdint>
#include <string>
#include <vector>

namespace zivera::test {

// The test pictures of every area: a still picture whose pixels show any
// shift, flip or turn, and a moving one for stand-ins and demos.

// A picture of 0xAARRGGBB words, rows top first: in memory the blue, green,
// red, alpha bytes of a captured frame.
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

// The picture's rows `stride` bytes apart (at least width * 4), the bytes
// between rows zero.
std::vector<uint8_t> PictureBytes(const Picture& picture, uint32_t stride);

// A moving picture: a colour gradient (blue follows x, green follows y)
// crossed by a white vertical bar that moves kStep pixels per frame. Pixels
// are 4 bytes, blue, green, red, unused.
class MovingPicture {
 public:
  static constexpr int kBarWidth = 32;
  static constexpr int kStep = 8;

  struct Rect {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
  };

  MovingPicture(uint32_t width, uint32_t height);

  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  uint32_t stride() const { return width_ * 4; }
  uint64_t size() const { return uint64_t{stride()} * height_; }

  // Renders frame number `frame` into `pixels` (size() bytes).
  void Render(uint64_t frame, uint8_t* pixels) const;
  // Where the bar is in frame `frame`.
  int BarX(uint64_t frame) const;
  // What changed from frame - 1 to `frame`; empty (everything) for frame 0.
  std::vector<Rect> Damage(uint64_t frame) const;

 private:
  uint32_t width_;
  uint32_t height_;
};

}  // namespace zivera::test

#endif  // TESTING_TEST_PICTURE_H_
