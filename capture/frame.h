#ifndef CAPTURE_FRAME_H_
#define CAPTURE_FRAME_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "base/functional/callback.h"
#include "base/time/time.h"

namespace zivera::vnc::capture {

// A changed area in frame pixels. May reach outside the frame; consumers
// clip.
struct DamageRect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
};

// One captured picture. Pixels are 4 bytes each in memory order blue,
// green, red, ignored (a little-endian 0xXXRRGGBB word); rows top first,
// `stride` bytes apart (at least 4 * width).
//
// `data` is borrowed: the producing source owns the pixels and frees them
// once the callback that received the frame returns. A consumer that needs
// them later copies them during the call. Destroying a Frame frees only the
// record and its damage list.
struct Frame {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t stride = 0;
  const uint8_t* data = nullptr;
  // Empty: treat the whole frame as changed.
  std::vector<DamageRect> damage;
  base::TimeTicks capture_time;
};

// Receives frames one by one, with ownership of the record. A null frame
// means that the source's stream ended on its own.
using FrameCallback = base::RepeatingCallback<void(std::unique_ptr<Frame>)>;

}  // namespace zivera::vnc::capture

#endif  // CAPTURE_FRAME_H_
