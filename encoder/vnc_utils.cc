// Copyright 2026 The ZiveraOS Authors

#include "encoder/vnc_utils.h"

#include <algorithm>

#include "base/logging.h"
#include "base/strings/utf8.h"

namespace zivera::vnc {

namespace {

// Width and height of the arrow; the static_assert below ties the length of kArrowShape to them.
constexpr int kCursorWidth = 12;
constexpr int kCursorHeight = 19;
// One row of 12 characters per line; x is a set pixel.
constexpr char kArrowShape[] =
    "x           "
    "xx          "
    "x x         "
    "x  x        "
    "x   x       "
    "x    x      "
    "x     x     "
    "x      x    "
    "x       x   "
    "x        x  "
    "x         x "
    "x    xxxxxxx"
    "x   x x     "
    "x  x   x    "
    "x x    x    "
    "xx      x   "
    "x       x   "
    "         x  "
    "         x  ";
// sizeof counts the terminating NUL, hence the minus one, so a row added, dropped or mistyped
// stops the build.
static_assert(sizeof(kArrowShape) - 1 == kCursorWidth * kCursorHeight);

}  // namespace

uint32_t PaddedWidth(uint32_t width) {
  // Adding 3 and clearing the two low bits rounds up to a multiple of 4: 1366 + 3 = 1369, masked
  // to 1368, while 1920 stays 1920.
  const uint32_t padded = (width + 3u) & ~3u;
  // For widths above 0xFFFFFFFC the sum wraps, so padded comes out smaller than width and this
  // check fails.
  CHECK(padded >= width) << "w >= source_width";
  CHECK(padded - width < 4u) << "w - source_width < 4u";
  return padded;
}

void ApplyServerPixelFormat(rfbScreenInfoPtr screen) {
  rfbPixelFormat& format = screen->serverFormat;
  format.bitsPerPixel = 32;
  format.depth = 24;
  format.bigEndian = 0;
  format.trueColour = 1;
  format.redMax = 255;
  format.greenMax = 255;
  format.blueMax = 255;
  format.redShift = 16;
  format.greenShift = 8;
  format.blueShift = 0;
}

rfbCursorPtr MakeArrowCursor() {
  // libvncserver copies the shape into bitmaps of its own.
  rfbCursorPtr cursor = rfbMakeXCursor(kCursorWidth, kCursorHeight,
                                       const_cast<char*>(kArrowShape), nullptr);
  // A null cursor is returned unchanged, and the hot spot is set only when there is a cursor to
  // hold it.
  if (cursor) {
    // The hot spot is the top-left pixel, the arrow's tip, which is the set pixel of the first
    // row.
    cursor->xhot = 0;
    cursor->yhot = 0;
  }
  return cursor;
}

std::optional<ScreenRect> ClipDamage(const capture::DamageRect& rect,
                                     uint32_t screen_width,
                                     uint32_t screen_height) {
  // 64-bit sums: x + width may overflow 32 bits.
  const int64_t x1 = std::max<int64_t>(rect.x, 0);
  // Negative origins clamp to 0 and far edges clamp to the screen: {-10, -10, 20, 20} on 104 x 60
  // gives x1 = 0, x2 = min(10, 104) = 10.
  const int64_t y1 = std::max<int64_t>(rect.y, 0);
  const int64_t x2 =
      std::min<int64_t>(int64_t{rect.x} + rect.width, screen_width);
  const int64_t y2 =
      std::min<int64_t>(int64_t{rect.y} + rect.height, screen_height);
  // A zero or negative size, or a rect wholly off screen, leaves a start at or past its end: {-20,
  // 0, 20, 10} gives x1 = x2 = 0.
  if (x1 >= x2 || y1 >= y2)
    return std::nullopt;
  return ScreenRect{static_cast<int>(x1), static_cast<int>(y1),
                    static_cast<int>(x2), static_cast<int>(y2)};
}

std::string Utf8ToLatin1(std::string_view utf8) {
  std::string out;
  // Each character yields at most one output byte, so the input size is an upper bound.
  out.reserve(utf8.size());
  while (!utf8.empty()) {
    uint32_t code_point = 0;
    const size_t length = base::Utf8SequenceLength(utf8, &code_point);
    if (length == 0) {
      // A byte that starts no character is dropped; the next one may.
      utf8.remove_prefix(1);
      continue;
    }
    // Code points 0 to 255 equal their Latin-1 byte values.
    out.push_back(code_point < 256 ? static_cast<char>(code_point) : '?');
    utf8.remove_prefix(length);
  }
  return out;
}

std::string Latin1ToUtf8(std::string_view latin1) {
  std::string out;
  // Each Latin-1 byte becomes at most two UTF-8 bytes.
  out.reserve(latin1.size() * 2);
  for (char c : latin1) {
    const uint8_t byte = static_cast<uint8_t>(c);
    if (byte < 0x80) {
      out.push_back(c);
    } else {
      // A byte of 0x80 or above becomes a lead byte carrying its top two bits and a continuation
      // byte carrying its low six: 0xE9 gives 0xC3 0xA9.
      out.push_back(static_cast<char>(0xC0 | (byte >> 6)));
      out.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
    }
  }
  return out;
}

}  // namespace zivera::vnc
