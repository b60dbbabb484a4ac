/*
 * Captures a rectangle of what a CRTC scans out into CPU memory. The constructor sets up a
 * surfaceless GLES context, an external-OES input texture, an RGBA output texture attached to a
 * framebuffer, and a shader program, and leaves all of them bound for the object's life. Each
 * Capture() waits for a vertical blank and imports each plane's framebuffer as an EGL image
 * through dma-buf descriptors. It falls back to the CRTC's own framebuffer when there are no
 * planes or none imports. It then draws each image into a viewport offset by the rectangle's
 * origin and reads the output texture back into pixels_. Rotation happens afterwards on the CPU
 * through scratch_, and the destructor insists on running on the constructing thread.
 */
#include "capture/egl_capture.h"

#include <drm_fourcc.h>
#include <unistd.h>

#include <algorithm>
#include <ios>
#include <cstring>
#include <string>
#include <utility>

#include "base/files/scoped_file.h"
#include "base/logging.h"
#include "capture/dma_buf_attributes.h"

namespace zivera::vnc::capture {
namespace {

// Draws a full-viewport quad as a four-vertex triangle strip with no vertex buffers: gl_VertexID
// picks the corner and its texture coordinate from `uvs`, which Draw() sets per plane. Corner 0 is
// the viewport's bottom-left and takes the first uv pair, the buffer's top-left, so the buffer's
// top row lands on window row 0.
constexpr char kVertexShader[] =
    "#version 300 es\n"
    "out vec2 tex_pos;\n"
    "uniform vec2 uvs[4];\n"
    "void main() {\n"
    "  vec2 pos[4];\n"
    "  pos[0] = vec2(-1.0, -1.0);\n"
    "  pos[1] = vec2(1.0, -1.0);\n"
    "  pos[2] = vec2(-1.0, 1.0);\n"
    "  pos[3] = vec2(1.0, 1.0);\n"
    "  gl_Position.xy = pos[gl_VertexID];\n"
    "  gl_Position.zw = vec2(0.0, 1.0);\n"
    "  tex_pos = uvs[gl_VertexID];\n"
    "}\n";

// Samples through the external target, so the driver converts YUV and other formats; the sampled
// colour, alpha included, is written unchanged.
constexpr char kFragmentShader[] =
    "#version 300 es\n"
    "#extension GL_OES_EGL_image_external_essl3 : require\n"
    "precision highp float;\n"
    "uniform samplerExternalOES tex;\n"
    "in vec2 tex_pos;\n"
    "out vec4 fragColor;\n"
    "void main() {\n"
    "  fragColor = texture(tex, tex_pos);\n"
    "}\n";

// Formats without an alpha channel: they sample with alpha 1.
bool IsOpaqueFormat(uint32_t fourcc) {
  // Capture() uses this both to skip the black clear and to switch blending off; a format missing
  // from the list is treated as having alpha, which only adds a clear and blending.
  switch (fourcc) {
    case DRM_FORMAT_XRGB8888:
    case DRM_FORMAT_XBGR8888:
    case DRM_FORMAT_RGBX8888:
    case DRM_FORMAT_BGRX8888:
    case DRM_FORMAT_RGB888:
    case DRM_FORMAT_BGR888:
    case DRM_FORMAT_RGB565:
    case DRM_FORMAT_BGR565:
    case DRM_FORMAT_XRGB2101010:
    case DRM_FORMAT_XBGR2101010:
    case DRM_FORMAT_NV12:
    case DRM_FORMAT_NV21:
    case DRM_FORMAT_NV16:
    case DRM_FORMAT_NV61:
    case DRM_FORMAT_YUV420:
    case DRM_FORMAT_YVU420:
    case DRM_FORMAT_P010:
    case DRM_FORMAT_YUYV:
    case DRM_FORMAT_UYVY:
      return true;
    default:
      return false;
  }
}

GLuint CompileShader(GLenum type, const char* source) {
  GLuint shader = glCreateShader(type);
  CHECK(shader) << "Failed to to create shader";
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint compiled = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
  if (compiled != GL_TRUE) {
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    // At least one byte, so data() is writable even when the driver reports an empty log.
    std::string log(static_cast<size_t>(std::max(length, 1)), '\0');
    glGetShaderInfoLog(shader, length, nullptr, log.data());
    LOG(FATAL) << "Shader failed to compile: " << log.c_str()
               << ": program: " << source;
  }
  return shader;
}

}  // namespace

EglCapture::EglCapture(Crtc* crtc,
                       uint32_t x,
                       uint32_t y,
                       uint32_t width,
                       uint32_t height,
                       bool rotate_by_panel)
    : crtc_(crtc),
      x_(x),
      y_(y),
      width_(width),
      height_(height),
      rotate_by_panel_(rotate_by_panel),
      thread_(std::this_thread::get_id()) {
  device_ = crtc_->file().CreateGbmDevice();
  CHECK(device_) << "gbm_create_device failed";

  display_ = eglGetDisplay(EGL_DEFAULT_DISPLAY);
  CHECK(display_ != EGL_NO_DISPLAY) << "Could not get EGLDisplay";
  CHECK(eglInitialize(display_, nullptr, nullptr))
      << "Could not initialize EGLDisplay";

  // Widened before multiplying so width times height cannot wrap in 32 bits; this is the buffer
  // ReadbackResult::pixels points into.
  pixels_.assign(static_cast<size_t>(width_) * height_, 0);

  // No surface type is required: the context is made current with no surface and draws only into
  // framebuffer_.
  const EGLint config_attribs[] = {EGL_SURFACE_TYPE, EGL_DONT_CARE,
                                   EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
                                   EGL_NONE};
  EGLConfig config = nullptr;
  EGLint num_configs = 0;
  CHECK(eglChooseConfig(display_, config_attribs, &config, 1, &num_configs))
      << "Could not choose EGLConfig";
  CHECK(num_configs != 0) << "Could not choose an EGL configuration";

  const EGLint context_attribs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  ctx_ = eglCreateContext(display_, config, EGL_NO_CONTEXT, context_attribs);
  CHECK(ctx_ != EGL_NO_CONTEXT) << "Could not create EGLContext";
  CHECK(eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx_))
      << "Could not bind context";

