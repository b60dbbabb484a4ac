// Copyright 2026 The ZiveraOS Authors

#include "input/ash_input_sink.h"

#include <ios>
#include <string>

#include "base/logging.h"

namespace zivera::vnc::input {

namespace {

// RFB button mask bits that are wheel steps.
constexpr uint8_t kWheelUpBit = 1 << 3;
constexpr uint8_t kWheelDownBit = 1 << 4;

}  // namespace

AshInputSink::AshInputSink(BrowserServices* chrome) : chrome_(chrome) {
  CHECK(chrome_);
  keymap_.Build();
}

AshInputSink::~AshInputSink() = default;

void AshInputSink::OnKeyEvent(uint32_t keysym, bool down) {
  mojom::InputInjectionService* service = chrome_->GetInputInjectionService();
  if (!service)
    return;
  const uint16_t code = keymap_.Lookup(keysym);
  if (code != 0) {
    service->InjectKey(code, down);
    return;
  }
  VLOG(1) << "AshInputSink: dropping unknown keysym 0x" << std::hex << keysym;
}

void AshInputSink::OnPointerEvent(int32_t x, int32_t y, uint32_t button_mask) {
  mojom::InputInjectionService* service = chrome_->GetInputInjectionService();
  if (!service)
    return;
  const uint8_t buttons = static_cast<uint8_t>(button_mask & 0xFF);
  const uint8_t pressed = buttons & ~last_buttons_;
  // One step per press; a held wheel button does not repeat, and up wins
  // when both are pressed at once.
  int8_t wheel = 0;
  if (pressed & kWheelUpBit)
    wheel = 1;
  else if (pressed & kWheelDownBit)
    wheel = -1;
  service->InjectPointer(x, y, buttons, wheel, display_id_);
  last_buttons_ = buttons;
}

void AshInputSink::OnClipboardText(const char* text, size_t length) {
  mojom::InputInjectionService* service = chrome_->GetInputInjectionService();
  if (!service)
    return;
  service->InjectText(std::string(text, length));
}

}  // namespace zivera::vnc::input
