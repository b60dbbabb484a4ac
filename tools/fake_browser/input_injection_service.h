#ifndef TOOLS_FAKE_BROWSER_INPUT_INJECTION_SERVICE_H_
#define TOOLS_FAKE_BROWSER_INPUT_INJECTION_SERVICE_H_

#include <cstdint>
#include <string>

#include "mojo/public/cpp/bindings/receiver_set.h"
#include "mojo/zivera_vnc.mojom.h"
#include "tools/fake_browser/event_log.h"

namespace zivera::fake_browser {

namespace mojom = ::zivera::vnc::mojom;

// `text` with the bytes that D-Bus strings cannot carry (control bytes,
// bytes that are not UTF-8) and backslashes written as \xNN.
std::string EscapedText(const std::string& text);

// Records injected input and text, and plays the device clipboard.
class InputInjectionService : public mojom::InputInjectionService {
 public:
  explicit InputInjectionService(EventLog* log);
  ~InputInjectionService() override;

  void Bind(mojo::PendingReceiver<mojom::InputInjectionService> receiver);
  // The device clipboard changed: every observer hears of it.
  void SetClipboard(const std::string& text);
  void CloseAll();

  // mojom::InputInjectionService:
  void InjectKey(int32_t keycode, bool pressed) override;
  void InjectPointer(int32_t x,
                     int32_t y,
                     uint8_t buttons,
                     int8_t wheel,
                     int64_t display_id) override;
  void InjectText(const std::string& utf8) override;
  void AddClipboardObserver(
      mojo::PendingRemote<mojom::ClipboardObserver> observer) override;

 private:
  EventLog* log_;
  mojo::ReceiverSet<mojom::InputInjectionService> receivers_;
  mojo::RemoteSet<mojom::ClipboardObserver> observers_;
};

}  // namespace zivera::fake_browser

#endif  // TOOLS_FAKE_BROWSER_INPUT_INJECTION_SERVICE_H_
