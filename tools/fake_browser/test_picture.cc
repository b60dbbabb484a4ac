/*
 * Draws a gradient with a white vertical bar that moves kStep pixels per frame and wraps at the
 * width. The damage it reports is the bar's old and new columns, and frame 0 reports none.
 */
#include "tools/fake_browser/test_picture.h"

#include <algorithm>

namespace zivera::fake_browser {

TestPicture::TestPicture(uint32_t width, uint32_t height)
    : width_(width), height_(height) {}

int TestPicture::BarX(uint64_t frame) const {
  // A zero width counts as 1, so the modulo never divides by zero.
  uint64_t span = std::max<uint32_t>(width_, 1);
  return static_cast<int>((frame * kStep) % span);
}

void TestPicture::Render(uint64_t frame, uint8_t* pixels) const {
  int bar = BarX(frame);
  for (uint32_t y = 0; y < height_; ++y) {
    uint8_t* row = pixels + uint64_t{y} * stride();
    for (uint32_t x = 0; x < width_; ++x) {
      bool in_bar =
          static_cast<int>(x) >= bar && static_cast<int>(x) < bar + kBarWidth;
      // Outside the bar, the first two bytes take the low 8 bits of x and y.
      row[4 * x + 0] = in_bar ? 0xFF : static_cast<uint8_t>(x);
      row[4 * x + 1] = in_bar ? 0xFF : static_cast<uint8_t>(y);
      row[4 * x + 2] = in_bar ? 0xFF : 0x40;
      row[4 * x + 3] = 0;
    }
  }
}

std::vector<mojom::DamageRectPtr> TestPicture::Damage(uint64_t frame) const {
  std::vector<mojom::DamageRectPtr> damage;
  if (frame == 0)
    return damage;
  for (int x : {BarX(frame - 1), BarX(frame)}) {
    // Clipped at the right edge: a bar starting 5 pixels from it reports a width of 5.
    int width = std::min<int>(kBarWidth, static_cast<int>(width_) - x);
    damage.push_back(
        mojom::DamageRect::New(x, 0, width, static_cast<int32_t>(height_)));
  }
  return damage;
}

}  // namespace zivera::fake_browser
