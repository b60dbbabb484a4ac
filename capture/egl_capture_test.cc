/*
 * Tests EglCapture against a fake display that builds DRM records, framebuffers and planes in
 * memory and records what the capture does with them, such as vertical-blank waits, GBM devices
 * and the last dma-buf import attributes. Each test lays out a screen and planes on card0, finds
 * the CRTC with FindCrtc, and compares Capture() output with a Picture built by Paste, Cropped and
 * Turned. Tests skip when surfaceless EGL cannot start, and descriptor counts from /proc/self/fd
 * check that imports leave no exported descriptor open.
 */
#include "capture/egl_capture.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "base/logging.h"
#include "capture/testing/egl_capture_test_api.h"
#include "testing/fake_display/egl_environment.h"
#include "testing/fake_display/fake_display.h"
#include "testing/test_picture.h"

namespace zivera::vnc::capture {
namespace {

using zivera::test::ComparePixels;
using zivera::test::Cropped;
using zivera::test::FakeDisplay;
using zivera::test::FakeFramebufferSpec;
using zivera::test::FakePlaneSpec;
using zivera::test::FakeScreenSpec;
using zivera::test::Paste;
using zivera::test::PatternPicture;
using zivera::test::Picture;
using zivera::test::SolidPicture;
using zivera::test::Turned;

constexpr char kCard[] = "card0";

// Returns an empty string on a match, otherwise what differs: size first, then stride, then the
// pixels as ComparePixels reports them.
std::string Compare(const Picture& expected, const ReadbackResult& result) {
  if (result.width != expected.width || result.height != expected.height) {
    return "size " + std::to_string(result.width) + "x" +
           std::to_string(result.height) + ", expected " +
           std::to_string(expected.width) + "x" +
           std::to_string(expected.height);
  }
  if (result.stride != 4 * result.width) {
    return "stride " + std::to_string(result.stride);
  }
  return ComparePixels(
      expected, reinterpret_cast<const uint8_t*>(result.pixels), result.stride);
}

// Counts entries under /proc/self/fd, skipping . and ..; the directory's own descriptor is counted
// too, but it is open in every call, so two counts are equal when nothing else changed.
int OpenDescriptors() {
  int count = 0;
  DIR* dir = opendir("/proc/self/fd");
  while (dirent* entry = readdir(dir)) {
    count += entry->d_name[0] != '.';
  }
  closedir(dir);
  return count;
}

class EglCaptureTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string reason;
    // When EGL cannot start, the test is skipped with the reason rather than failed.
    if (!zivera::test::SurfacelessEglAvailable(&reason)) {
      GTEST_SKIP() << "EGL cannot start here: " << reason;
    }
    display_.AddCard(kCard);
  }

  // XRGB8888 by default, an opaque format, so such a plane is drawn without blending.
  uint32_t AddFramebuffer(const Picture& picture,
                          uint32_t format = DRM_FORMAT_XRGB8888) {
    FakeFramebufferSpec spec;
    spec.width = picture.width;
    spec.height = picture.height;
    spec.format = format;
    spec.pixels = picture.pixels;
    return display_.AddFramebuffer(kCard, spec);
  }

  // Lights an eDP panel showing `picture`; returns the CRTC id.
  uint32_t AddScreen(const Picture& picture,
                     std::optional<uint64_t> orientation = std::nullopt) {
    FakeScreenSpec spec;
    spec.width = picture.width;
    spec.height = picture.height;
    spec.fb_id = AddFramebuffer(picture);
    spec.panel_orientation = orientation;
    return display_.AddScreen(kCard, spec);
  }

  // Shows the whole picture unscaled at (x, y): the CRTC size equals the picture, and the source
  // size carries 16 fractional bits, as the shift shows.
  FakePlaneSpec PlaneShowing(uint32_t crtc_id,
                             uint32_t fb_id,
                             const Picture& picture,
                             int32_t x,
                             int32_t y) {
    FakePlaneSpec plane;
    plane.crtc_id = crtc_id;
    plane.fb_id = fb_id;
    plane.crtc_x = x;
    plane.crtc_y = y;
    plane.crtc_w = picture.width;
    plane.crtc_h = picture.height;
    plane.src_w = static_cast<uint64_t>(picture.width) << 16;
    plane.src_h = static_cast<uint64_t>(picture.height) << 16;
    return plane;
  }

