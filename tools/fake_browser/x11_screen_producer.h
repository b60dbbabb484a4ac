#ifndef TOOLS_FAKE_BROWSER_X11_SCREEN_PRODUCER_H_
#define TOOLS_FAKE_BROWSER_X11_SCREEN_PRODUCER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/fake_browser/damage_rects.h"
#include "tools/fake_browser/frame_producer.h"

namespace zivera::fake_browser {

// The root window of an X11 screen, read through MIT-SHM. What changed
// comes from the X DAMAGE extension, joined into a few rectangles; the
// first frame is whole. The screen must be 24- or 32-bit TrueColor with
// red 0xff0000, green 0xff00 and blue 0xff in 32-bit little-endian pixels,
// which is the Frame layout, so rows are copied as they are.
class X11ScreenProducer : public FrameProducer {
 public:
  // Connects to `display_name` (":N"). Null, with the reason in `error`,
  // when the display cannot be opened, lacks MIT-SHM or DAMAGE, or its
  // pixels are laid out otherwise.
  static std::unique_ptr<X11ScreenProducer> Create(
      const std::string& display_name,
      std::string* error);
  X11ScreenProducer(const X11ScreenProducer&) = delete;
  X11ScreenProducer& operator=(const X11ScreenProducer&) = delete;
  ~X11ScreenProducer() override;

  uint32_t width() const override { return width_; }
  uint32_t height() const override { return height_; }
  bool FrameDue() override;
  std::vector<mojom::DamageRectPtr> Render(uint8_t* pixels) override;

 private:
  // The Xlib state, kept out of this header: Xlib's macros clash with
  // common names.
  struct X;

  X11ScreenProducer();
  // Reads the damage events queued so far.
  void DrainEvents();

  std::unique_ptr<X> x_;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  bool first_ = true;
  DamageRects changed_{4};
};

}  // namespace zivera::fake_browser

#endif  // TOOLS_FAKE_BROWSER_X11_SCREEN_PRODUCER_H_