  // Base image support is checked before the importer checks its own extensions in the same list,
  // since every import goes through eglCreateImageKHR.
  const char* egl_extensions = eglQueryString(display_, EGL_EXTENSIONS);
  CHECK(egl_extensions && strstr(egl_extensions, "EGL_KHR_image_base"))
      << "Missing EGL extension: EGL_KHR_image_base";
  importer_ = crtc_->file().CreateImporter(display_);
  importer_->CheckExtensions(egl_extensions);

  const char* gl_extensions =
      reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
  CHECK(gl_extensions && strstr(gl_extensions, "GL_OES_EGL_image"))
      << "Missing GL extension: GL_OES_EGL_image";
  CHECK(strstr(gl_extensions, "GL_OES_EGL_image_external"))
      << "Missing GL extension: GL_OES_EGL_image_external";

  createImageKHR_ = reinterpret_cast<PFNEGLCREATEIMAGEKHRPROC>(
      eglGetProcAddress("eglCreateImageKHR"));
  CHECK(createImageKHR_) << "CreateImageKHR not supported";
  destroyImageKHR_ = reinterpret_cast<PFNEGLDESTROYIMAGEKHRPROC>(
      eglGetProcAddress("eglDestroyImageKHR"));
  CHECK(destroyImageKHR_) << "DestroyImageKHR not supported";

  egl_extensions = eglQueryString(display_, EGL_EXTENSIONS);
  CHECK(egl_extensions) << "eglQueryString() failed to get egl extensions";
  // Tells DmaBufImportAttributes whether it may pass format modifiers on each import.
  import_modifiers_exist_ = HasExtensionEntry(
      egl_extensions, "EGL_EXT_image_dma_buf_import_modifiers");

