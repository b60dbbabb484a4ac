// Copyright 2026 The ZiveraOS Authors
// Extended-clipboard payloads as a client sends them.

#include <cstddef>
#include <cstdint>

#include "base/logging.h"
#include "encoder/extended_clipboard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    logging::SetMinLogLevel(logging::LOGGING_FATAL);
    return true;
  }();
  (void)quiet;
  zivera::vnc::ExtClipMessage message =
      zivera::vnc::ParseExtendedClipboard(data, size);
  // A provide's text never exceeds what can be inflated.
  if (message.text.size() > zivera::vnc::kExtClipInflateLimit)
    __builtin_trap();
  return 0;
}
