// One capture of a 1920 x 1080 scanout through EglCapture (import, draw of
// the primary plane, BGRA readback) on Mesa's software renderer, against
// the least any readback capture must do, written out plainly below:
// import the same framebuffer, one textured full-screen draw, one
// glReadPixels. Same run, same context. Prints the time ratio; glReadPixels
// alone is shown for information.
//
// The stand-in display imports by uploading pixels into a texture, which a
// real dma-buf import does not do; it reuses the upload while the pixels are
// unchanged, so the main figure compares like with like. The run with
// pixels changing every frame is shown for information.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/ratio_harness.h"
#include "capture/crtc.h"
#include "capture/egl_capture.h"
#include "testing/fake_display/egl_environment.h"
#include "capture/tile_damage.h"
#include "testing/fake_display/fake_display.h"
#include "testing/test_picture.h"

namespace {

using zivera::vnc::capture::Crtc;
using zivera::vnc::capture::CrtcSpec;
using zivera::vnc::capture::EglCapture;
using zivera::vnc::capture::FindCrtc;
using zivera::vnc::capture::ReadbackResult;

constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;
constexpr int kRounds = 3;
constexpr char kCard[] = "card0";

// The benchmarks being compared. main registers them in this order and then looks results up by
// these values, not by what Add returns, so the order of the enum, of kKindNames and of the
// registration loop must stay the same.
enum Kind {
  kCapture,
  kPlainReadback,
  kReadPixels,
  kCaptureRotated,
  kCaptureChanging,
  kCaptureChangingCompared,
  // Count of kinds. It sizes kKindNames and bounds the registration loop, and Run's switch lists
  // it only so that every enum value is handled.
  kKinds
};
// Benchmark labels, indexed by Kind, in the same order as the enum.
constexpr const char* kKindNames[kKinds] = {"capture", "import_draw_readback",
                                            "glReadPixels", "capture_rotated",
                                            "capture_new_pixels",
                                            "capture_new_pixels_tile_damage"};

// The software renderer draws on helper threads: the whole process's time.
constexpr zivera::bench::Clock kClock = zivera::bench::Clock::kProcessCpu;
// Each benchmark below is run for kRounds rounds, at least half a second each, and main reads back
// its best per-iteration time.
zivera::bench::RatioHarness g_harness(kRounds, /*min_time_seconds=*/0.5);

// The least a readback capture does, with nothing else: export the
// scanout's buffer, import it as an EGL image, draw it once over the whole
// target, read the target back. Its own program, texture and framebuffer;
// Run() keeps EglCapture's GL state apart from it.
class PlainReadback {
 public:
  // Must run with the capture's EGL context current, since the display is taken from
  // eglGetCurrentDisplay. Fails with an error if the importer or any of the three extension entry
  // points is missing, or if the program does not link. Any error from compiling a shader shows up
  // only as a link failure.
  bool Init(Crtc* crtc, std::string* error) {
    crtc_ = crtc;
    display_ = eglGetCurrentDisplay();
    importer_ = crtc->file().CreateImporter(display_);
    // These are extension functions, so they are looked up at run time rather than linked.
    create_image_ = reinterpret_cast<PFNEGLCREATEIMAGEKHRPROC>(
        eglGetProcAddress("eglCreateImageKHR"));
    destroy_image_ = reinterpret_cast<PFNEGLDESTROYIMAGEKHRPROC>(
        eglGetProcAddress("eglDestroyImageKHR"));
    target_texture_ = reinterpret_cast<PFNGLEGLIMAGETARGETTEXTURE2DOESPROC>(
        eglGetProcAddress("glEGLImageTargetTexture2DOES"));
    if (!importer_ || !create_image_ || !destroy_image_ || !target_texture_) {
      *error = "no dma-buf import";
      return false;
    }
    // Needs no vertex attributes. For vertex IDs 0 to 3 the corner is (0,0), (1,0), (0,1) and
    // (1,1); for example ID 3 gives 3&1=1 and 3>>1=1, so clip position (1,1). A four-vertex
    // triangle strip therefore covers the whole viewport, and tex_pos maps it onto the whole
    // image.
    const char* vertex =
        "#version 300 es\n"
        "out vec2 tex_pos;\n"
        "void main() {\n"
        "  vec2 corner = vec2(float(gl_VertexID & 1), float(gl_VertexID >> "
        "1));\n"
        "  gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);\n"
        "  tex_pos = corner;\n"
        "}\n";
    // Samples the imported EGL image through an external texture, which is why the OES
    // external-image extension is required.
    const char* fragment =
        "#version 300 es\n"
        "#extension GL_OES_EGL_image_external_essl3 : require\n"
        "precision highp float;\n"
        "uniform samplerExternalOES tex;\n"
        "in vec2 tex_pos;\n"
        "out vec4 color;\n"
        "void main() { color = texture(tex, tex_pos); }\n";
    program_ = glCreateProgram();
    // Each shader is deleted once it is attached. GL keeps an attached shader alive until the
    // program no longer needs it.
    for (auto [type, source] : {std::pair{GL_VERTEX_SHADER, vertex},
                                {GL_FRAGMENT_SHADER, fragment}}) {
      GLuint shader = glCreateShader(type);
      glShaderSource(shader, 1, &source, nullptr);
      glCompileShader(shader);
      glAttachShader(program_, shader);
      glDeleteShader(shader);
    }
    glLinkProgram(program_);
    GLint linked = GL_FALSE;
    glGetProgramiv(program_, GL_LINK_STATUS, &linked);
    if (!linked) {
      *error = "reference program did not link";
      return false;
    }
    // The input texture gets no storage here; Capture attaches the EGL image to it. The output
    // texture is the 1920x1080 RGBA render target, which is attached to the framebuffer only in
    // Enter.
    glGenTextures(1, &input_texture_);
    glGenTextures(1, &output_texture_);
    glBindTexture(GL_TEXTURE_2D, output_texture_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kWidth, kHeight, 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &framebuffer_);
    // One BGRA frame at 4 bytes per pixel: 1920*1080*4 = 8,294,400 bytes.
    pixels_.resize(size_t{kWidth} * kHeight * 4);
    return true;
  }