  // Allocated once at the capture size with no data; this is the render target that glReadPixels
  // reads, attached to framebuffer_ further down.
  glGenTextures(1, &output_texture_);
  glBindTexture(GL_TEXTURE_2D, output_texture_);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, static_cast<GLsizei>(width_),
               static_cast<GLsizei>(height_), 0, GL_RGBA, GL_UNSIGNED_BYTE,
               nullptr);
  // Stays bound to the external target for the object's life; each Draw() points it at a new
  // image, and the texture parameters set at the end of construction apply to it.
  glGenTextures(1, &input_texture_);
  glBindTexture(GL_TEXTURE_EXTERNAL_OES, input_texture_);

  glEGLImageTargetTexture2DOES_ =
      reinterpret_cast<PFNGLEGLIMAGETARGETTEXTURE2DOESPROC>(
          eglGetProcAddress("glEGLImageTargetTexture2DOES"));
  CHECK(glEGLImageTargetTexture2DOES_)
      << "glEGLImageTargetTexture2DOES not supported";

  // Never unbound, so every draw and the readback in Capture() go through it.
  glGenFramebuffers(1, &framebuffer_);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);

  const GLuint vertex_shader = CompileShader(GL_VERTEX_SHADER, kVertexShader);
  const GLuint fragment_shader =
      CompileShader(GL_FRAGMENT_SHADER, kFragmentShader);
  const GLuint program = glCreateProgram();
  glAttachShader(program, vertex_shader);
  glAttachShader(program, fragment_shader);
  glLinkProgram(program);
  GLint linked = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  if (linked != GL_TRUE) {
    GLint length = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    std::string log(static_cast<size_t>(std::max(length, 1)), '\0');
    glGetProgramInfoLog(program, length, nullptr, log.data());
    LOG(FATAL) << "GL program failed to link: " << log.c_str();
  }
  // The sampler reads texture unit 0, the default active unit, where input_texture_ is bound.
  glUseProgram(program);
  glUniform1i(glGetUniformLocation(program, "tex"), 0);
  // Still in use, so they live until the context goes.
  glDeleteProgram(program);
  glDeleteShader(vertex_shader);
  glDeleteShader(fragment_shader);
  // Still valid after glDeleteProgram because the program stays in use.
  uvs_location_ = glGetUniformLocation(program, "uvs");

  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                         output_texture_, 0);
  const GLenum fb_status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  CHECK(fb_status == 0x8CD5) << "fb did not complete";

  // Edges clamp so linear filtering at the border of a cropped source does not pull in texels from
  // the opposite side.
  glTexParameteri(GL_TEXTURE_EXTERNAL_OES, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_EXTERNAL_OES, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_EXTERNAL_OES, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_EXTERNAL_OES, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
}

EglCapture::~EglCapture() {
  CHECK(std::this_thread::get_id() == thread_)
      << "EglCapture destroyed off its thread";
  // GL objects can only be deleted while the context is current here.
  importer_.reset();
  glDeleteTextures(1, &input_texture_);
  glDeleteTextures(1, &output_texture_);
  glDeleteFramebuffers(1, &framebuffer_);
  eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  eglDestroyContext(display_, ctx_);
  eglTerminate(display_);
  // The thread may end soon; free EGL's record of it.
  eglReleaseThread();
  // Swapping with an empty vector releases the capacity, which clear() would keep.
  std::vector<uint32_t>().swap(scratch_);
  std::vector<uint32_t>().swap(pixels_);
  device_.reset();
}

