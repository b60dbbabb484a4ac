// The X11 frame source against a private Xvfb that the test draws on with
// Xlib: in this process, and served by the stand-in browser process to a
// FrameSinkCaptureSource over D-Bus and Mojo.

#include "tools/fake_browser/x11_screen_producer.h"

#include <sys/wait.h>

#include <memory>
#include <string>
#include <vector>

#include "base/functional/bind.h"
#include "base/task/single_thread_task_executor.h"
#include "capture/framesink_capture_source.h"
#include "dbus/bus.h"
#include "gtest/gtest.h"
#include "mojo/chrome_client.h"
#include "testing/child_process.h"
#include "testing/dbus_daemon.h"
#include "testing/fake_browser_process.h"
#include "testing/run_until.h"
#include "testing/xvfb_server.h"
#include "tools/fake_browser/testing/x_painter.h"

namespace zivera::fake_browser {
namespace {

using zivera::test::RunUntil;
using zivera::vnc::ChromeClient;
namespace capture = zivera::vnc::capture;

// Screen size for every Xvfb and every frame check. The colours are 0xRRGGBB, as XPainter::Fill
// takes them.
constexpr uint32_t kWidth = 320;
constexpr uint32_t kHeight = 200;
constexpr uint32_t kBackground = 0x203040;
constexpr uint32_t kInk = 0xff8000;

// Frames are packed kWidth pixels per row, with bytes in the order blue, green, red, unused. kInk
// 0xff8000 is stored as bytes 00 80 ff and read back as 0xff8000.
uint32_t PixelAt(const std::vector<uint8_t>& pixels, uint32_t x, uint32_t y) {
  const uint8_t* p = &pixels[(size_t{y} * kWidth + x) * 4];
  return uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
}

// Whether every pixel shows the background, or the ink inside `ink`.
std::string CompareToDrawing(const std::vector<uint8_t>& pixels,
                             int ink_x,
                             int ink_y,
                             int ink_width,
                             int ink_height) {
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      // Ink covers columns from ink_x up to but not including ink_x + ink_width; with 50 and 10,
      // that is columns 50 to 59.
      const bool inked = static_cast<int>(x) >= ink_x &&
                         static_cast<int>(x) < ink_x + ink_width &&
                         static_cast<int>(y) >= ink_y &&
                         static_cast<int>(y) < ink_y + ink_height;
      const uint32_t want = inked ? kInk : kBackground;
      if (PixelAt(pixels, x, y) != want) {
        return "pixel " + std::to_string(x) + "," + std::to_string(y);
      }
    }
  }
  // An empty string means every pixel matched. Otherwise the first mismatch in row order is named,
  // so EXPECT_EQ against "" shows it on failure.
  return "";
}

class X11ScreenProducerTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    // Each test gets its own 24-bit Xvfb with the whole root painted kBackground, so every frame
    // can be checked with CompareToDrawing.
    ASSERT_TRUE(xvfb_.Start(kWidth, kHeight, 24, &error)) << error;
    painter_ = std::make_unique<XPainter>(xvfb_.display());
    ASSERT_TRUE(painter_->ok());
    painter_->Fill(0, 0, kWidth, kHeight, kBackground);
  }

  // Declared first, so the task runner used by RunUntil and D-Bus exists before the other members
  // and outlives them.
  base::SingleThreadTaskExecutor executor_;
  zivera::test::XvfbServer xvfb_;
  std::unique_ptr<XPainter> painter_;
};

TEST_F(X11ScreenProducerTest, FramesShowTheScreenAndDamageWhatChanged) {
  std::string error;
  std::unique_ptr<X11ScreenProducer> producer =
      X11ScreenProducer::Create(xvfb_.display(), &error);
  ASSERT_TRUE(producer) << error;
  EXPECT_EQ(producer->width(), kWidth);
  EXPECT_EQ(producer->height(), kHeight);

  std::vector<uint8_t> pixels(producer->size());
  ASSERT_TRUE(producer->FrameDue());
  EXPECT_TRUE(producer->Render(pixels.data()).empty()) << "the first is whole";
  EXPECT_EQ(CompareToDrawing(pixels, 0, 0, 0, 0), "");
  // The background was painted in SetUp, before Create started watching for damage, and nothing
  // has been drawn since, so no frame is due.
  EXPECT_FALSE(producer->FrameDue()) << "nothing drawn since";

  painter_->Fill(50, 40, 10, 6, kInk);
  // Damage events arrive asynchronously, so FrameDue is polled until the fill's notification has
  // been read.
  ASSERT_TRUE(RunUntil([&] { return producer->FrameDue(); }));
  std::vector<mojom::DamageRectPtr> damage = producer->Render(pixels.data());
  EXPECT_EQ(CompareToDrawing(pixels, 50, 40, 10, 6), "");
  ASSERT_FALSE(damage.empty());
  int64_t area = 0;
  for (const mojom::DamageRectPtr& rect : damage) {
    area += int64_t{rect->width} * rect->height;
    // Every reported rectangle must cover the whole 10 by 6 fill at 50, 40, reaching from at most
    // 50, 40 to at least 60, 46.
    EXPECT_LE(rect->x, 50);
    EXPECT_LE(rect->y, 40);
    EXPECT_GE(rect->x + rect->width, 60);
    EXPECT_GE(rect->y + rect->height, 46);
  }
  // Merged rectangles may be larger than the 60-pixel fill, but together they may cover at most
  // 240 pixels.
  EXPECT_LE(area, 4 * 10 * 6) << "a small drawing, a small damage";
}

