#ifndef CAPTURE_KMS_CAPTURE_SOURCE_H_
#define CAPTURE_KMS_CAPTURE_SOURCE_H_

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/task/single_thread_task_runner.h"
#include "capture/capture_source.h"
#include "capture/crtc.h"
#include "capture/display_preference.h"
#include "capture/drm_device.h"
#include "capture/egl_capture.h"
#include "capture/manual_reset_event.h"
#include "capture/tile_damage.h"

namespace zivera::vnc::capture {

// Reads the display controller's scanout on a capture thread of its own, at
// the target rate (5 frames per second unless set), and posts each frame to
// the thread that called Start(). Frames come turned a quarter turn
// clockwise: a W x H scanout gives H x W frames. Each frame carries the
// tiles that changed since the one before; a capture that changed nothing
// sends no frame. The first frame after Start(), Resume() or a change of
// scanout is whole.
//
// While no display is lit, or while another process holds the DRM master,
// the thread waits and looks again every 500 ms; when the scanout goes
// away or changes mode it goes back to waiting. The stream never ends on
// its own: this source sends no null frame.
//
// Call every method on one thread, which must have a task runner.
class KmsCaptureSource : public CaptureSource {
 public:
  // Frames show the scanout turned this many quarter turns clockwise.
  static constexpr int kQuarterTurns = 1;

  explicit KmsCaptureSource(DisplayPreference preference);
  // Finds the scanout among `drm`'s devices (not owned; outlives this).
  KmsCaptureSource(DisplayPreference preference, DrmSystem* drm);
  KmsCaptureSource(const KmsCaptureSource&) = delete;
  KmsCaptureSource& operator=(const KmsCaptureSource&) = delete;
  ~KmsCaptureSource() override;

  // CaptureSource:
  bool Start(FrameCallback cb) override;
  void Stop() override;
  void Pause() override;
  void Resume() override;
  void SetTargetFps(int fps) override;

  int target_fps() const { return target_fps_.load(); }

 private:
  static void* ThreadEntry(void* self);
  void CaptureThreadMain();
  // Looks for an exportable scanout until found (true) or stopped (false).
  bool WaitForExportableScanout(bool& warned_not_exportable);
  // Captures until stopped or until the scanout changes under it.
  void CaptureFrames();
  void PostFrame(const ReadbackResult& result, std::vector<DamageRect> damage);

  const int32_t display_preference_;
  DrmSystem* const drm_;
  scoped_refptr<base::SingleThreadTaskRunner> task_runner_;
  // Used on the capture thread only, while it runs.
  std::unique_ptr<Crtc> crtc_;
  std::unique_ptr<EglCapture> egl_;
  TileDamage damage_;
  FrameCallback frame_callback_;
  std::atomic<int32_t> target_fps_{5};
  std::atomic<bool> stop_{false};
  std::atomic<bool> paused_{false};
  // Set by Resume(): the next frame is whole, whatever changed.
  std::atomic<bool> whole_frame_next_{false};
  ManualResetEvent wake_;
  pthread_t capture_thread_ = {};
  bool capture_thread_joinable_ = false;
};

}  // namespace zivera::vnc::capture

#endif  // CAPTURE_KMS_CAPTURE_SOURCE_H_
