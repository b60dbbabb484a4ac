// Reaches EglCapture's import step on its own, for tests of what it hands
// to EGL.
#ifndef CAPTURE_TESTING_EGL_CAPTURE_TEST_API_H_
#define CAPTURE_TESTING_EGL_CAPTURE_TEST_API_H_

#include "capture/egl_capture.h"

namespace zivera::vnc::capture {

class EglCaptureTestApi {
 public:
  explicit EglCaptureTestApi(EglCapture* capture) : capture_(capture) {}

  EGLImageKHR ImportFramebuffer(const drmModeFB2& fb,
                                ColorEncoding color_encoding,
                                ColorRange color_range) {
    return capture_->ImportFramebuffer(fb, color_encoding, color_range);
  }

 private:
  EglCapture* const capture_;
};

}  // namespace zivera::vnc::capture

#endif  // CAPTURE_TESTING_EGL_CAPTURE_TEST_API_H_
