#ifndef CAPTURE_CAPTURE_SOURCE_H_
#define CAPTURE_CAPTURE_SOURCE_H_

#include "capture/frame.h"

namespace zivera::vnc::capture {

// Something that produces frames of the screen. Every method is called on
// the owner's thread; frames arrive on that thread too, never re-entrantly
// from these methods.
class CaptureSource {
 public:
  virtual ~CaptureSource() = default;

  // Begins delivery of frames to `cb` (must be non-null). Returns whether
  // delivery could begin.
  virtual bool Start(FrameCallback cb) = 0;
  // Ends delivery; fine when not started. Frames already on their way may
  // still arrive afterwards.
  virtual void Stop() = 0;
  // Suspends capturing without tearing anything down.
  virtual void Pause() = 0;
  virtual void Resume() = 0;
  // Desired frames per second; values below 1 count as 1.
  virtual void SetTargetFps(int fps) = 0;
};

}  // namespace zivera::vnc::capture

#endif  // CAPTURE_CAPTURE_SOURCE_H_
