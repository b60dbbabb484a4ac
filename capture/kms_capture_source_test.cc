#include "capture/kms_capture_source.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/functional/bind.h"
#include "base/logging.h"
#include "base/run_loop.h"
#include "base/task/single_thread_task_executor.h"
#include "base/time/time.h"
#include "base/timer/timer.h"
#include "testing/fake_display/egl_environment.h"
#include "testing/fake_display/fake_display.h"
#include "testing/run_until.h"
#include "testing/test_picture.h"

namespace zivera::vnc::capture {
namespace {

using zivera::test::ComparePixels;
using zivera::test::FakeDisplay;
using zivera::test::FakeFramebufferSpec;
using zivera::test::FakeScreenSpec;
using zivera::test::PatternPicture;
using zivera::test::Picture;
using zivera::test::RunUntil;
using zivera::test::Turned;

constexpr char kCard[] = "card0";
constexpr char kNotExportable[] =
    "Scanout fb not exportable (compositor holds DRM master); KMS capture "
    "idle until master is free.";
constexpr char kScanoutGone[] =
    "KMS scanout went away or changed mode; looking for it again.";
// Only a safety net against hanging; nothing is timed.
constexpr base::TimeDelta kPatience = base::Seconds(60);

// A frame as it arrived, pixels copied during the callback.
struct ReceivedFrame {
  bool null = false;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t stride = 0;
  std::vector<DamageRect> damage;
  bool has_capture_time = false;
  std::vector<uint8_t> pixels;
};

// While a source is paused, a second source on a display of its own runs at
// the same rate: its captures measure how many the paused source let pass,
// without any clock in the test.
constexpr int kControlCaptures = 8;

class ControlSource {
 public:
  explicit ControlSource(int fps) : source_(DisplayPreference::kAny, &display_) {
    display_.AddCard(kCard);
    display_.SetAtomicSupported(kCard, false);
    const Picture picture = PatternPicture(16, 8, 9);
    FakeFramebufferSpec framebuffer;
    framebuffer.width = picture.width;
    framebuffer.height = picture.height;
    framebuffer.pixels = picture.pixels;
    FakeScreenSpec screen;
    screen.width = picture.width;
    screen.height = picture.height;
    screen.fb_id = display_.AddFramebuffer(kCard, framebuffer);
    display_.AddScreen(kCard, screen);
    source_.SetTargetFps(fps);
  }
  ~ControlSource() { source_.Stop(); }

  bool Start() {
    return source_.Start(base::BindRepeating(
        [](size_t* frames, std::unique_ptr<Frame> frame) {
          *frames += frame != nullptr;
        },
        base::Unretained(&frames_)));
  }
  int captures() const { return display_.vblank_waits(); }

 private:
  FakeDisplay display_;
  KmsCaptureSource source_;
  size_t frames_ = 0;
};

class KmsCaptureSourceTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string reason;
    if (!zivera::test::SurfacelessEglAvailable(&reason)) {
      GTEST_SKIP() << "EGL cannot start here: " << reason;
    }
    display_.AddCard(kCard);
    display_.SetAtomicSupported(kCard, false);
  }

  void TearDown() override {
    if (source_) {
      source_->Stop();
    }
    base::RunLoop().RunUntilIdle();
    for (const ReceivedFrame& frame : frames_) {
      EXPECT_FALSE(frame.null) << "the KMS stream never ends on its own";
    }
  }

  uint32_t AddFramebuffer(const Picture& picture) {
    FakeFramebufferSpec spec;
    spec.width = picture.width;
    spec.height = picture.height;
    spec.pixels = picture.pixels;
    return display_.AddFramebuffer(kCard, spec);
  }

  uint32_t AddScreen(const Picture& picture) {
    FakeScreenSpec spec;
    spec.width = picture.width;
    spec.height = picture.height;
    spec.fb_id = AddFramebuffer(picture);
    return display_.AddScreen(kCard, spec);
  }

