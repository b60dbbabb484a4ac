// Copyright 2026 The ZiveraOS Authors
// Forwards RFB input to the browser, which injects it into its own display.
// Used while the browser renders the frames. Events sent while the browser
// is not reachable are lost, without a log line.

#ifndef INPUT_ASH_INPUT_SINK_H_
#define INPUT_ASH_INPUT_SINK_H_

#include <cstddef>
#include <cstdint>

#include "input/input_sink.h"
#include "input/keysym_map.h"
#include "mojo/browser_services.h"

namespace zivera::vnc::input {

class AshInputSink : public InputSink {
 public:
  // `chrome` (not owned, non-null) must outlive the sink.
  explicit AshInputSink(BrowserServices* chrome);
  AshInputSink(const AshInputSink&) = delete;
  AshInputSink& operator=(const AshInputSink&) = delete;
  ~AshInputSink() override;

  // InputSink:
  void OnKeyEvent(uint32_t keysym, bool down) override;
  // Coordinates pass unclamped: the browser knows its display's bounds.
  void OnPointerEvent(int32_t x, int32_t y, uint32_t button_mask) override;
  // The bytes go out as they are, with no character-set conversion.
  void OnClipboardText(const char* text, size_t length) override;

 private:
  BrowserServices* const chrome_;

 public:
  // The display being captured, sent with every pointer event. The owner
  // sets it whenever the captured display changes.
  int64_t display_id_ = 0;

 private:
  KeysymMap keymap_;
  uint8_t last_buttons_ = 0;
};

}  // namespace zivera::vnc::input

#endif  // INPUT_ASH_INPUT_SINK_H_
