// Copyright 2026 The ZiveraOS Authors

#include "tools/fake_arc_host/toy_video.h"

#include <zlib.h>

#include <cstring>

namespace arc::fake::toy {
namespace {

// Leads every compressed frame record.
constexpr char kFrameMagic[4] = {'Z', 'T', 'O', 'Y'};
// Leads every record that EncodeToyPicture writes.
constexpr char kEncodedMagic[4] = {'Z', 'E', 'N', 'C'};
// Largest width or height ParseToyFrame accepts.
constexpr uint32_t kMaxSide = 4096;

// Appends the low byte first; 0x01020304 becomes 04 03 02 01.
void PutU32(uint32_t value, std::vector<uint8_t>* out) {
  for (int i = 0; i < 4; ++i)
    out->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

uint32_t GetU32(const uint8_t* p) {
  // The top byte is widened before shifting so bit 31 does not land in a signed int.
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Wraps mod 256; the next frame index adds 37 at every pixel, so neighbouring frames differ
// everywhere.
uint8_t LumaAt(uint32_t index, uint32_t x, uint32_t y) {
  return static_cast<uint8_t>(x + 2 * y + 37 * index);
}

uint8_t ChromaAt(uint32_t index, uint32_t x, uint32_t y, int plane) {
  // The two chroma planes differ by 100 mod 256 at the same position.
  return static_cast<uint8_t>(64 + 11 * index + 3 * x + y + 100 * plane);
}

}  // namespace

std::vector<uint8_t> EncodeToyFrame(const ToyFrame& frame) {
  // 4 magic bytes plus three 4-byte fields make kToyFrameSize, 16.
  std::vector<uint8_t> out(kFrameMagic, kFrameMagic + 4);
  PutU32(frame.width, &out);
  PutU32(frame.height, &out);
  PutU32(frame.index, &out);
  return out;
}

std::optional<ToyFrame> ParseToyFrame(std::span<const uint8_t> bytes) {
  // The size check comes first, so memcmp and the three reads stay inside the 16 bytes.
  if (bytes.size() != kToyFrameSize ||
      std::memcmp(bytes.data(), kFrameMagic, 4) != 0) {
    return std::nullopt;
  }
  ToyFrame frame{GetU32(&bytes[4]), GetU32(&bytes[8]), GetU32(&bytes[12])};
  if (frame.width == 0 || frame.height == 0 || frame.width > kMaxSide ||
      frame.height > kMaxSide) {
    return std::nullopt;
  }
  return frame;
}

uint32_t AlignToMacroblock(uint32_t value) {
  // Rounds up to a multiple of 16: 1 becomes 16, 16 stays 16, 17 becomes 32.
  return (value + kMacroblock - 1) / kMacroblock * kMacroblock;
}

// Writes only the visible area; bytes past width in each stride row are left as they were.
void PaintPattern(uint32_t index, const Nv12Layout& layout, uint8_t* base) {
  for (uint32_t y = 0; y < layout.height; ++y) {
    uint8_t* row = base + layout.y_offset + size_t{y} * layout.stride;
    for (uint32_t x = 0; x < layout.width; ++x)
      row[x] = LumaAt(index, x, y);
  }
  // Chroma is halved both ways, rounded up: a 5x3 picture gets 3 UV pairs per row over 2 rows.
  for (uint32_t y = 0; y < (layout.height + 1) / 2; ++y) {
    uint8_t* row = base + layout.uv_offset + size_t{y} * layout.stride;
    for (uint32_t x = 0; x < (layout.width + 1) / 2; ++x) {
      row[2 * x] = ChromaAt(index, x, y, 0);
      row[2 * x + 1] = ChromaAt(index, x, y, 1);
    }
  }
}

// Checks the same bytes PaintPattern writes, stopping at the first mismatch.
bool HasPattern(uint32_t index, const Nv12Layout& layout, const uint8_t* base) {
  for (uint32_t y = 0; y < layout.height; ++y) {
    const uint8_t* row = base + layout.y_offset + size_t{y} * layout.stride;
    for (uint32_t x = 0; x < layout.width; ++x) {
      if (row[x] != LumaAt(index, x, y))
        return false;
    }
  }
  for (uint32_t y = 0; y < (layout.height + 1) / 2; ++y) {
    const uint8_t* row = base + layout.uv_offset + size_t{y} * layout.stride;
    for (uint32_t x = 0; x < (layout.width + 1) / 2; ++x) {
      if (row[2 * x] != ChromaAt(index, x, y, 0) ||
          row[2 * x + 1] != ChromaAt(index, x, y, 1)) {
        return false;
      }
    }
  }
  return true;
}

std::vector<uint8_t> EncodeToyPicture(uint32_t index,
                                      bool keyframe,
                                      const Nv12Layout& layout,
                                      const uint8_t* base) {
  // Starts from zlib's initial CRC value.
  uLong crc = crc32(0L, Z_NULL, 0);
  for (uint32_t y = 0; y < layout.height; ++y) {
    crc = crc32(crc, base + layout.y_offset + size_t{y} * layout.stride,
                layout.width);
  }
  // Each UV row holds byte pairs, so width 5 covers 6 bytes.
  const uint32_t chroma_bytes = (layout.width + 1) / 2 * 2;
  for (uint32_t y = 0; y < (layout.height + 1) / 2; ++y) {
    crc = crc32(crc, base + layout.uv_offset + size_t{y} * layout.stride,
                chroma_bytes);
  }
  // 4 magic + 4 index + 1 flag + 4 CRC = 13 bytes, kToyEncodedSize.
  std::vector<uint8_t> out(kEncodedMagic, kEncodedMagic + 4);
  PutU32(index, &out);
  out.push_back(keyframe ? 1 : 0);
  PutU32(static_cast<uint32_t>(crc), &out);
  return out;
}

}  // namespace arc::fake::toy
