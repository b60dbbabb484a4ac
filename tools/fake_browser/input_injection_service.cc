/*
 * Turns each injected key, pointer event and piece of text into one line of the event log. It also
 * passes clipboard text set from the control side to every clipboard observer. Text is run through
 * EscapedText first so the line can travel over D-Bus. CloseAll drops both the receivers and the
 * observers.
 */
#include "tools/fake_browser/input_injection_service.h"

#include <string_view>
#include <utility>

#include "base/strings/utf8.h"

namespace zivera::fake_browser {

std::string EscapedText(const std::string& text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const uint8_t c = static_cast<uint8_t>(text[i]);
    const size_t length =
        base::Utf8SequenceLength(std::string_view(text).substr(i));
    // A length of 0 means the byte does not start a sequence taken as UTF-8. Such bytes, control
    // bytes and backslashes are written one byte at a time: a newline becomes \x0a and a backslash
    // \x5c, so a raw backslash never appears.
    if (length == 0 || c < 0x20 || c == '\\') {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
      ++i;
      continue;
    }
    out.append(text, i, length);
    i += length;
  }
  return out;
}

InputInjectionService::InputInjectionService(EventLog* log) : log_(log) {}

InputInjectionService::~InputInjectionService() = default;

void InputInjectionService::Bind(
    mojo::PendingReceiver<mojom::InputInjectionService> receiver) {
  receivers_.Add(this, std::move(receiver));
}

void InputInjectionService::SetClipboard(const std::string& text) {
  // Logged before any observer is told.
  log_->Add("clipboard-set " + text);
  observers_.ForEach([&text](mojom::ClipboardObserver* observer) {
    observer->OnClipboardChanged(text);
  });
}

void InputInjectionService::CloseAll() {
  observers_.Clear();
  receivers_.Clear();
}

void InputInjectionService::InjectKey(int32_t keycode, bool pressed) {
  log_->Add("key " + std::to_string(keycode) + " " + (pressed ? "1" : "0"));
}

void InputInjectionService::InjectPointer(int32_t x,
                                          int32_t y,
                                          uint8_t buttons,
                                          int8_t wheel,
                                          int64_t display_id) {
  // to_string promotes buttons and wheel to int, so they log as numbers, such as -1, not as
  // characters.
  log_->Add("pointer " + std::to_string(x) + " " + std::to_string(y) + " " +
            std::to_string(buttons) + " " + std::to_string(wheel) + " " +
            std::to_string(display_id));
}

void InputInjectionService::InjectText(const std::string& utf8) {
  log_->Add("text " + EscapedText(utf8));
}

void InputInjectionService::AddClipboardObserver(
    mojo::PendingRemote<mojom::ClipboardObserver> observer) {
  log_->Add("clipboard-observer");
  observers_.Add(std::move(observer));
}

}  // namespace zivera::fake_browser