ReadbackResult EglCapture::Capture(bool rotate) {
  // A relative request for one sequence blocks until the next vertical blank.
  drmVBlank vblank = {};
  vblank.request.type = DRM_VBLANK_RELATIVE;
  vblank.request.sequence = 1;
  crtc_->file().WaitVBlank(&vblank);  // A missed wait only costs a tear.

  // The capture rectangle's origin moves to the texture's origin.
  const GLint origin_x = -static_cast<GLint>(x_);
  const GLint origin_y = -static_cast<GLint>(y_);
  // Asked afresh on every frame, so planes enabled, moved or disabled since the last capture are
  // followed.
  std::vector<PlaneInfo> planes = crtc_->GetConnectedPlanes();
  if (planes.empty()) {
    VLOG(3) << "Planes are empty, falling back to copying all";
    DrawCrtcFramebuffer(origin_x, origin_y);
  } else {
    VLOG(3) << "Multiple connected planes.";
    // A plane the driver cannot sample (an overlay or cursor in an odd
    // format or modifier) is left out of this frame rather than ending
    // the capture.
    std::vector<std::pair<const PlaneInfo*, EGLImageKHR>> layers;
    // Every image is imported before anything is drawn, so the bottom layer is known before
    // deciding whether to clear; Draw() destroys each image after using it.
    for (const PlaneInfo& plane : planes) {
      EGLImageKHR image = ImportFramebuffer(
          *plane.fb.get(), plane.color_encoding, plane.color_range);
      if (image != EGL_NO_IMAGE_KHR) {
        layers.emplace_back(&plane, image);
      }
    }
    // Every plane failed to import, so the CRTC's own framebuffer is drawn instead.
    if (layers.empty()) {
      DrawCrtcFramebuffer(origin_x, origin_y);
    } else {
      // What no plane covers is the CRTC's black background, not whatever
      // an earlier capture left there; an opaque bottom plane over the
      // whole rectangle leaves nothing to clear.
      const PlaneInfo& bottom = *layers.front().first;
      // The bottom plane covers the rectangle when it starts at or before 0 and ends at or after
      // width_ and height_ in texture coordinates; e.g. a 32x16 capture at origin 0 with a plane
      // at 0,0 sized 32x16 gives 0 <= 0 and 32 >= 32, so no clear. The far edges are summed in 64
      // bits so large values cannot wrap.
      if (!IsOpaqueFormat(bottom.fb->pixel_format) ||
          origin_x + bottom.crtc_x > 0 || origin_y + bottom.crtc_y > 0 ||
          origin_x + bottom.crtc_x + static_cast<int64_t>(bottom.crtc_w) <
              static_cast<int64_t>(width_) ||
          origin_y + bottom.crtc_y + static_cast<int64_t>(bottom.crtc_h) <
              static_cast<int64_t>(height_)) {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
      }
      // Colour becomes src * alpha + dst * (1 - alpha), with alpha not premultiplied.
      glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
      for (const auto& [plane, image] : layers) {
        // Blending an opaque plane changes nothing but costs a read of the
        // target.
        if (IsOpaqueFormat(plane->fb->pixel_format)) {
          glDisable(GL_BLEND);
        } else {
          glEnable(GL_BLEND);
        }
        const float fb_width = static_cast<float>(plane->fb->width);
        const float fb_height = static_cast<float>(plane->fb->height);
        // Source rectangle as fractions of the buffer; with src_x 2 and src_w 5 on an 8-wide
        // buffer, u runs from 0.25 to 0.875.
        const GLfloat x0 = plane->src_x / fb_width;
        const GLfloat x1 = (plane->src_x + plane->src_w) / fb_width;
        const GLfloat y0 = plane->src_y / fb_height;
        const GLfloat y1 = (plane->src_y + plane->src_h) / fb_height;
        const GLfloat uvs[8] = {x0, y0, x1, y0, x0, y1, x1, y1};
        // The viewport sits at the plane's screen position shifted by the capture origin; a plane
        // at crtc_x 33 in a capture starting at x 5 draws from texture column 28, and GL clips
        // whatever falls outside the output texture.
        Draw(image, uvs, origin_x + plane->crtc_x, origin_y + plane->crtc_y,
             static_cast<GLsizei>(plane->crtc_w),
             static_cast<GLsizei>(plane->crtc_h));
      }
    }
  }

  // Rows are read with no padding, so the stride is exactly 4 * width_.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  // Window row 0 holds the top of the rectangle, as the vertex shader arranges, so rows come out
  // top first with no flip.
  glReadPixels(0, 0, static_cast<GLsizei>(width_),
               static_cast<GLsizei>(height_), GL_BGRA_EXT, GL_UNSIGNED_BYTE,
               pixels_.data());

  ReadbackResult result;
  result.width = width_;
  result.height = height_;
  result.stride = 4 * width_;
  result.pixels = pixels_.data();
  // The requested turn comes first, then the panel's turns; each turn swaps width and height and
  // rewrites the stride.
  if (rotate) {
    RotateClockwise(result, scratch_);
  }
  if (rotate_by_panel_) {
    int turns = 0;
    // The counts are clockwise quarter turns: k90 takes three, i.e. one counterclockwise, and k270
    // takes one.
    switch (crtc_->rotation()) {
      case PanelRotation::k0:
        break;
      case PanelRotation::k90:
        turns = 3;
        break;
      case PanelRotation::k180:
        turns = 2;
        break;
      case PanelRotation::k270:
        turns = 1;
        break;
    }
    for (int i = 0; i < turns; ++i) {
      RotateClockwise(result, scratch_);
    }
  }
  return result;
}

