// Copyright 2026 The ZiveraOS Authors
// Where the keyboard, pointer and clipboard events of RFB clients end up.
// Called on the RFB server's sequence only.

#ifndef INPUT_INPUT_SINK_H_
#define INPUT_INPUT_SINK_H_

#include <cstddef>
#include <cstdint>

namespace zivera::vnc::input {

class InputSink {
 public:
  virtual ~InputSink() = default;

  // `keysym` is an X11 keysym as RFB carries it.
  virtual void OnKeyEvent(uint32_t keysym, bool down) = 0;
  // `button_mask` is the RFB mask: bit 0 left, 1 middle, 2 right, 3 wheel
  // up, 4 wheel down, 5 wheel left, 6 wheel right.
  virtual void OnPointerEvent(int32_t x, int32_t y, uint32_t button_mask) = 0;
  // UTF-8 text that a client placed on its clipboard.
  virtual void OnClipboardText(const char* /*text*/, size_t /*length*/) {}
};

}  // namespace zivera::vnc::input

#endif  // INPUT_INPUT_SINK_H_
