#ifndef TOOLS_FAKE_BROWSER_TEST_PICTURE_H_
#define TOOLS_FAKE_BROWSER_TEST_PICTURE_H_

#include <cstdint>
#include <vector>

#include "mojo/zivera_vnc.mojom.h"

namespace zivera::fake_browser {

namespace mojom = ::zivera::vnc::mojom;

// A moving test picture: a colour gradient (blue follows x, green follows
// y) crossed by a white vertical bar that moves 8 pixels per frame. Pixels
// are 4 bytes, blue, green, red, unused.
class TestPicture {
 public:
  static constexpr int kBarWidth = 32;
  static constexpr int kStep = 8;

  TestPicture(uint32_t width, uint32_t height);

  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  uint32_t stride() const { return width_ * 4; }
  uint64_t size() const { return uint64_t{stride()} * height_; }

  // Renders frame number |frame| into |pixels| (size() bytes).
  void Render(uint64_t frame, uint8_t* pixels) const;
  // Where the bar is in frame |frame|.
  int BarX(uint64_t frame) const;
  // What changed from frame - 1 to |frame|; empty (everything) for frame 0.
  std::vector<mojom::DamageRectPtr> Damage(uint64_t frame) const;

 private:
  uint32_t width_;
  uint32_t height_;
};

}  // namespace zivera::fake_browser

#endif  // TOOLS_FAKE_BROWSER_TEST_PICTURE_H_
