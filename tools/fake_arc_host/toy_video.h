// Copyright 2026 The ZiveraOS Authors

#ifndef TOOLS_FAKE_ARC_HOST_TOY_VIDEO_H_
#define TOOLS_FAKE_ARC_HOST_TOY_VIDEO_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace arc::fake::toy {

// The stand-in browser's video "codec". A compressed frame is a 16-byte
// record: "ZTOY", then width, height and frame index as little-endian
// uint32. Decoding paints the frame's pattern; encoding writes an "ZENC"
// record with the index, a keyframe flag and the CRC32 of the planes.
struct ToyFrame {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t index = 0;
};

constexpr size_t kToyFrameSize = 16;
constexpr size_t kToyEncodedSize = 13;
// Decoded pictures are allocated in whole 16x16 macroblocks.
constexpr uint32_t kMacroblock = 16;

std::vector<uint8_t> EncodeToyFrame(const ToyFrame& frame);
// Nullopt unless |bytes| holds exactly one well-formed record with a size in
// 1..4096 per side.
std::optional<ToyFrame> ParseToyFrame(std::span<const uint8_t> bytes);

uint32_t AlignToMacroblock(uint32_t value);

// One NV12 picture in memory: Y plane, then interleaved UV at |uv_offset|.
struct Nv12Layout {
  uint32_t width = 0;   // visible
  uint32_t height = 0;  // visible
  uint32_t stride = 0;
  size_t y_offset = 0;
  size_t uv_offset = 0;
};

// The pattern of frame |index| over the visible area of |layout|.
void PaintPattern(uint32_t index, const Nv12Layout& layout, uint8_t* base);
// Whether the visible area holds frame |index|'s pattern.
bool HasPattern(uint32_t index, const Nv12Layout& layout, const uint8_t* base);

// "ZENC", index, keyframe flag, CRC32 of the visible Y then UV rows.
std::vector<uint8_t> EncodeToyPicture(uint32_t index,
                                      bool keyframe,
                                      const Nv12Layout& layout,
                                      const uint8_t* base);

}  // namespace arc::fake::toy

#endif  // TOOLS_FAKE_ARC_HOST_TOY_VIDEO_H_