  // EXPECT rather than ASSERT, so a missing CRTC fails the test and the caller gets null.
  std::unique_ptr<Crtc> Find() {
    std::unique_ptr<Crtc> crtc = FindCrtc(CrtcSpec(), display_);
    EXPECT_TRUE(crtc);
    return crtc;
  }

  FakeDisplay display_;
};

// Both ways to the picture: the CRTC's own framebuffer when the device
// lists no planes, and a full-screen primary plane.
enum class Path { kCrtcFramebuffer, kPrimaryPlane };

TEST_F(EglCaptureTest, ReadsBackThePictureInEveryRotation) {
  const Picture picture = PatternPicture(24, 10, 1);
  // panel_turns pairs each orientation with the clockwise quarter turns the capture should add
  // when rotating by panel; with no orientation it adds none.
  const struct {
    std::optional<uint64_t> orientation;
    int panel_turns;
  } kPanels[] = {{std::nullopt, 0}, {0, 0}, {3, 3}, {1, 2}, {2, 1}};

  for (Path path : {Path::kCrtcFramebuffer, Path::kPrimaryPlane}) {
    for (const auto& panel : kPanels) {
      // Each path and panel gets a freshly built display, so nothing carries over between
      // combinations.
      FakeDisplay display;
      display.AddCard(kCard);
      FakeFramebufferSpec fb;
      fb.width = picture.width;
      fb.height = picture.height;
      fb.pixels = picture.pixels;
      FakeScreenSpec screen;
      screen.width = picture.width;
      screen.height = picture.height;
      screen.fb_id = display.AddFramebuffer(kCard, fb);
      screen.panel_orientation = panel.orientation;
      const uint32_t crtc_id = display.AddScreen(kCard, screen);
      if (path == Path::kPrimaryPlane) {
        display.AddPlane(kCard,
                         PlaneShowing(crtc_id, screen.fb_id, picture, 0, 0));
      } else {
        // With atomic off the device lists no planes, so Capture() falls back to the CRTC's own
        // framebuffer.
        display.SetAtomicSupported(kCard, false);
      }
      std::unique_ptr<Crtc> crtc = FindCrtc(CrtcSpec(), display);
      ASSERT_TRUE(crtc);
      for (bool rotate_by_panel : {false, true}) {
        EglCapture capture(crtc.get(), 0, 0, picture.width, picture.height,
                           rotate_by_panel);
        for (bool rotate : {false, true}) {
          SCOPED_TRACE(testing::Message()
                       << "plane path " << (path == Path::kPrimaryPlane)
                       << ", orientation " << panel.orientation.value_or(99)
                       << ", by panel " << rotate_by_panel << ", rotate "
                       << rotate);
          // The requested quarter turn adds to the panel's; e.g. orientation 1 with both flags set
          // expects 1 + 2 = 3 turns.
          const int turns =
              (rotate ? 1 : 0) + (rotate_by_panel ? panel.panel_turns : 0);
          EXPECT_EQ(Compare(Turned(picture, turns), capture.Capture(rotate)),
                    "");
        }
      }
      // Two capture objects with two Capture() calls each make four vertical-blank waits, and no
      // GBM device should remain once both are destroyed.
      EXPECT_EQ(display.vblank_waits(), 4);
      EXPECT_EQ(display.gbm_devices(), 0);
    }
  }
}