  void StartSource(int fps) {
    source_ =
        std::make_unique<KmsCaptureSource>(DisplayPreference::kAny, &display_);
    source_->SetTargetFps(fps);
    ASSERT_TRUE(source_->Start(Callback()));
  }

  FrameCallback Callback() {
    return base::BindRepeating(&KmsCaptureSourceTest::OnFrame,
                               base::Unretained(this));
  }

  void OnFrame(std::unique_ptr<Frame> frame) {
    ReceivedFrame received;
    if (!frame) {
      received.null = true;
    } else {
      received.width = frame->width;
      received.height = frame->height;
      received.stride = frame->stride;
      received.damage = frame->damage;
      received.has_capture_time = !frame->capture_time.is_null();
      received.pixels.assign(frame->data,
                             frame->data + frame->height * frame->stride);
    }
    frames_.push_back(std::move(received));
  }

  bool WaitForCaptures(int count) {
    return RunUntil([this, count] { return display_.vblank_waits() >= count; });
  }

  bool WaitForFrames(size_t count) {
    return RunUntil([this, count] { return frames_.size() >= count; });
  }

  bool ShowsPicture(const ReceivedFrame& frame, const Picture& picture) {
    const Picture expected = Turned(picture, 1);
    return frame.width == expected.width && frame.height == expected.height &&
           ComparePixels(expected, frame.pixels.data(), frame.stride).empty();
  }

  int CountLines(const logging::ScopedLogCapture& log, const char* text) {
    int count = 0;
    for (const logging::LogLine& line : log.Lines()) {
      count += line.message == text;
    }
    return count;
  }

  base::SingleThreadTaskExecutor executor_;
  FakeDisplay display_;
  std::unique_ptr<KmsCaptureSource> source_;
  std::vector<ReceivedFrame> frames_;
};

TEST_F(KmsCaptureSourceTest, TargetRateDefaultsToFiveAndStaysPositive) {
  KmsCaptureSource source(DisplayPreference::kAny, &display_);
  EXPECT_EQ(source.target_fps(), 5);
  const std::pair<int, int> kCases[] = {{0, 1}, {-5, 1}, {30, 30}, {1, 1}};
  for (const auto& [set, stored] : kCases) {
    source.SetTargetFps(set);
    EXPECT_EQ(source.target_fps(), stored);
  }
  // Never started: returns at once.
  source.Stop();
}

TEST_F(KmsCaptureSourceTest, DeliversTheTurnedScanoutOnceWhileItStaysStill) {
  const Picture picture = PatternPicture(24, 10, 1);
  AddScreen(picture);
  StartSource(30);
  ASSERT_TRUE(WaitForFrames(1));
  // Later captures of the same picture send nothing.
  ASSERT_TRUE(WaitForCaptures(display_.vblank_waits() + 3));
  base::RunLoop().RunUntilIdle();
  ASSERT_EQ(frames_.size(), 1u);
  const ReceivedFrame& frame = frames_[0];
  ASSERT_FALSE(frame.null);
  EXPECT_EQ(frame.width, 10u);
  EXPECT_EQ(frame.height, 24u);
  EXPECT_EQ(frame.stride, 40u);
  EXPECT_TRUE(frame.damage.empty()) << "the first frame is whole";
  EXPECT_TRUE(frame.has_capture_time);
  EXPECT_TRUE(ShowsPicture(frame, picture));
}

