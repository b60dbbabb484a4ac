/*
 * Draws the moving picture one step per Render: it renders frame_ into the caller's buffer, then
 * advances frame_ and turns that frame's damage rectangles into mojom ones.
 */
#include "tools/fake_browser/test_picture_producer.h"

namespace zivera::fake_browser {

TestPictureProducer::TestPictureProducer(uint32_t width,
                                         uint32_t height,
                                         bool still)
    : picture_(width, height), still_(still) {}

bool TestPictureProducer::FrameDue() {
  // A still producer is due only before its first Render, which moves frame_ to 1.
  return !still_ || frame_ == 0;
}

std::vector<mojom::DamageRectPtr> TestPictureProducer::Render(uint8_t* pixels) {
  picture_.Render(frame_, pixels);
  std::vector<mojom::DamageRectPtr> damage;
  for (const test::MovingPicture::Rect& rect : picture_.Damage(frame_++)) {
    damage.push_back(
        mojom::DamageRect::New(rect.x, rect.y, rect.width, rect.height));
  }
  return damage;
}

}  // namespace zivera::fake_browser