TEST_F(EglCaptureTest, QuarterTurnPutsTheTopLeftPixelTopRight) {
  Picture picture = SolidPicture(4, 2, 0xFF000000);
  picture.at(0, 0) = 0xFFFF0000;
  AddScreen(picture);
  std::unique_ptr<Crtc> crtc = Find();
  EglCapture capture(crtc.get(), 0, 0, 4, 2, false);
  const ReadbackResult result = capture.Capture(true);
  EXPECT_EQ(result.width, 2u);
  EXPECT_EQ(result.height, 4u);
  EXPECT_EQ(result.stride, 8u);
  // After the turn the picture is 2 wide, so index 1 is row 0, column 1, the top-right; the mask
  // leaves out the alpha byte.
  EXPECT_EQ(result.pixels[1] & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(result.pixels[0] & 0xFFFFFF, 0u);
}

TEST_F(EglCaptureTest, ComposesPlanesInOrderAtTheirPositions) {
  const Picture background = PatternPicture(40, 24, 2);
  const uint32_t crtc_id = AddScreen(background);
  display_.AddPlane(kCard, PlaneShowing(crtc_id, AddFramebuffer(background),
                                        background, 0, 0));

  // An opaque overlay partly off the right edge.
  const Picture overlay = PatternPicture(12, 6, 3);
  // At x 33 the 12-wide overlay ends at 45, five columns past the 40-wide screen, which viewport
  // clipping drops.
  FakePlaneSpec overlay_plane =
      PlaneShowing(crtc_id, AddFramebuffer(overlay), overlay, 33, 4);
  overlay_plane.type = DRM_PLANE_TYPE_OVERLAY;
  display_.AddPlane(kCard, overlay_plane);

  // A cursor showing part of its buffer, with a transparent hole.
  Picture cursor = PatternPicture(8, 8, 4);
  // A fully transparent 2x2 hole at (3, 3), inside the shown crop, which spans columns 2 to 6 and
  // rows 1 to 6.
  for (uint32_t y = 3; y < 5; ++y) {
    for (uint32_t x = 3; x < 5; ++x) {
      cursor.at(x, y) = 0;
    }
  }
  // ARGB8888, so the cursor is blended and its hole shows the layers below.
  FakePlaneSpec cursor_plane = PlaneShowing(
      crtc_id, AddFramebuffer(cursor, DRM_FORMAT_ARGB8888), cursor, 6, 15);
  cursor_plane.type = DRM_PLANE_TYPE_CURSOR;
  cursor_plane.src_x = 2 << 16;
  cursor_plane.src_y = 1 << 16;
  // The 5x6 source crop is shown at 5x6, so nothing is scaled.
  cursor_plane.src_w = 5 << 16;
  cursor_plane.crtc_w = 5;
  cursor_plane.src_h = 6 << 16;
  cursor_plane.crtc_h = 6;
  display_.AddPlane(kCard, cursor_plane);

  Picture expected = background;
  Paste(expected, overlay, 33, 4);
  Paste(expected, Cropped(cursor, 2, 1, 5, 6), 6, 15);

  std::unique_ptr<Crtc> crtc = Find();
  EglCapture capture(crtc.get(), 0, 0, 40, 24, false);
  EXPECT_EQ(Compare(expected, capture.Capture(false)), "");
  // A second frame from the same object, turned this time.
  EXPECT_EQ(Compare(Turned(expected, 1), capture.Capture(true)), "");
}

TEST_F(EglCaptureTest, APlaneThatCannotBeImportedIsLeftOut) {
  const Picture crtc_picture = PatternPicture(32, 16, 6);
  const uint32_t crtc_id = AddScreen(crtc_picture);
  const Picture primary = PatternPicture(32, 16, 7);
  const uint32_t primary_fb = AddFramebuffer(primary);
  display_.AddPlane(kCard, PlaneShowing(crtc_id, primary_fb, primary, 0, 0));
  const Picture overlay = PatternPicture(8, 4, 8);
  const uint32_t overlay_fb = AddFramebuffer(overlay);
  FakePlaneSpec overlay_plane =
      PlaneShowing(crtc_id, overlay_fb, overlay, 3, 2);
  overlay_plane.type = DRM_PLANE_TYPE_OVERLAY;
  display_.AddPlane(kCard, overlay_plane);
  // Importing the overlay's framebuffer fails from here on.
  display_.RefuseImport(kCard, overlay_fb);

  std::unique_ptr<Crtc> crtc = Find();
  EglCapture capture(crtc.get(), 0, 0, 32, 16, false);
  logging::ScopedLogCapture log;
  const auto warnings = [&log](uint32_t fb_id) {
    const std::string warning =
        "Cannot import framebuffer " + std::to_string(fb_id) +
        " (format 0x34325258); leaving it out of the capture";
    int count = 0;
    for (const logging::LogLine& line : log.Lines()) {
      count += line.message == warning;
    }
    return count;
  };
  // Counted after construction, so only descriptors that Capture() opened and left open would
  // change it.
  const int descriptors = OpenDescriptors();
  for (int frame = 0; frame < 3; ++frame) {
    EXPECT_EQ(Compare(primary, capture.Capture(false)), "") << frame;
  }
  // Three failed frames give one warning, because unimportable_fbs_ remembers the id.
  EXPECT_EQ(warnings(overlay_fb), 1) << "once per framebuffer";
  EXPECT_EQ(OpenDescriptors(), descriptors);

  // No plane left to draw: the CRTC's own framebuffer stands in.
  display_.RefuseImport(kCard, primary_fb);
  for (int frame = 0; frame < 2; ++frame) {
    // crtc_picture and primary are built from different patterns, so a match shows the fallback
    // was drawn.
    EXPECT_EQ(Compare(crtc_picture, capture.Capture(false)), "") << frame;
  }
  // The new failure warns once, and the overlay's earlier warning is not repeated.
  EXPECT_EQ(warnings(primary_fb), 1);
  EXPECT_EQ(warnings(overlay_fb), 1);
  EXPECT_EQ(OpenDescriptors(), descriptors);
}

TEST_F(EglCaptureTest, AreaNoPlaneCoversIsBlack) {
  const Picture background = PatternPicture(32, 16, 5);
  const uint32_t crtc_id = AddScreen(background);
  // The primary's id is kept so that it can be disabled below.
  const uint32_t primary = display_.AddPlane(
      kCard,
      PlaneShowing(crtc_id, AddFramebuffer(background), background, 0, 0));
  const Picture small = PatternPicture(8, 4, 6);
  display_.AddPlane(kCard,
                    PlaneShowing(crtc_id, AddFramebuffer(small), small, 10, 6));
  std::unique_ptr<Crtc> crtc = Find();
  EglCapture capture(crtc.get(), 0, 0, 32, 16, false);
  Picture expected = background;
  Paste(expected, small, 10, 6);
  EXPECT_EQ(Compare(expected, capture.Capture(false)), "");

  // The 8x4 plane becomes the bottom layer and covers only part of the screen, so Capture() clears
  // to opaque black first.
  display_.DisablePlane(kCard, primary);
  expected = SolidPicture(32, 16, 0xFF000000);
  Paste(expected, small, 10, 6);
  EXPECT_EQ(Compare(expected, capture.Capture(false)), "");
}

TEST_F(EglCaptureTest, TransparentBottomPlaneShowsBlackBehindIt) {
  const Picture opaque = PatternPicture(24, 12, 12);
  Picture holed = PatternPicture(24, 12, 13);
  for (uint32_t x = 4; x < 9; ++x) {
    holed.at(x, 5) = 0;
  }
  const uint32_t crtc_id = AddScreen(opaque);
  const uint32_t first = display_.AddPlane(
      kCard, PlaneShowing(crtc_id, AddFramebuffer(opaque), opaque, 0, 0));
  const uint32_t holed_fb = AddFramebuffer(holed, DRM_FORMAT_ARGB8888);
  // Added with no CRTC and no framebuffer, so the first capture sees only the opaque plane.
  const uint32_t second =
      display_.AddPlane(kCard, PlaneShowing(/*crtc_id=*/0, 0, holed, 0, 0));
  std::unique_ptr<Crtc> crtc = Find();
  EglCapture capture(crtc.get(), 0, 0, 24, 12, false);
  EXPECT_EQ(Compare(opaque, capture.Capture(false)), "");

  // An ARGB plane over the whole screen, with a hole in it, replaces the
  // opaque one.
  display_.DisablePlane(kCard, first);
  // This ARGB plane covers the whole screen, but its format has alpha, so the clear still happens
  // and the hole shows black.
  display_.AttachPlane(kCard, second, crtc_id, holed_fb);
  Picture expected = SolidPicture(24, 12, 0xFF000000);
  Paste(expected, holed, 0, 0);
  EXPECT_EQ(Compare(expected, capture.Capture(false)), "");
}

TEST_F(EglCaptureTest, CapturesARectangleOfTheScreen) {
  const Picture picture = PatternPicture(32, 20, 7);
  // The last rectangle is the single bottom-right pixel.
  const struct {
    uint32_t x, y, width, height;
  } kRectangles[] = {{0, 0, 16, 10}, {5, 3, 16, 10}, {31, 19, 1, 1}};
  for (Path path : {Path::kCrtcFramebuffer, Path::kPrimaryPlane}) {
    FakeDisplay display;
    display.AddCard(kCard);
    FakeFramebufferSpec fb;
    fb.width = picture.width;
    fb.height = picture.height;
    fb.pixels = picture.pixels;
    FakeScreenSpec screen;
    screen.width = picture.width;
    screen.height = picture.height;
    screen.fb_id = display.AddFramebuffer(kCard, fb);
    const uint32_t crtc_id = display.AddScreen(kCard, screen);
    if (path == Path::kPrimaryPlane) {
      display.AddPlane(kCard,
                       PlaneShowing(crtc_id, screen.fb_id, picture, 0, 0));
    } else {
      display.SetAtomicSupported(kCard, false);
    }
    std::unique_ptr<Crtc> crtc = FindCrtc(CrtcSpec(), display);
    ASSERT_TRUE(crtc);
    for (const auto& r : kRectangles) {
      SCOPED_TRACE(testing::Message()
                   << "plane path " << (path == Path::kPrimaryPlane) << " "
                   << r.x << "," << r.y);
      // The rectangle is fixed at construction, so each one gets its own EglCapture over the
      // shared CRTC.
      EglCapture capture(crtc.get(), r.x, r.y, r.width, r.height, false);
      EXPECT_EQ(Compare(Cropped(picture, r.x, r.y, r.width, r.height),
                        capture.Capture(false)),
                "");
    }
  }
}

TEST_F(EglCaptureTest, ImportExportsEveryHandleAndClosesTheDescriptors) {
  AddScreen(PatternPicture(16, 8, 8));
  FakeFramebufferSpec nv12;
  nv12.width = 16;
  nv12.height = 8;
  nv12.format = DRM_FORMAT_NV12;
  // Two buffer planes, so ImportFramebuffer must export two descriptors.
  nv12.plane_count = 2;
  const uint32_t nv12_id = display_.AddFramebuffer(kCard, nv12);
  std::unique_ptr<Crtc> crtc = Find();
  EglCapture capture(crtc.get(), 0, 0, 16, 8, false);

  ScopedFB2 fb(crtc->file().GetFB2(nv12_id), &crtc->file());
  ASSERT_TRUE(fb);
  const int descriptors = OpenDescriptors();
  // EglCaptureTestApi reaches the private ImportFramebuffer; the descriptor count must be back
  // where it was once it returns.
  EGLImageKHR image = EglCaptureTestApi(&capture).ImportFramebuffer(
      *fb.get(), ColorEncoding::kBt601, ColorRange::kLimited);
  ASSERT_NE(image, EGL_NO_IMAGE_KHR);
  EXPECT_EQ(OpenDescriptors(), descriptors);

  const std::vector<EGLint> attributes = display_.last_import_attributes();
  // Attributes are name, value pairs; returns the value after the first matching name.
  auto value_of = [&](EGLint name) -> std::optional<EGLint> {
    for (size_t i = 0; i + 1 < attributes.size(); i += 2) {
      if (attributes[i] == name) {
        return attributes[i + 1];
      }
    }
    return std::nullopt;
  };
  EXPECT_EQ(value_of(EGL_LINUX_DRM_FOURCC_EXT),
            static_cast<EGLint>(DRM_FORMAT_NV12));
  EXPECT_TRUE(value_of(EGL_DMA_BUF_PLANE0_FD_EXT));
  EXPECT_TRUE(value_of(EGL_DMA_BUF_PLANE1_FD_EXT));
  // Two buffer planes give two descriptors and no third.
  EXPECT_FALSE(value_of(EGL_DMA_BUF_PLANE2_FD_EXT));
  // The BT.601 and limited-range arguments reach the import as colour-space and range hints.
  EXPECT_EQ(value_of(EGL_YUV_COLOR_SPACE_HINT_EXT), EGL_ITU_REC601_EXT);
  EXPECT_EQ(value_of(EGL_SAMPLE_RANGE_HINT_EXT), EGL_YUV_NARROW_RANGE_EXT);

  // An image from ImportFramebuffer is the caller's to destroy; in Capture(), Draw() does it.
  auto destroy_image = reinterpret_cast<PFNEGLDESTROYIMAGEKHRPROC>(
      eglGetProcAddress("eglDestroyImageKHR"));
  destroy_image(eglGetCurrentDisplay(), image);
}

}  // namespace
}  // namespace zivera::vnc::capture