TEST_F(KmsCaptureSourceTest, AChangeSendsTheWholePictureWithItsTileAsDamage) {
  const Picture before = PatternPicture(200, 100, 2);
  Picture after = before;
  after.at(150, 10) ^= 0x00ffffff;
  const uint32_t crtc_id = AddScreen(before);
  const uint32_t after_fb = AddFramebuffer(after);
  StartSource(30);
  ASSERT_TRUE(WaitForFrames(1));

  display_.SetCrtcFramebuffer(kCard, crtc_id, after_fb);
  ASSERT_TRUE(WaitForFrames(2));
  const ReceivedFrame& frame = frames_[1];
  EXPECT_TRUE(ShowsPicture(frame, after));
  // Turned clockwise, scanout (150, 10) of a 100-row scanout is (89, 150):
  // the tile at (64, 128), 36 wide at the frame's right edge.
  ASSERT_EQ(frame.damage.size(), 1u);
  EXPECT_EQ(frame.damage[0].x, 64);
  EXPECT_EQ(frame.damage[0].y, 128);
  EXPECT_EQ(frame.damage[0].width, 36);
  EXPECT_EQ(frame.damage[0].height, 64);
}

TEST_F(KmsCaptureSourceTest, FullHdScanoutGivesPortraitFrames) {
  AddScreen(PatternPicture(1920, 1080, 2));
  StartSource(5);
  ASSERT_TRUE(WaitForFrames(1));
  EXPECT_EQ(frames_[0].width, 1080u);
  EXPECT_EQ(frames_[0].height, 1920u);
  EXPECT_EQ(frames_[0].stride, 4320u);
}

TEST_F(KmsCaptureSourceTest, PausedBeforeStartCapturesNothingUntilResumed) {
  AddScreen(PatternPicture(16, 8, 3));
  source_ =
      std::make_unique<KmsCaptureSource>(DisplayPreference::kAny, &display_);
  source_->SetTargetFps(30);
  source_->Pause();
  ASSERT_TRUE(source_->Start(Callback()));
  // The GPU side is up: the thread reached the capture phase.
  ASSERT_TRUE(RunUntil([this] { return display_.gbm_devices() == 1; }));
  ControlSource control(30);
  ASSERT_TRUE(control.Start());
  ASSERT_TRUE(RunUntil([&] { return control.captures() >= kControlCaptures; }))
      << "the running source on the other display captured nothing";
  EXPECT_EQ(display_.vblank_waits(), 0);
  EXPECT_TRUE(frames_.empty());

  source_->Resume();
  ASSERT_TRUE(WaitForFrames(1));
  EXPECT_TRUE(frames_[0].damage.empty());
}

TEST_F(KmsCaptureSourceTest, PauseHoldsCaptureAndResumeRestartsIt) {
  AddScreen(PatternPicture(16, 8, 4));
  StartSource(30);
  ASSERT_TRUE(WaitForFrames(1));
  source_->Pause();
  // At most the capture under way when Pause() came still happens.
  const int captures_at_pause = display_.vblank_waits();
  ControlSource control(30);
  ASSERT_TRUE(control.Start());
  ASSERT_TRUE(RunUntil([&] { return control.captures() >= kControlCaptures; }))
      << "the running source on the other display captured nothing";
  EXPECT_LE(display_.vblank_waits(), captures_at_pause + 1);

  // The screen stayed still, yet a viewer that came meanwhile needs it:
  // the first frame after Resume() is whole.
  const size_t frames_before_resume = frames_.size();
  source_->Resume();
  ASSERT_TRUE(WaitForFrames(frames_before_resume + 1));
  EXPECT_TRUE(frames_.back().damage.empty());
}

