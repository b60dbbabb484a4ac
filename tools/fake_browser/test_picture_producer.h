#ifndef TOOLS_FAKE_BROWSER_TEST_PICTURE_PRODUCER_H_
#define TOOLS_FAKE_BROWSER_TEST_PICTURE_PRODUCER_H_

#include <cstdint>
#include <vector>

#include "testing/test_picture.h"
#include "tools/fake_browser/frame_producer.h"

namespace zivera::fake_browser {

// The moving test picture, one step per frame. A still one shows its first
// frame and then stands still, as a compositor whose screen does not change
// sends nothing.
class TestPictureProducer : public FrameProducer {
 public:
  TestPictureProducer(uint32_t width, uint32_t height, bool still);

  uint32_t width() const override { return picture_.width(); }
  uint32_t height() const override { return picture_.height(); }
  bool FrameDue() override;
  std::vector<mojom::DamageRectPtr> Render(uint8_t* pixels) override;

 private:
  const test::MovingPicture picture_;
  const bool still_;
  uint64_t frame_ = 0;
};

}  // namespace zivera::fake_browser

#endif  // TOOLS_FAKE_BROWSER_TEST_PICTURE_PRODUCER_H_
