#ifndef CAPTURE_TILE_DAMAGE_H_
#define CAPTURE_TILE_DAMAGE_H_

#include <cstdint>
#include <vector>

#include "capture/frame.h"

namespace zivera::vnc::capture {

// Finds what changed between one captured picture and the next by comparing
// them in square tiles, so that a still screen costs a comparison instead of
// an encode of every pixel. Keeps a copy of the last picture.
class TileDamage {
 public:
  enum class Change { kNone, kSome, kWhole };

  static constexpr uint32_t kTileSize = 64;

  TileDamage() = default;
  TileDamage(const TileDamage&) = delete;
  TileDamage& operator=(const TileDamage&) = delete;

  // Compares `pixels` (4 bytes each, rows `stride` bytes apart) with the
  // previous picture and remembers them. For kSome, `damage` gets the
  // changed tiles, those side by side in a row of tiles joined, clipped to
  // the picture. The first picture, one of another size and the first after
  // Reset() are kWhole.
  Change Update(const uint8_t* pixels,
                uint32_t width,
                uint32_t height,
                uint32_t stride,
                std::vector<DamageRect>* damage);

  // The next picture counts as changed everywhere.
  void Reset();

 private:
  std::vector<uint8_t> previous_;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  std::vector<bool> tile_changed_;
};

}  // namespace zivera::vnc::capture

#endif  // CAPTURE_TILE_DAMAGE_H_