TEST_F(KmsCaptureSourceTest, StopReleasesEverythingAndPostedFramesStillArrive) {
  AddScreen(PatternPicture(16, 8, 5));
  StartSource(30);
  // Without running the loop: a second capture means the first frame is
  // waiting in the task queue.
  const base::TimeTicks deadline = base::TimeTicks::Now() + kPatience;
  while (display_.vblank_waits() < 2 && base::TimeTicks::Now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_GE(display_.vblank_waits(), 2);
  source_->Stop();
  EXPECT_EQ(display_.open_files(), 0);
  EXPECT_EQ(display_.open_buffer_handles(), 0);
  EXPECT_EQ(display_.gbm_devices(), 0);
  EXPECT_TRUE(frames_.empty());
  base::RunLoop().RunUntilIdle();
  EXPECT_GE(frames_.size(), 1u);

  // Stopped sources start again.
  const size_t delivered = frames_.size();
  ASSERT_TRUE(source_->Start(Callback()));
  EXPECT_TRUE(WaitForFrames(delivered + 1));
  source_->Stop();
  source_->Stop();
  EXPECT_EQ(display_.open_files(), 0);
}

TEST_F(KmsCaptureSourceTest, WaitsSilentlyUntilADisplayLightsUp) {
  logging::ScopedLogCapture log;
  StartSource(30);
  ASSERT_TRUE(RunUntil([this] { return display_.listings() >= 3; }));
  EXPECT_TRUE(frames_.empty());
  EXPECT_TRUE(log.Lines().empty());

  const Picture picture = PatternPicture(16, 8, 6);
  AddScreen(picture);
  ASSERT_TRUE(WaitForFrames(1));
  EXPECT_TRUE(ShowsPicture(frames_[0], picture));
}

TEST_F(KmsCaptureSourceTest, WarnsOncePerRunWhileAnotherProcessIsMaster) {
  logging::ScopedLogCapture log;
  AddScreen(PatternPicture(16, 8, 7));
  display_.SetMasterHeldElsewhere(true);
  StartSource(30);
  ASSERT_TRUE(RunUntil([this] { return display_.listings() >= 4; }));
  EXPECT_EQ(CountLines(log, kNotExportable), 1);
  EXPECT_TRUE(frames_.empty());

  display_.SetMasterHeldElsewhere(false);
  ASSERT_TRUE(WaitForFrames(1));

  source_->Stop();
  display_.SetMasterHeldElsewhere(true);
  const int listings = display_.listings();
  ASSERT_TRUE(source_->Start(Callback()));
  ASSERT_TRUE(RunUntil([&] { return display_.listings() >= listings + 3; }));
  EXPECT_EQ(CountLines(log, kNotExportable), 2);
}

TEST_F(KmsCaptureSourceTest, FollowsFlipsAndRecoversWhenTheScanoutReturns) {
  const Picture first = PatternPicture(16, 8, 8);
  const Picture second = PatternPicture(16, 8, 9);
  const Picture third = PatternPicture(16, 8, 10);
  const uint32_t crtc_id = AddScreen(first);
  const uint32_t second_fb = AddFramebuffer(second);
  const uint32_t third_fb = AddFramebuffer(third);
  logging::ScopedLogCapture log;
  StartSource(30);
  ASSERT_TRUE(WaitForFrames(1));
  EXPECT_TRUE(ShowsPicture(frames_.back(), first));

  display_.SetCrtcFramebuffer(kCard, crtc_id, second_fb);
  ASSERT_TRUE(RunUntil([&] { return ShowsPicture(frames_.back(), second); }));

  // The panel goes dark: the GPU side is let go, and nothing is captured.
  display_.SetCrtcFramebuffer(kCard, crtc_id, 0);
  ASSERT_TRUE(log.WaitFor(kScanoutGone, kPatience));
  ASSERT_TRUE(RunUntil([this] { return display_.gbm_devices() == 0; }));
  const int captures = display_.vblank_waits();
  const int listings = display_.listings();
  ASSERT_TRUE(RunUntil([&] { return display_.listings() >= listings + 2; }));
  EXPECT_EQ(display_.vblank_waits(), captures);

  display_.SetCrtcFramebuffer(kCard, crtc_id, third_fb);
  ASSERT_TRUE(RunUntil([&] { return ShowsPicture(frames_.back(), third); }));
  EXPECT_EQ(CountLines(log, kScanoutGone), 1);
}

TEST_F(KmsCaptureSourceTest, StartingTwiceIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  AddScreen(PatternPicture(16, 8, 11));
  StartSource(5);
  EXPECT_DEATH(source_->Start(Callback()), "Start\\(\\) called twice");
}

}  // namespace
}  // namespace zivera::vnc::capture