// Used when the CRTC has no planes or none imports; the whole buffer fills a viewport of the
// CRTC's size, offset by the capture origin, with blending off so it replaces whatever the texture
// held.
void EglCapture::DrawCrtcFramebuffer(GLint origin_x, GLint origin_y) {
  EGLImageKHR image = ImportFramebuffer(
      *crtc_->fb2(), ColorEncoding::kDefault, ColorRange::kDefault);
  if (image == EGL_NO_IMAGE_KHR) {
    return;  // Nothing to show; the previous picture stays.
  }
  glDisable(GL_BLEND);
  const GLfloat uvs[8] = {0, 0, 1, 0, 0, 1, 1, 1};
  Draw(image, uvs, origin_x, origin_y, static_cast<GLsizei>(crtc_->width()),
       static_cast<GLsizei>(crtc_->height()));
}

void EglCapture::Draw(EGLImageKHR image,
                      const GLfloat (&uvs)[8],
                      GLint viewport_x,
                      GLint viewport_y,
                      GLsizei viewport_width,
                      GLsizei viewport_height) {
  // Four uv pairs, one per strip corner in the vertex shader's order.
  glUniform2fv(uvs_location_, 4, uvs);
  glViewport(viewport_x, viewport_y, viewport_width, viewport_height);
  glEGLImageTargetTexture2DOES_(GL_TEXTURE_EXTERNAL_OES, image);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  // Each image serves one draw only; the next Draw() retargets input_texture_.
  destroyImageKHR_(display_, image);
}

EGLImageKHR EglCapture::ImportFramebuffer(const drmModeFB2& fb,
                                          ColorEncoding color_encoding,
                                          ColorRange color_range) {
  std::vector<base::ScopedFD> exported;
  std::vector<int> fds;
  bool exported_all = true;
  // Up to four buffer handles, ending at the first zero; each export yields a descriptor that
  // `exported` closes on return. If any export fails, nothing is imported and the descriptors
  // already opened are closed as well.
  for (int i = 0; i < 4 && fb.handles[i] != 0; ++i) {
    int fd = -1;
    if (crtc_->file().PrimeHandleToFD(fb.handles[i], 0, &fd) != 0) {
      exported_all = false;
      break;
    }
    exported.emplace_back(fd);
    fds.push_back(fd);
  }
  const size_t num_planes = fds.size();
  // A framebuffer with no handle at index 0 stops the process.
  CHECK(num_planes > 0 || !exported_all);

  EGLImageKHR image = EGL_NO_IMAGE_KHR;
  if (exported_all) {
    const std::vector<EGLint> attributes = DmaBufImportAttributes(
        fb, fds, import_modifiers_exist_, color_encoding, color_range);
    image = importer_->CreateImage(createImageKHR_, attributes.data());
  }
  // The image holds its own references to the buffers.
  if (image == EGL_NO_IMAGE_KHR && unimportable_fbs_.insert(fb.fb_id).second) {
    LOG(WARNING) << "Cannot import framebuffer " << fb.fb_id
                 << " (format 0x" << std::hex << fb.pixel_format << std::dec
                 << "); leaving it out of the capture";
  }
  return image;
}

void EglCapture::RotateClockwise(ReadbackResult& result,
                                 std::vector<uint32_t>& scratch) {
  const uint32_t w = result.width;
  const uint32_t h = result.height;
  // result.pixels must hold width * height entries; scratch grows to that size once and keeps its
  // capacity across frames.
  scratch.resize(static_cast<size_t>(w) * h);
  // In tiles, so that both the rows read and the columns written stay in
  // the cache.
  constexpr uint32_t kTile = 32;
  for (uint32_t tile_i = 0; tile_i < h; tile_i += kTile) {
    const uint32_t end_i = std::min(h, tile_i + kTile);
    for (uint32_t tile_j = 0; tile_j < w; tile_j += kTile) {
      const uint32_t end_j = std::min(w, tile_j + kTile);
      for (uint32_t i = tile_i; i < end_i; ++i) {
        const uint32_t* row = result.pixels + static_cast<size_t>(i) * w;
        for (uint32_t j = tile_j; j < end_j; ++j) {
          // Source row i, column j lands at row j, column h - 1 - i of the turned picture, which
          // is h wide; e.g. for 4x2, pixel (row 0, column 0) goes to index 0 * 2 + 1 = 1, the
          // top-right.
          scratch[static_cast<size_t>(j) * h + (h - 1 - i)] = row[j];
        }
      }
    }
  }
  // Copied back so the result still points at the caller's buffer, pixels_ when called from
  // Capture().
  std::copy(scratch.begin(), scratch.end(), result.pixels);
  result.width = h;
  result.height = w;
  result.stride = 4 * h;
}

}  // namespace zivera::vnc::capture