TEST_F(X11ScreenProducerTest, TheBrowserServesTheScreen) {
  zivera::test::ScopedDBusDaemon bus_daemon;
  std::string error;
  ASSERT_TRUE(bus_daemon.Start(&error)) << error;
  zivera::test::FakeBrowserProcess browser(FAKE_BROWSER_PATH);
  ASSERT_TRUE(
      browser.Start({"--x-display=" + xvfb_.display(), "--fps=60"}, &error))
      << error;
  dbus::Bus::Options options;
  options.bus_type = dbus::Bus::SYSTEM;
  auto bus = base::MakeRefCounted<dbus::Bus>(options);
  ASSERT_TRUE(bus->Connect());
  {
    ChromeClient chrome;
    ASSERT_TRUE(chrome.Connect(bus));
    std::vector<std::vector<uint8_t>> frames;
    std::vector<size_t> damage_counts;
    // Each frame is copied out whole, together with its damage count. An ASSERT failing inside the
    // callback ends only the callback.
    capture::FrameSinkCaptureSource source(&chrome, 0);
    ASSERT_TRUE(source.Start(base::BindRepeating(
        [](std::vector<std::vector<uint8_t>>* frames,
           std::vector<size_t>* damage_counts,
           std::unique_ptr<capture::Frame> frame) {
          ASSERT_TRUE(frame);
          ASSERT_EQ(frame->width, kWidth);
          ASSERT_EQ(frame->stride, kWidth * 4);
          frames->emplace_back(frame->data,
                               frame->data + frame->stride * frame->height);
          damage_counts->push_back(frame->damage.size());
        },
        &frames, &damage_counts)));
    // The first frame served shows the SetUp background and carries no damage rectangles, because
    // the producer's first frame is whole.
    ASSERT_TRUE(RunUntil([&] { return frames.size() == 1; }));
    EXPECT_EQ(CompareToDrawing(frames[0], 0, 0, 0, 0), "");
    EXPECT_EQ(damage_counts[0], 0u);

    painter_->Fill(100, 20, 30, 12, kInk);
    // Waits for at least two frames, since the fill may come in more than one; the last frame must
    // show it.
    ASSERT_TRUE(RunUntil([&] { return frames.size() >= 2; }));
    EXPECT_EQ(CompareToDrawing(frames.back(), 100, 20, 30, 12), "");
    EXPECT_GT(damage_counts.back(), 0u);
  }
  // The client and capture source are destroyed at the end of the inner scope, before the bus
  // shuts down.
  bus->ShutdownAndBlock();
}

TEST(X11ScreenUnavailableTest, ExitsSixtyNineWithTheReason) {
  // A depth of 0 starts no Xvfb and points the browser at :77, for the case named "no display".
  struct Case {
    const char* name;
    int depth;  // 0: no server at all
    std::vector<std::string> xvfb_args;
    const char* reason;
  };
  const Case cases[] = {
      {"no display", 0, {}, "cannot open X display"},
      {"no MIT-SHM", 24, {"-extension", "MIT-SHM"}, "has no MIT-SHM extension"},
      {"16-bit screen", 16, {}, "is not 24/32-bit TrueColor"},
      {"8-bit screen", 8, {}, "is not 24/32-bit TrueColor"},
  };
  for (const Case& c : cases) {
    zivera::test::XvfbServer xvfb;
    std::string display = ":77";
    if (c.depth != 0) {
      std::string error;
      ASSERT_TRUE(xvfb.Start(64, 32, c.depth, &error, c.xvfb_args)) << error;
      display = xvfb.display();
    }
    zivera::test::ChildProcess browser;
    ASSERT_TRUE(browser.Start({FAKE_BROWSER_PATH, "--x-display=" + display}));
    // The browser must exit on its own with status 69, and its output must contain the reason that
    // Create gave.
    const int status = browser.WaitForExit(base::Seconds(30));
    ASSERT_TRUE(WIFEXITED(status)) << c.name;
    EXPECT_EQ(WEXITSTATUS(status), 69) << c.name;
    EXPECT_TRUE(browser.WaitFor(c.reason, base::Seconds(10), true))
        << c.name << ": " << browser.Transcript();
  }
}

}  // namespace
}  // namespace zivera::fake_browser
