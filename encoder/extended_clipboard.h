// Copyright 2026 The ZiveraOS Authors
// Messages of the RFB extended clipboard (pseudo-encoding 0xC0A1E5CE): the
// payloads that travel in a cut-text message with a negative length. All
// integers are big-endian; TEXT is UTF-8, zlib-compressed in provide.

#ifndef ENCODER_EXTENDED_CLIPBOARD_H_
#define ENCODER_EXTENDED_CLIPBOARD_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zivera::vnc {

inline constexpr uint32_t kExtendedClipboardEncoding = 0xC0A1E5CE;

inline constexpr uint32_t kExtClipFormatText = 1u << 0;
inline constexpr uint32_t kExtClipActionCaps = 1u << 24;
inline constexpr uint32_t kExtClipActionRequest = 1u << 25;
inline constexpr uint32_t kExtClipActionPeek = 1u << 26;
inline constexpr uint32_t kExtClipActionNotify = 1u << 27;
inline constexpr uint32_t kExtClipActionProvide = 1u << 28;

// Largest TEXT we accept unsolicited, announced in our caps.
inline constexpr uint32_t kExtClipMaxUnsolicitedText = 1u << 20;
// Inflating a provide stops here; longer texts are dropped.
inline constexpr size_t kExtClipInflateLimit = 4u << 20;

struct ExtClipMessage {
  enum Kind {
    kIgnored = 0,
    kCaps = 1,
    kNotify = 2,   // with TEXT
    kProvide = 3,  // with TEXT
    kRequest = 4,  // for TEXT
    kPeek = 5,
  };
  Kind kind = kIgnored;
  uint32_t flags = 0;  // caps only
  std::string text;    // provide only
};

// Never fails outright: anything malformed or unsupported is kIgnored
// (logged where it helps).
ExtClipMessage ParseExtendedClipboard(const uint8_t* data, size_t size);

std::string BuildCaps();
std::string BuildRequest();
std::string BuildNotify(bool has_text);
// Flags, then a fresh zlib stream of (length + 1, text, NUL). Empty if
// compression fails.
std::string BuildProvide(std::string_view text);

}  // namespace zivera::vnc

#endif  // ENCODER_EXTENDED_CLIPBOARD_H_