  // Saves the GL state this changes, and puts it back.
  void Enter() {
    // Call this before Capture and Leave after it. Capture draws with whatever program,
    // framebuffer and texture are bound, and EglCapture expects its own state back when it runs
    // next. Blending is turned off so the draw replaces the target rather than mixing with the
    // previous frame.
    glGetIntegerv(GL_CURRENT_PROGRAM, &saved_program_);
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &saved_framebuffer_);
    glGetIntegerv(GL_TEXTURE_BINDING_EXTERNAL_OES, &saved_texture_);
    saved_blend_ = glIsEnabled(GL_BLEND);
    glUseProgram(program_);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                           output_texture_, 0);
    glBindTexture(GL_TEXTURE_EXTERNAL_OES, input_texture_);
    glDisable(GL_BLEND);
  }
  // Blending is turned back on only if Enter found it on.
  void Leave() {
    glUseProgram(static_cast<GLuint>(saved_program_));
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(saved_framebuffer_));
    glBindTexture(GL_TEXTURE_EXTERNAL_OES, static_cast<GLuint>(saved_texture_));
    if (saved_blend_)
      glEnable(GL_BLEND);
  }

  // Every call does the whole import again: it exports the scanout's first buffer handle as a
  // dma-buf fd, builds an EGL image from it, draws it, frees it and reads the target back. This
  // way each iteration pays the same costs a fresh capture would. The returned pointer is into
  // pixels_, which is overwritten by the next call.
  const uint8_t* Capture() {
    const drmModeFB2& fb = *crtc_->fb2();
    int fd = -1;
    // Only plane 0 of the framebuffer is used, so the attribute list describes a single-plane
    // buffer.
    crtc_->file().PrimeHandleToFD(fb.handles[0], 0, &fd);
    const EGLint attributes[] = {EGL_WIDTH,
                                 static_cast<EGLint>(fb.width),
                                 EGL_HEIGHT,
                                 static_cast<EGLint>(fb.height),
                                 EGL_LINUX_DRM_FOURCC_EXT,
                                 static_cast<EGLint>(fb.pixel_format),
                                 EGL_DMA_BUF_PLANE0_FD_EXT,
                                 fd,
                                 EGL_DMA_BUF_PLANE0_OFFSET_EXT,
                                 static_cast<EGLint>(fb.offsets[0]),
                                 EGL_DMA_BUF_PLANE0_PITCH_EXT,
                                 static_cast<EGLint>(fb.pitches[0]),
                                 EGL_NONE};
    EGLImageKHR image = importer_->CreateImage(create_image_, attributes);
    // The fd is closed right after the image is created. Under the dma-buf import extension the
    // image does not keep the caller's fd.
    close(fd);
    target_texture_(GL_TEXTURE_EXTERNAL_OES, image);
    glViewport(0, 0, kWidth, kHeight);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    destroy_image_(display_, image);
    // Row alignment of 1 matches the kReadPixels case, so both read the same tightly packed
    // layout. Each row is 7,680 bytes.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kWidth, kHeight, GL_BGRA_EXT, GL_UNSIGNED_BYTE,
                 pixels_.data());
    return pixels_.data();
  }

 private:
  // Not owned; this points at Setup::crtc, which outlives the reference.
  Crtc* crtc_ = nullptr;
  EGLDisplay display_ = EGL_NO_DISPLAY;
  std::unique_ptr<zivera::vnc::capture::DmaBufImporter> importer_;
  PFNEGLCREATEIMAGEKHRPROC create_image_ = nullptr;
  PFNEGLDESTROYIMAGEKHRPROC destroy_image_ = nullptr;
  PFNGLEGLIMAGETARGETTEXTURE2DOESPROC target_texture_ = nullptr;
  GLuint program_ = 0;
  GLuint input_texture_ = 0;
  GLuint output_texture_ = 0;
  GLuint framebuffer_ = 0;
  std::vector<uint8_t> pixels_;
  // Filled by Enter and read only by Leave.
  GLint saved_program_ = 0;
  GLint saved_framebuffer_ = 0;
  GLint saved_texture_ = 0;
  GLboolean saved_blend_ = GL_FALSE;
};

