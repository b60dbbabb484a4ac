/*
 * Runs a three-state machine that picks where frames come from and where input goes. Start()
 * begins KMS capture with a uinput sink and tries the browser; TryEnterFrameSink() starts a
 * browser source and a probe timer, and OnSourceFrame() moves to kFrameSinkActive on that source's
 * first frame, stopping KMS. A probe timeout, a null frame or a lost display leads to
 * GoBackToKms(), which tears down the browser side and restarts KMS and the retry timer. Serials
 * bound into each source's callback let OnSourceFrame() drop frames from replaced sources.
 */
#include "daemon/capture_source_selector.h"

#include <utility>

#include "base/functional/bind.h"
#include "base/logging.h"
#include "capture/kms_capture_source.h"

namespace zivera::vnc::daemon {
namespace {

// The timers' tasks are named after the steps that start them.
base::Location TaskNamed(const char* name) {
  // __LINE__ is always this line, so only the name tells the timers' tasks apart.
  return base::Location(name, __FILE__, __LINE__);
}

}  // namespace

const char* SelectorStateName(SelectorState state) {
  switch (state) {
    case SelectorState::kKmsActive:
      return "KMS_ACTIVE";
    case SelectorState::kProbingFrameSink:
      return "PROBING_FRAMESINK";
    case SelectorState::kFrameSinkActive:
      return "FRAMESINK_ACTIVE";
  }
  // Reached only for a value outside the three enumerators, such as one cast from an integer.
  return "?";
}

// static
SelectorPlatform SelectorPlatform::System() {
  return SelectorPlatform{&capture::DefaultDrmSystem(),
                          input::UinputIo::System()};
}

CaptureSourceSelector::CaptureSourceSelector(
    SelectorConfig config,
    BrowserServices* chrome,
    base::RepeatingClosure mode_changed,
    ClipboardCallback clipboard_cb,
    capture::FrameCallback frame_cb,
    SelectorPlatform platform)
    : config_(config),
      mode_changed_(std::move(mode_changed)),
      clipboard_cb_(std::move(clipboard_cb)),
      chrome_(chrome),
      frame_cb_(std::move(frame_cb)),
      platform_(platform) {
  // OnSourceFrame runs frame_cb_ for every accepted frame without checking it, so it must be set.
  CHECK(frame_cb_);
}

// Timers and observer receivers go first, so no timer task or Mojo call reaches a selector being
// torn down; the browser source is stopped before it is freed.
CaptureSourceSelector::~CaptureSourceSelector() {
  probe_timer_.Stop();
  kms_retry_timer_.Stop();
  display_observer_receiver_.reset();
  clipboard_observer_receiver_.reset();
  displays_.clear();
  current_display_ = 0;
  if (framesink_source_) {
    framesink_source_->Stop();
    framesink_source_.reset();
  }
  kms_source_.reset();
  ash_sink_.reset();
  uinput_sink_.reset();
  state_ = SelectorState::kKmsActive;
}

bool CaptureSourceSelector::Start() {
  StartKms();
  // With an odd number of quarter turns the picture lies sideways, so the configured width and
  // height swap for the pointer axes.
  if (capture::KmsCaptureSource::kQuarterTurns % 2 == 0)
    MakeUinputSink(config_.width, config_.height);
  else
    MakeUinputSink(config_.height, config_.width);
  state_ = SelectorState::kKmsActive;
  // TryEnterFrameSink changes state_ only when a browser source starts; otherwise the retry timer
  // tries again every kms_retry_period.
  TryEnterFrameSink();
  if (state_ == SelectorState::kKmsActive)
    StartKmsRetryTimer(TaskNamed("Start"));
  return true;
}

void CaptureSourceSelector::Pause() {
  paused_ = true;
  if (kms_source_)
    kms_source_->Pause();
}

void CaptureSourceSelector::Resume() {
  paused_ = false;
  if (kms_source_)
    kms_source_->Resume();
}

void CaptureSourceSelector::SetViewerActive(bool active) {
  if (active == viewer_active_)
    return;
  viewer_active_ = active;
  // On KMS the flag goes out with the next probe.
  if (state_ == SelectorState::kKmsActive || !chrome_)
    return;
  if (mojom::FrameSinkCaptureService* service =
          chrome_->GetFrameSinkCaptureService()) {
    service->SetViewerActive(active);
  }
}

// Already on `id` is kSwitchDone with no change; 0 always counts as known, other ids must be in
// displays_.
int CaptureSourceSelector::SwitchToDisplay(int64_t id) {
  if (state_ != SelectorState::kFrameSinkActive)
    return kSwitchNotOnBrowser;
  if (id == current_display_)
    return kSwitchDone;
  if (id != 0) {
    bool known = false;
    for (const mojom::DisplayInfoPtr& display : displays_)
      known |= display->id == id;
    if (!known)
      return kSwitchUnknownDisplay;
  }
  if (!framesink_source_ || !framesink_source_->SwitchDisplay(id))
    return kSwitchRefused;
  current_display_ = id;
  if (ash_sink_)
    ash_sink_->display_id_ = id;
  LOG(INFO) << "Selector: capture switched to display " << id;
  // The first frame of the new stream confirms the switch.
  state_ = SelectorState::kProbingFrameSink;
  // The switch reuses the probe: if the new stream sends nothing within probe_timeout, GoBackToKms
  // drops the browser path entirely.
  probe_timer_.Start(TaskNamed("SwitchToDisplay"), config_.probe_timeout,
                     base::BindOnce(&CaptureSourceSelector::GoBackToKms,
                                    base::Unretained(this)));
  NotifyModeChanged();
  return kSwitchDone;
}

// DisplayInfoPtr is move-only, so each entry is cloned for the caller.
std::vector<mojom::DisplayInfoPtr> CaptureSourceSelector::displays() const {
  std::vector<mojom::DisplayInfoPtr> copy;
  copy.reserve(displays_.size());
  for (const mojom::DisplayInfoPtr& display : displays_)
    copy.push_back(display->Clone());
  return copy;
}

input::InputSink* CaptureSourceSelector::input_sink() const {
  // During kProbingFrameSink input still goes to uinput although ash_sink_ already exists.
  if (state_ == SelectorState::kFrameSinkActive && ash_sink_)
    return ash_sink_.get();
  return uinput_sink_.get();
}

void CaptureSourceSelector::OnDisplaysChanged(
    std::vector<mojom::DisplayInfoPtr> displays) {
  displays_ = std::move(displays);
  LOG(INFO) << "Selector: display list updated (" << displays_.size()
            << " displays)";
  // current_display_ 0 is the primary, which is not looked up in the list.
  if (state_ == SelectorState::kFrameSinkActive && current_display_ != 0) {
    bool present = false;
    for (const mojom::DisplayInfoPtr& display : displays_)
      present |= display->id == current_display_;
    if (!present) {
      LOG(INFO) << "Selector: captured display " << current_display_
                << " disappeared; falling back to primary";
      // SwitchToDisplay(0) calls NotifyModeChanged itself, hence the early return.
      SwitchToDisplay(0);
      return;
    }
  }
  NotifyModeChanged();
}

void CaptureSourceSelector::OnClipboardChanged(const std::string& text) {
  VLOG(1) << "Selector: device clipboard changed (" << text.size() << " bytes)";
  if (clipboard_cb_)
    clipboard_cb_.Run(text);
}

void CaptureSourceSelector::StartKms() {
  // Each new source gets a fresh serial, so frames of the replaced KMS source no longer match
  // kms_serial_.
  kms_serial_ = ++last_serial_;
  kms_source_ = std::make_unique<capture::KmsCaptureSource>(config_.display,
                                                            platform_.drm);
  kms_source_->SetTargetFps(config_.kms_fps);
  kms_source_->Start(SourceCallback(kms_serial_));
  // A source made while paused starts paused too, so a fallback to KMS keeps Pause() in force.
  if (paused_)
    kms_source_->Pause();
}

void CaptureSourceSelector::MakeUinputSink(int32_t picture_width,
                                           int32_t picture_height) {
  // The old devices go first: the new ones take the same names.
  uinput_sink_.reset();
  uinput_sink_ = std::make_unique<input::UinputInputSink>(
      picture_width, picture_height, platform_.uinput_io,
      capture::KmsCaptureSource::kQuarterTurns);
}

void CaptureSourceSelector::TryEnterFrameSink() {
  // Only from kKmsActive: a retry tick never restarts a probe or an active stream.
  if (!chrome_ || state_ != SelectorState::kKmsActive ||
      !chrome_->EnsureConnected()) {
    return;
  }
  mojom::FrameSinkCaptureService* service =
      chrome_->GetFrameSinkCaptureService();
  if (!service) {
    LOG(INFO) << "Selector: Chrome FrameSink not available; staying on KMS";
    return;
  }
  state_ = SelectorState::kProbingFrameSink;
  LOG(INFO) << "Selector \u2192 " << SelectorStateName(state_);

  framesink_serial_ = ++last_serial_;
  framesink_source_ = std::make_unique<capture::FrameSinkCaptureSource>(
      chrome_, current_display_);
  framesink_source_->SetTargetFps(config_.framesink_fps);
  // On a failed start the state goes back to kKmsActive and the retry timer, if running, tries
  // again later.
  if (!framesink_source_->Start(SourceCallback(framesink_serial_))) {
    framesink_source_.reset();
    state_ = SelectorState::kKmsActive;
    return;
  }

  ash_sink_ = std::make_unique<input::AshInputSink>(chrome_);
  ash_sink_->display_id_ = current_display_;
  // Reset first: a receiver still bound from an earlier entry could not bind a new pipe.
  display_observer_receiver_.reset();
  service->AddDisplayObserver(
      display_observer_receiver_.BindNewPipeAndPassRemote());
  if (mojom::InputInjectionService* input =
          chrome_->GetInputInjectionService()) {
    clipboard_observer_receiver_.reset();
    input->AddClipboardObserver(
        clipboard_observer_receiver_.BindNewPipeAndPassRemote());
  }
  service->SetViewerActive(viewer_active_);
  // Until this fires or the first browser frame arrives, the KMS source keeps running and its
  // frames still go out.
  probe_timer_.Start(TaskNamed("TryEnterFrameSink"), config_.probe_timeout,
                     base::BindOnce(&CaptureSourceSelector::GoBackToKms,
                                    base::Unretained(this)));
}

void CaptureSourceSelector::OnKmsRetryTick() {
  // Stops itself once the browser is probed or active; GoBackToKms starts it again.
  if (state_ != SelectorState::kKmsActive) {
    kms_retry_timer_.Stop();
    return;
  }
  TryEnterFrameSink();
}

void CaptureSourceSelector::StartKmsRetryTimer(const base::Location& task) {
  kms_retry_timer_.Start(
      task, config_.kms_retry_period,
      base::BindRepeating(&CaptureSourceSelector::OnKmsRetryTick,
                          base::Unretained(this)));
}

void CaptureSourceSelector::GoBackToKms() {
  if (state_ == SelectorState::kKmsActive)
    return;
  LOG(INFO) << "Selector: falling back to KMS_ACTIVE (FrameSink unhealthy)";
  probe_timer_.Stop();
  display_observer_receiver_.reset();
  clipboard_observer_receiver_.reset();
  displays_.clear();
  current_display_ = 0;
  if (framesink_source_) {
    framesink_source_->Stop();
    framesink_source_.reset();
  }
  ash_sink_.reset();
  state_ = SelectorState::kKmsActive;
  // After a failed probe the KMS source is still alive and kept; after kFrameSinkActive it was
  // reset and starts anew with a new serial.
  if (!kms_source_)
    StartKms();
  if (!kms_retry_timer_.IsRunning())
    StartKmsRetryTimer(TaskNamed("GoBackToKms"));
  NotifyModeChanged();
}

capture::FrameCallback CaptureSourceSelector::SourceCallback(uint64_t serial) {
  // The KMS source posts frames that may run after it, or this selector,
  // is gone.
  return base::BindRepeating(&CaptureSourceSelector::OnSourceFrame,
                             weak_factory_.GetWeakPtr(), serial);
}

void CaptureSourceSelector::OnSourceFrame(
    uint64_t serial,
    std::unique_ptr<capture::Frame> frame) {
  // Each check also needs the source pointer: after a source is reset, its serial may still equal
  // the stored one.
  const bool from_kms = kms_source_ && serial == kms_serial_;
  const bool from_framesink = framesink_source_ && serial == framesink_serial_;
  // A stopped or replaced source may still have frames on their way; the
  // old picture would flash and, from KMS, turn the framebuffer around.
  if (!from_kms && !from_framesink)
    return;
  // A null frame from a current source ends its stream; outside kKmsActive this drops the browser
  // path even when the null came from KMS.
  if (!frame) {
    if (state_ != SelectorState::kKmsActive)
      GoBackToKms();
    return;
  }
  // A KMS picture going from 1920x1080 to 1080x1920 makes a new uinput sink whose axes span
  // 1080x1920.
  if (from_kms && uinput_sink_ &&
      (static_cast<int32_t>(frame->width) != uinput_sink_->picture_width() ||
       static_cast<int32_t>(frame->height) != uinput_sink_->picture_height())) {
    VLOG(1) << "Selector: uinput pointer follows the " << frame->width
            << "x" << frame->height << " picture";
    MakeUinputSink(static_cast<int32_t>(frame->width),
                   static_cast<int32_t>(frame->height));
  }
  // Only the browser's own first frame proves its stream; KMS frames keep
  // the picture moving meanwhile.
  if (state_ == SelectorState::kProbingFrameSink && from_framesink) {
    probe_timer_.Stop();
    kms_retry_timer_.Stop();
    state_ = SelectorState::kFrameSinkActive;
    LOG(INFO) << "Selector \u2192 " << SelectorStateName(state_)
              << " (got first frame " << frame->width << "x" << frame->height
              << ")";
    if (kms_source_) {
      kms_source_->Stop();
      kms_source_.reset();
    }
  }
  frame_cb_.Run(std::move(frame));
}

void CaptureSourceSelector::NotifyModeChanged() {
  // With no mode_changed_ callback, changes go unreported.
  if (mode_changed_)
    mode_changed_.Run();
}

}  // namespace zivera::vnc::daemon
