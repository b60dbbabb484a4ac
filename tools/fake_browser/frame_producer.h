#ifndef TOOLS_FAKE_BROWSER_FRAME_PRODUCER_H_
#define TOOLS_FAKE_BROWSER_FRAME_PRODUCER_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "mojo/zivera_vnc.mojom.h"

namespace zivera::fake_browser {

namespace mojom = ::zivera::vnc::mojom;

// The pictures of one frame stream. Pixels are 4 bytes, blue, green, red,
// unused; rows are 4 * width bytes apart.
class FrameProducer {
 public:
  virtual ~FrameProducer() = default;

  virtual uint32_t width() const = 0;
  virtual uint32_t height() const = 0;
  uint32_t stride() const { return width() * 4; }
  uint64_t size() const { return uint64_t{stride()} * height(); }

  // Whether the picture changed since the last frame (always true before
  // the first one).
  virtual bool FrameDue() = 0;
  // Renders the next frame into `pixels` (size() bytes) and returns what
  // changed since the previous frame (empty: everything).
  virtual std::vector<mojom::DamageRectPtr> Render(uint8_t* pixels) = 0;
};

// Makes the producer of a stream of `display`; null when it cannot.
using FrameProducerFactory = std::function<std::unique_ptr<FrameProducer>(
    const mojom::DisplayInfo& display)>;

}  // namespace zivera::fake_browser

#endif  // TOOLS_FAKE_BROWSER_FRAME_PRODUCER_H_