// Everything the benchmarks share. MakeSetup builds it once, and it is reached through g_setup and
// never freed. readback is the destination buffer for the glReadPixels-only case.
struct Setup {
  zivera::test::FakeDisplay display;
  uint32_t fb_id = 0;
  // Two pattern pictures. The framebuffer starts with pictures[0], and the changing-pixel kinds
  // alternate between the two.
  std::vector<uint32_t> pictures[2];
  std::unique_ptr<Crtc> crtc;
  std::unique_ptr<EglCapture> capture;
  PlainReadback plain;
  std::vector<uint8_t> readback;
};

Setup* g_setup = nullptr;

// Builds a fake card with one 1920x1080 framebuffer, screen and full-screen primary plane, then
// finds its CRTC and makes both the capture and the reference over the full area. It then checks
// that the two read identical bytes. On failure it returns false with an error, and the unique_ptr
// frees the partial setup. On success g_setup takes ownership.
bool MakeSetup(std::string* error) {
  if (!zivera::test::SurfacelessEglAvailable(error)) {
    return false;
  }
  auto setup = std::make_unique<Setup>();
  setup->pictures[0] = zivera::test::PatternPicture(kWidth, kHeight, 1).pixels;
  setup->pictures[1] = zivera::test::PatternPicture(kWidth, kHeight, 2).pixels;
  setup->display.AddCard(kCard);
  zivera::test::FakeFramebufferSpec fb;
  fb.width = kWidth;
  fb.height = kHeight;
  fb.pixels = setup->pictures[0];
  setup->fb_id = setup->display.AddFramebuffer(kCard, fb);
  zivera::test::FakeScreenSpec screen;
  screen.width = kWidth;
  screen.height = kHeight;
  screen.fb_id = setup->fb_id;
  const uint32_t crtc_id = setup->display.AddScreen(kCard, screen);
  zivera::test::FakePlaneSpec primary;
  primary.crtc_id = crtc_id;
  primary.fb_id = setup->fb_id;
  primary.crtc_w = kWidth;
  primary.crtc_h = kHeight;
  // Plane source sizes are 16.16 fixed point, so 1920 becomes 1920<<16 = 125,829,120.
  primary.src_w = kWidth << 16;
  primary.src_h = kHeight << 16;
  setup->display.AddPlane(kCard, primary);
  setup->crtc = FindCrtc(CrtcSpec(), setup->display);
  if (!setup->crtc) {
    *error = "no scanout";
    return false;
  }
  setup->capture = std::make_unique<EglCapture>(setup->crtc.get(), 0, 0, kWidth,
                                                kHeight, false);
  setup->readback.resize(size_t{kWidth} * kHeight * 4);
  if (!setup->plain.Init(setup->crtc.get(), error)) {
    return false;
  }
  // The reference must read the same picture, or it proves nothing.
  const ReadbackResult captured = setup->capture->Capture(false);
  // Copies width*height*4 bytes of the capture's output, so they can be compared byte for byte
  // with the reference's own buffer.
  const std::vector<uint8_t> expected(
      reinterpret_cast<const uint8_t*>(captured.pixels),
      reinterpret_cast<const uint8_t*>(captured.pixels) +
          size_t{kWidth} * kHeight * 4);
  // The reference runs between Enter and Leave, so the capture made above still finds its GL state
  // as it left it.
  setup->plain.Enter();
  const bool same =
      std::equal(expected.begin(), expected.end(), setup->plain.Capture());
  setup->plain.Leave();
  if (!same) {
    *error = "the plain readback shows another picture";
    return false;
  }
  g_setup = setup.release();
  return true;
}

