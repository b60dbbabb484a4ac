// Copyright 2026 The ZiveraOS Authors
// Small pieces of the RFB server that need no server: framebuffer geometry,
// the pixel format, the cursor shape, damage clipping and the cut-text
// character sets.

#ifndef ENCODER_VNC_UTILS_H_
#define ENCODER_VNC_UTILS_H_

#include <rfb/rfb.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "capture/frame.h"

namespace zivera::vnc {

// `width` rounded up to a multiple of 4 pixels.
uint32_t PaddedWidth(uint32_t width);

// 32 bits per pixel, depth 24, true colour, red at bit 16, green at 8, blue
// at 0: in memory blue, green, red, unused, exactly like a captured Frame.
void ApplyServerPixelFormat(rfbScreenInfoPtr screen);

// The outlined arrow, 12 x 19, hot spot (0, 0). Owned by the caller until
// handed to rfbSetCursor.
rfbCursorPtr MakeArrowCursor();

// Corners (exclusive end) of `rect` clipped to the screen; nullopt when
// nothing is left.
struct ScreenRect {
  int x1, y1, x2, y2;
  bool operator==(const ScreenRect&) const = default;
};
std::optional<ScreenRect> ClipDamage(const capture::DamageRect& rect,
                                     uint32_t screen_width,
                                     uint32_t screen_height);

// UTF-8 to Latin-1 for classic cut text: code points above 255 become '?'
// and bytes of malformed sequences are dropped.
std::string Utf8ToLatin1(std::string_view utf8);
// Latin-1 (classic cut text from clients) to UTF-8.
std::string Latin1ToUtf8(std::string_view latin1);

}  // namespace zivera::vnc

#endif  // ENCODER_VNC_UTILS_H_
