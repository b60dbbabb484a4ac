#ifndef DAEMON_CAPTURE_SOURCE_SELECTOR_H_
#define DAEMON_CAPTURE_SOURCE_SELECTOR_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/functional/callback.h"
#include "base/location.h"
#include "base/memory/weak_ptr.h"
#include "base/time/time.h"
#include "base/timer/timer.h"
#include "capture/capture_source.h"
#include "capture/display_preference.h"
#include "capture/drm_device.h"
#include "capture/frame.h"
#include "capture/framesink_capture_source.h"
#include "input/ash_input_sink.h"
#include "input/input_sink.h"
#include "input/uinput_io.h"
#include "input/uinput_sink.h"
#include "mojo/browser_services.h"
#include "mojo/public/cpp/bindings/receiver.h"
#include "mojo/zivera_vnc.mojom.h"

namespace zivera::vnc::daemon {

// Where the pictures come from and where input goes.
enum class SelectorState : int32_t {
  kKmsActive = 0,         // scanout read-back, uinput
  kProbingFrameSink = 1,  // a browser stream asked for, its first frame due
  kFrameSinkActive = 2,   // browser frames, browser input
};

// "KMS_ACTIVE", "PROBING_FRAMESINK", "FRAMESINK_ACTIVE"; "?" otherwise.
const char* SelectorStateName(SelectorState state);

struct SelectorConfig {
  capture::DisplayPreference display = capture::DisplayPreference::kAny;
  // Framebuffer size for the uinput pointer axes.
  int32_t width = 0;
  int32_t height = 0;
  int32_t kms_fps = 5;
  int32_t framesink_fps = 30;
  // How long a browser stream may take to send its first frame.
  base::TimeDelta probe_timeout = base::Seconds(5);
  // How often the browser is tried again while on KMS.
  base::TimeDelta kms_retry_period = base::Seconds(5);
};

// The devices of the KMS path. Neither is owned; both outlive the selector.
struct SelectorPlatform {
  capture::DrmSystem* drm = nullptr;
  input::UinputIo* uinput_io = nullptr;

  // The machine's /dev/dri and /dev/uinput.
  static SelectorPlatform System();
};

// Chooses between KMS capture with uinput input and browser frames with
// browser input. Starts on KMS and tries the browser every
// `kms_retry_period`; a browser stream counts once its first frame arrives
// within `probe_timeout`. Falls back to KMS when the browser stream ends.
// Also keeps the browser's display list, switches among its displays,
// relays the device clipboard and tells the browser whether anyone watches.
//
// Every frame from the current source goes to `frame_cb`; frames from a
// source that has been replaced or stopped are dropped. Main thread only;
// no callback runs after destruction.
class CaptureSourceSelector : public mojom::DisplayObserver,
                              public mojom::ClipboardObserver {
 public:
  using ClipboardCallback = base::RepeatingCallback<void(const std::string&)>;

  // `chrome` (not owned, may be null: KMS only) must outlive the selector.
  // `frame_cb` must be set.
  CaptureSourceSelector(SelectorConfig config,
                        BrowserServices* chrome,
                        base::RepeatingClosure mode_changed,
                        ClipboardCallback clipboard_cb,
                        capture::FrameCallback frame_cb,
                        SelectorPlatform platform = SelectorPlatform::System());
  CaptureSourceSelector(const CaptureSourceSelector&) = delete;
  CaptureSourceSelector& operator=(const CaptureSourceSelector&) = delete;
  ~CaptureSourceSelector() override;

  // Starts on KMS and tries the browser at once. Always true.
  bool Start();
  // Throttle the KMS source while nobody watches; the browser is told
  // through SetViewerActive instead.
  void Pause();
  void Resume();
  void SetViewerActive(bool active);

  // Result codes of SwitchToDisplay().
  static constexpr int kSwitchDone = 0;
  static constexpr int kSwitchNotOnBrowser = 1;
  static constexpr int kSwitchUnknownDisplay = 2;
  static constexpr int kSwitchRefused = 3;
  // Captures browser display `id` (0: the primary).
  int SwitchToDisplay(int64_t id);

  SelectorState state() const { return state_; }
  int64_t current_display() const { return current_display_; }
  // The browser's displays as last reported, copied.
  std::vector<mojom::DisplayInfoPtr> displays() const;
  // The browser sink in FRAMESINK_ACTIVE, else the uinput sink; null before
  // Start().
  input::InputSink* input_sink() const;

  // mojom::DisplayObserver:
  void OnDisplaysChanged(std::vector<mojom::DisplayInfoPtr> displays) override;
  // mojom::ClipboardObserver:
  void OnClipboardChanged(const std::string& text) override;

 private:
  void StartKms();
  // The uinput pointer spans the picture viewers see: KMS frames turned back
  // onto the screen. Made anew when the picture's size changes.
  void MakeUinputSink(int32_t picture_width, int32_t picture_height);
  void TryEnterFrameSink();
  void OnKmsRetryTick();
  void StartKmsRetryTimer(const base::Location& task);
  void GoBackToKms();
  // A callback that hands the frames of source `serial` to OnSourceFrame.
  capture::FrameCallback SourceCallback(uint64_t serial);
  void OnSourceFrame(uint64_t serial, std::unique_ptr<capture::Frame> frame);
  void NotifyModeChanged();

  const SelectorConfig config_;
  const base::RepeatingClosure mode_changed_;
  const ClipboardCallback clipboard_cb_;
  BrowserServices* const chrome_;
  const capture::FrameCallback frame_cb_;
  const SelectorPlatform platform_;
  SelectorState state_ = SelectorState::kKmsActive;
  std::unique_ptr<capture::CaptureSource> kms_source_;
  std::unique_ptr<capture::FrameSinkCaptureSource> framesink_source_;
  // Tell the frames of the current sources from those of earlier ones.
  uint64_t kms_serial_ = 0;
  uint64_t framesink_serial_ = 0;
  uint64_t last_serial_ = 0;
  std::unique_ptr<input::UinputInputSink> uinput_sink_;
  std::unique_ptr<input::AshInputSink> ash_sink_;
  base::OneShotTimer probe_timer_;
  base::RepeatingTimer kms_retry_timer_;
  bool paused_ = false;
  int64_t current_display_ = 0;
  bool viewer_active_ = false;
  std::vector<mojom::DisplayInfoPtr> displays_;
  mojo::Receiver<mojom::DisplayObserver> display_observer_receiver_{this};
  mojo::Receiver<mojom::ClipboardObserver> clipboard_observer_receiver_{this};
  base::WeakPtrFactory<CaptureSourceSelector> weak_factory_{this};
};

}  // namespace zivera::vnc::daemon

#endif  // DAEMON_CAPTURE_SOURCE_SELECTOR_H_