// Seconds per iteration.
double Run(benchmark::State& state, Kind kind) {
  // Returns seconds per iteration, measured on the process CPU clock so that the renderer's helper
  // threads are counted. Returns 0 when no iterations ran.
  Setup& setup = *g_setup;
  // The render target holds the picture, so the reference reads real data.
  setup.capture->Capture(false);
  // Used only by the changing-pixel kinds. ++frame % 2 yields 1, 0, 1, 0 and so on, so the first
  // timed iteration already writes pictures[1] over the initial pictures[0], and every iteration
  // changes every pixel.
  int frame = 0;
  // Lives across the whole run so that each Update compares against the frame before it.
  zivera::vnc::capture::TileDamage damage;
  std::vector<zivera::vnc::capture::DamageRect> damage_rects;
  // The reference's state switch happens once, outside the timed loop, and is undone after timing,
  // so neither the save nor the restore is counted.
  if (kind == kPlainReadback) {
    setup.plain.Enter();
    // Its target holds the picture too before the clock starts.
    setup.plain.Capture();
  }
  const double start = zivera::bench::Now(kClock);
  for (auto _ : state) {
    switch (kind) {
      case kCapture:
      case kCaptureRotated: {
        ReadbackResult result = setup.capture->Capture(kind == kCaptureRotated);
        benchmark::DoNotOptimize(result.pixels[0]);
        break;
      }
      case kCaptureChanging:
      case kCaptureChangingCompared: {
        setup.display.WritePixels(kCard, setup.fb_id,
                                  setup.pictures[++frame % 2]);
        ReadbackResult result = setup.capture->Capture(false);
        if (kind == kCaptureChangingCompared) {
          // Every pixel changes: the comparison's worst case.
          damage.Update(reinterpret_cast<const uint8_t*>(result.pixels),
                        result.width, result.height, result.stride,
                        &damage_rects);
        }
        benchmark::DoNotOptimize(result.pixels[0]);
        break;
      }
      case kPlainReadback:
        benchmark::DoNotOptimize(setup.plain.Capture()[0]);
        break;
      case kReadPixels:
        // Nothing is drawn here, so this case times only the transfer from the bound framebuffer.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, kWidth, kHeight, GL_BGRA_EXT, GL_UNSIGNED_BYTE,
                     setup.readback.data());
        benchmark::DoNotOptimize(setup.readback[0]);
        break;
      case kKinds:
        break;
    }
  }
  // Guards the division when the benchmark ran no iterations.
  const double seconds =
      state.iterations() > 0
          ? (zivera::bench::Now(kClock) - start) / state.iterations()
          : 0;
  if (kind == kPlainReadback) {
    setup.plain.Leave();
  }
  // One BGRA frame per iteration: 8,294,400 bytes.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWidth *
                          kHeight * 4);
  return seconds;
}

}  // namespace

// Exits with status 1 and a message if the setup cannot be built. The result lines are printed
// only for kinds whose best time is positive, that is, kinds that ran.
int main(int argc, char** argv) {
  std::string error;
  if (!MakeSetup(&error)) {
    std::printf("bench_capture: cannot run: %s\n", error.c_str());
    return 1;
  }
  // Alternating rounds, so a burst of load elsewhere hits every side.
  for (int kind = 0; kind < kKinds; ++kind) {
    // kind is captured by value, so each callback keeps its own Kind after the loop has ended.
    g_harness.Add(kKindNames[kind], [kind](benchmark::State& state) {
      return Run(state, static_cast<Kind>(kind));
    });
  }
  g_harness.Run(&argc, argv);

  const double reference = g_harness.Best(kPlainReadback);
  if (reference > 0 && g_harness.Best(kCapture) > 0) {
    std::printf(
        "import + draw + glReadPixels, written plainly: %.2f ms per "
        "1920x1080 frame (glReadPixels alone: %.2f ms)\n",
        reference * 1e3, g_harness.Best(kReadPixels) * 1e3);
    std::printf(
        "capture: %.2f ms, turned a quarter: %.2f ms, new pixels "
        "every frame (stand-in upload included): %.2f ms\n",
        g_harness.Best(kCapture) * 1e3, g_harness.Best(kCaptureRotated) * 1e3,
        g_harness.Best(kCaptureChanging) * 1e3);
    // Capture time over reference time; for example 6 ms against 4 ms prints 1.50.
    std::printf("ratio: %.2f\n", g_harness.Best(kCapture) / reference);
  }
  if (g_harness.Best(kCaptureChanging) > 0) {
    std::printf(
        "tile damage when every pixel changes: %.2f ms with, %.2f ms "
        "without, ratio: %.2f\n",
        g_harness.Best(kCaptureChangingCompared) * 1e3,
        g_harness.Best(kCaptureChanging) * 1e3,
        g_harness.Ratio(kCaptureChangingCompared, kCaptureChanging));
  }
  // _exit runs no stdio cleanup, so the report is flushed here or it could be lost.
  std::fflush(stdout);
  // The GL context belongs to this thread; the process exit releases it.
  _exit(0);
}
