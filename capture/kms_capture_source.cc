#include "capture/kms_capture_source.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/time/time.h"

namespace zivera::vnc::capture {
namespace {

constexpr base::TimeDelta kScanoutRetryPeriod = base::Milliseconds(500);
constexpr base::TimeDelta kPausedWakePeriod = base::Seconds(1);

// Runs on the owner's thread. The pixels outlive the callback, which may
// keep the frame record but not the pixels.
void DeliverFrame(FrameCallback callback,
                  std::unique_ptr<Frame> frame,
                  std::unique_ptr<uint8_t[]> /*pixels*/) {
  callback.Run(std::move(frame));
}

}  // namespace

KmsCaptureSource::KmsCaptureSource(DisplayPreference preference)
    : KmsCaptureSource(preference, nullptr) {}

KmsCaptureSource::KmsCaptureSource(DisplayPreference preference, DrmSystem* drm)
    : display_preference_(static_cast<int32_t>(preference)), drm_(drm) {}

KmsCaptureSource::~KmsCaptureSource() {
  Stop();
}

bool KmsCaptureSource::Start(FrameCallback cb) {
  CHECK(!capture_thread_joinable_) << "Start() called twice";
  CHECK(cb);
  frame_callback_ = std::move(cb);
  task_runner_ = base::SingleThreadTaskRunner::GetCurrentDefault();
  stop_ = false;
  wake_.Reset();
  const int error =
      pthread_create(&capture_thread_, nullptr, &ThreadEntry, this);
  CHECK(error == 0) << "thread constructor failed";
  capture_thread_joinable_ = true;
  return true;
}

void KmsCaptureSource::Stop() {
  stop_ = true;
  wake_.Signal();
  if (capture_thread_joinable_) {
    pthread_join(capture_thread_, nullptr);
    capture_thread_joinable_ = false;
  }
  // The thread released the GPU and DRM objects itself, where its EGL
  // context was current.
  egl_.reset();
  crtc_.reset();
  frame_callback_ = FrameCallback();
}

void KmsCaptureSource::Pause() {
  paused_ = true;
}

void KmsCaptureSource::Resume() {
  whole_frame_next_ = true;
  paused_ = false;
  wake_.Signal();
  wake_.Reset();
}

void KmsCaptureSource::SetTargetFps(int fps) {
  target_fps_ = std::max(fps, 1);
}

// static
void* KmsCaptureSource::ThreadEntry(void* self) {
  static_cast<KmsCaptureSource*>(self)->CaptureThreadMain();
  return nullptr;
}

void KmsCaptureSource::CaptureThreadMain() {
  pthread_setname_np(pthread_self(), "zivera-vnc-kmscap");
  bool warned_not_exportable = false;
  while (WaitForExportableScanout(warned_not_exportable)) {
    egl_ = std::make_unique<EglCapture>(crtc_.get(), 0, 0, crtc_->width(),
                                        crtc_->height(),
                                        /*rotate_by_panel=*/false);
    CaptureFrames();
    // Released here: the EGL context is current on this thread only.
    egl_.reset();
    crtc_.reset();
    if (!stop_) {
      LOG(INFO) << "KMS scanout went away or changed mode; looking for it "
                   "again.";
    }
  }
  crtc_.reset();
}

bool KmsCaptureSource::WaitForExportableScanout(bool& warned_not_exportable) {
  while (!stop_) {
    CrtcSpec spec;
    spec.kind = display_preference_;
    crtc_ = drm_ ? FindCrtc(spec, *drm_) : FindCrtc(spec);
    if (crtc_ && crtc_->fb2() && crtc_->fb2()->handles[0] != 0) {
      return true;
    }
    if (crtc_) {
      if (!warned_not_exportable) {
        warned_not_exportable = true;
        LOG(WARNING) << "Scanout fb not exportable (compositor holds DRM "
                        "master); KMS capture idle until master is free.";
      }
      crtc_.reset();
    }
    wake_.TimedWait(kScanoutRetryPeriod);
  }
  return false;
}

void KmsCaptureSource::CaptureFrames() {
  damage_.Reset();
  std::vector<DamageRect> damage;
  while (!stop_) {
    if (paused_) {
      wake_.TimedWait(kPausedWakePeriod);
      wake_.Reset();
      continue;
    }
    const base::TimeTicks start = base::TimeTicks::Now();
    if (!crtc_->UpdateScanout()) {
      return;
    }
    static_assert(kQuarterTurns == 1, "the readback turns exactly once");
    const ReadbackResult result = egl_->Capture(/*rotate=*/true);
    if (whole_frame_next_.exchange(false)) {
      damage_.Reset();
    }
    switch (damage_.Update(reinterpret_cast<const uint8_t*>(result.pixels),
                           result.width, result.height,
                           result.stride, &damage)) {
      case TileDamage::Change::kNone:
        break;
      case TileDamage::Change::kSome:
        PostFrame(result, std::move(damage));
        break;
      case TileDamage::Change::kWhole:
        PostFrame(result, {});
        break;
    }

    const base::TimeDelta interval =
        base::Microseconds(1000000 / target_fps_.load());
    const base::TimeDelta elapsed = base::TimeTicks::Now() - start;
    if (elapsed < interval) {
      wake_.TimedWait(interval - elapsed);
    }
  }
}

void KmsCaptureSource::PostFrame(const ReadbackResult& result,
                                 std::vector<DamageRect> damage) {
  const size_t size = static_cast<size_t>(result.height) * result.stride;
  auto pixels = std::make_unique_for_overwrite<uint8_t[]>(size);
  memcpy(pixels.get(), result.pixels, size);

  auto frame = std::make_unique<Frame>();
  frame->width = result.width;
  frame->height = result.height;
  frame->stride = result.stride;
  frame->data = pixels.get();
  frame->damage = std::move(damage);
  frame->capture_time = base::TimeTicks::Now();
  task_runner_->PostTask(FROM_HERE,
                         base::BindOnce(&DeliverFrame, frame_callback_,
                                        std::move(frame), std::move(pixels)));
}

}  // namespace zivera::vnc::capture
