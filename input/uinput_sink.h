// Copyright 2026 The ZiveraOS Authors
// Injects RFB input into the kernel through two virtual devices, a keyboard
// and an absolute pointer, made with /dev/uinput. When either device cannot
// be made the sink drops every event for its whole life.

#ifndef INPUT_UINPUT_SINK_H_
#define INPUT_UINPUT_SINK_H_

#include <cstdint>

#include "input/input_sink.h"
#include "input/keysym_map.h"
#include "input/uinput_device.h"
#include "input/uinput_io.h"

namespace zivera::vnc::input {

inline constexpr char kUinputPath[] = "/dev/uinput";
inline constexpr char kKeyboardDeviceName[] = "zivera-vnc keyboard";
inline constexpr char kPointerDeviceName[] = "zivera-vnc pointer";
// Key codes the keyboard device announces: 1 up to and including this.
inline constexpr int kLastKeyboardKeyCode = 766;

class UinputInputSink : public InputSink {
 public:
  // `width` x `height` is the picture viewers see; it shows the screen
  // turned `quarter_turns` quarter turns clockwise. Pointer positions on the
  // picture are turned back onto the screen, whose axes span 0 to its width
  // - 1 and 0 to its height - 1. `io` must outlive the sink.
  UinputInputSink(int32_t width,
                  int32_t height,
                  UinputIo* io = UinputIo::System(),
                  int quarter_turns = 0);
  UinputInputSink(const UinputInputSink&) = delete;
  UinputInputSink& operator=(const UinputInputSink&) = delete;
  ~UinputInputSink() override;

  bool ready() const { return ready_; }
  int32_t picture_width() const { return width_; }
  int32_t picture_height() const { return height_; }

  // InputSink:
  void OnKeyEvent(uint32_t keysym, bool down) override;
  void OnPointerEvent(int32_t x, int32_t y, uint32_t button_mask) override;

 private:
  bool CreateKeyboardDevice();
  bool CreatePointerDevice();

  const int32_t width_;
  const int32_t height_;
  const int quarter_turns_;
  UinputIo* const io_;
  KeysymMap keymap_;
  UinputDevice keyboard_;
  UinputDevice pointer_;
  bool ready_ = false;
  uint8_t last_buttons_ = 0;
};

}  // namespace zivera::vnc::input

#endif  // INPUT_UINPUT_SINK_H_
