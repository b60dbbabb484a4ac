// Copyright 2026 The ZiveraOS Authors

#include "input/uinput_sink.h"

#include <fcntl.h>
#include <linux/input.h>
#include <linux/uinput.h>

#include <cstring>
#include <ios>
#include <utility>

#include "base/logging.h"

namespace zivera::vnc::input {

namespace {

// With O_NONBLOCK a write that would block fails with EAGAIN instead; EmitEvent retries only
// EINTR, so such an event is lost.
constexpr int kOpenFlags = O_WRONLY | O_NONBLOCK | O_CLOEXEC;

// RFB button mask bits.
constexpr uint8_t kLeftBit = 1 << 0;
constexpr uint8_t kMiddleBit = 1 << 1;
constexpr uint8_t kRightBit = 1 << 2;
constexpr uint8_t kWheelUpBit = 1 << 3;
constexpr uint8_t kWheelDownBit = 1 << 4;
constexpr uint8_t kWheelLeftBit = 1 << 5;
constexpr uint8_t kWheelRightBit = 1 << 6;

// The result is ignored; IoctlRetrying has already logged any failure. memset leaves fuzz, flat
// and resolution at zero.
void SetAbsoluteAxis(UinputDevice& device, uint16_t code, int32_t maximum) {
  uinput_abs_setup setup;
  memset(&setup, 0, sizeof(setup));
  setup.code = code;
  setup.absinfo.minimum = 0;
  setup.absinfo.maximum = maximum;
  device.Ioctl(UI_ABS_SETUP, reinterpret_cast<unsigned long>(&setup));
}

}  // namespace

UinputInputSink::UinputInputSink(int32_t width,
                                 int32_t height,
                                 UinputIo* io,
                                 int quarter_turns)
    : width_(width),
      height_(height),
      quarter_turns_(((quarter_turns % 4) + 4) % 4),
      io_(io) {
  keymap_.Build();
  // && short-circuits: when the keyboard fails, the pointer is never opened. Either way, whatever
  // was opened is kept until Reset.
  ready_ = CreateKeyboardDevice() && CreatePointerDevice();
  if (!ready_)
    LOG(ERROR)
        << "UinputInputSink failed to initialize; events will be dropped";
}

UinputInputSink::~UinputInputSink() {
  keyboard_.Reset();
  pointer_.Reset();
}

bool UinputInputSink::CreateKeyboardDevice() {
  base::ScopedFD fd = io_->Open(kUinputPath, kOpenFlags);
  if (!fd.is_valid()) {
    PLOG(ERROR) << "open /dev/uinput (keyboard)";
    return false;
  }
  // Move-assigns over the default-constructed member, which holds nothing to destroy.
  keyboard_ = UinputDevice(io_, std::move(fd));
  // Only this ioctl and Create can fail the keyboard; refused key bits are ignored.
  if (!keyboard_.Ioctl(UI_SET_EVBIT, EV_KEY))
    return false;
  // A key the kernel refuses is logged and left out; the rest still work.
  for (int code = 1; code <= kLastKeyboardKeyCode; ++code)
    keyboard_.Ioctl(UI_SET_KEYBIT, code);
  return keyboard_.Create(kKeyboardDeviceName);
}

bool UinputInputSink::CreatePointerDevice() {
  base::ScopedFD fd = io_->Open(kUinputPath, kOpenFlags);
  if (!fd.is_valid()) {
    PLOG(ERROR) << "open /dev/uinput (pointer)";
    return false;
  }
  pointer_ = UinputDevice(io_, std::move(fd));
  // The results of these set-up ioctls are ignored; only Create decides whether the pointer
  // succeeds.
  pointer_.Ioctl(UI_SET_EVBIT, EV_KEY);
  pointer_.Ioctl(UI_SET_KEYBIT, BTN_LEFT);
  pointer_.Ioctl(UI_SET_KEYBIT, BTN_RIGHT);
  pointer_.Ioctl(UI_SET_KEYBIT, BTN_MIDDLE);
  pointer_.Ioctl(UI_SET_EVBIT, EV_ABS);
  pointer_.Ioctl(UI_SET_ABSBIT, ABS_X);
  pointer_.Ioctl(UI_SET_ABSBIT, ABS_Y);
  pointer_.Ioctl(UI_SET_EVBIT, EV_REL);
  pointer_.Ioctl(UI_SET_RELBIT, REL_WHEEL);
  pointer_.Ioctl(UI_SET_RELBIT, REL_HWHEEL);
  // The screen is the picture turned back.
  const bool sideways = quarter_turns_ % 2 == 1;
  SetAbsoluteAxis(pointer_, ABS_X, (sideways ? height_ : width_) - 1);
  SetAbsoluteAxis(pointer_, ABS_Y, (sideways ? width_ : height_) - 1);
  return pointer_.Create(kPointerDeviceName);
}

void UinputInputSink::OnKeyEvent(uint32_t keysym, bool down) {
  if (!ready_)
    return;
  // The client's own shift events select the level; the code is the same.
  const uint16_t code = keymap_.Lookup(keysym);
  // Lookup gives 0 for a keysym that has no code.
  if (code == 0) {
    VLOG(1) << "Dropping unknown keysym 0x" << std::hex << keysym;
    return;
  }
  // Each key change is followed by its own SYN_REPORT, so the kernel delivers it at once.
  keyboard_.EmitEvent(EV_KEY, code, down ? 1 : 0);
  keyboard_.EmitEvent(EV_SYN, SYN_REPORT, 0);
}

void UinputInputSink::OnPointerEvent(int32_t x,
                                     int32_t y,
                                     uint32_t button_mask) {
  if (!ready_)
    return;
  // Clamping happens on the picture, before turning: on 1920 x 1080, x = -5 becomes 0 and y =
  // 10000 becomes 1079.
  if (x < 0)
    x = 0;
  else if (x >= width_)
    x = width_ - 1;
  if (y < 0)
    y = 0;
  else if (y >= height_)
    y = height_ - 1;
  // Each quarter turn back: picture (x, y) of width w shows screen (y, w-1-x).
  int32_t picture_width = width_;
  int32_t picture_height = height_;
  // Each pass swaps the sizes, so a second turn uses the old height as the width. Example: a 3 x 5
  // picture turned once maps its point (2, 0) to screen_x = 0 and y = 3 - 1 - 2 = 0.
  for (int turn = 0; turn < quarter_turns_; ++turn) {
    const int32_t screen_x = y;
    y = picture_width - 1 - x;
    x = screen_x;
    std::swap(picture_width, picture_height);
  }
  pointer_.EmitEvent(EV_ABS, ABS_X, x);
  pointer_.EmitEvent(EV_ABS, ABS_Y, y);

  // Only bits 0 to 6 of the low byte have a meaning here; any higher bits are dropped.
  const uint8_t mask = static_cast<uint8_t>(button_mask & 0xFF);
  // XOR leaves the bits that differ from the last report, so held buttons repeat nothing. For
  // example, going from 0x01 to 0x05 changes only 0x04 and emits BTN_RIGHT 1.
  const uint8_t changed = mask ^ last_buttons_;
  if (changed & kLeftBit)
    pointer_.EmitEvent(EV_KEY, BTN_LEFT, (mask & kLeftBit) ? 1 : 0);
  if (changed & kMiddleBit)
    pointer_.EmitEvent(EV_KEY, BTN_MIDDLE, (mask & kMiddleBit) ? 1 : 0);
  if (changed & kRightBit)
    pointer_.EmitEvent(EV_KEY, BTN_RIGHT, (mask & kRightBit) ? 1 : 0);

  // A wheel "button" steps once when pressed; its release is silent.
  const uint8_t pressed = changed & mask;
  if (pressed & kWheelUpBit)
    pointer_.EmitEvent(EV_REL, REL_WHEEL, 1);
  if (pressed & kWheelDownBit)
    pointer_.EmitEvent(EV_REL, REL_WHEEL, -1);
  if (pressed & kWheelLeftBit)
    pointer_.EmitEvent(EV_REL, REL_HWHEEL, -1);
  if (pressed & kWheelRightBit)
    pointer_.EmitEvent(EV_REL, REL_HWHEEL, 1);

  // Sent on every call, even when only the position moved.
  pointer_.EmitEvent(EV_SYN, SYN_REPORT, 0);
  // Updated only after a report is sent, and never while the sink is not ready.
  last_buttons_ = mask;
}

}  // namespace zivera::vnc::input
