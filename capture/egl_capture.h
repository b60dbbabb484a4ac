#ifndef CAPTURE_EGL_CAPTURE_H_
#define CAPTURE_EGL_CAPTURE_H_

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <cstdint>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "capture/crtc.h"
#include "capture/drm_device.h"

namespace zivera::vnc::capture {

// Pixels read back by EglCapture: 4 bytes each in memory order blue, green,
// red, alpha; rows top first. `pixels` points into the EglCapture and stays
// valid until its next Capture() or its destruction.
struct ReadbackResult {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t stride = 0;
  uint32_t* pixels = nullptr;
};

// Reads what a CRTC scans out into CPU memory: imports the framebuffers of
// the CRTC (or of each plane on it) as EGL images, draws them with GLES into
// an RGBA texture of the capture size and reads that back as BGRA.
//
// The capture rectangle (x, y, width, height) is in screen pixels; the
// result is that part of the screen. Construction makes a surfaceless GLES
// context current on the calling thread; use and destroy the object on that
// thread only. Set-up failures stop the process: there is no degraded mode.
class EglCapture {
 public:
  EglCapture(Crtc* crtc,
             uint32_t x,
             uint32_t y,
             uint32_t width,
             uint32_t height,
             bool rotate_by_panel);
  EglCapture(const EglCapture&) = delete;
  EglCapture& operator=(const EglCapture&) = delete;
  ~EglCapture();

  // Waits for the next vertical blank, composes the planes and reads them
  // back; with `rotate`, turned a quarter turn clockwise.
  ReadbackResult Capture(bool rotate);

  // Turns `result` a quarter turn clockwise in place, using `scratch`.
  static void RotateClockwise(ReadbackResult& result,
                              std::vector<uint32_t>& scratch);

 private:
  friend class EglCaptureTestApi;

  // Imports `fb` (exported through the CRTC's device) as an EGL image;
  // EGL_NO_IMAGE_KHR, with one warning per framebuffer id, when the driver
  // cannot take it.
  EGLImageKHR ImportFramebuffer(const drmModeFB2& fb,
                                ColorEncoding color_encoding,
                                ColorRange color_range);
  // Draws `image` with texture corners `uvs` into the viewport.
  void Draw(EGLImageKHR image,
            const GLfloat (&uvs)[8],
            GLint viewport_x,
            GLint viewport_y,
            GLsizei viewport_width,
            GLsizei viewport_height);
  // Draws the CRTC's own framebuffer over the whole capture rectangle.
  void DrawCrtcFramebuffer(GLint origin_x, GLint origin_y);

  Crtc* const crtc_;
  const uint32_t x_;
  const uint32_t y_;
  const uint32_t width_;
  const uint32_t height_;
  std::unique_ptr<GbmDevice> device_;
  EGLDisplay display_ = EGL_NO_DISPLAY;
  const bool rotate_by_panel_;
  GLint uvs_location_ = -1;
  GLuint input_texture_ = 0;
  GLuint output_texture_ = 0;
  GLuint framebuffer_ = 0;
  EGLContext ctx_ = EGL_NO_CONTEXT;
  PFNEGLCREATEIMAGEKHRPROC createImageKHR_ = nullptr;
  PFNEGLDESTROYIMAGEKHRPROC destroyImageKHR_ = nullptr;
  PFNGLEGLIMAGETARGETTEXTURE2DOESPROC glEGLImageTargetTexture2DOES_ = nullptr;
  bool import_modifiers_exist_ = false;
  std::vector<uint32_t> pixels_;
  std::vector<uint32_t> scratch_;
  std::unique_ptr<DmaBufImporter> importer_;
  // Framebuffers whose import failed, warned about once each.
  std::set<uint32_t> unimportable_fbs_;
  const std::thread::id thread_;
};

}  // namespace zivera::vnc::capture

#endif  // CAPTURE_EGL_CAPTURE_H_
