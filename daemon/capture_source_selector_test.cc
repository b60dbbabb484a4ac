// CaptureSourceSelector with its real parts: a private dbus-daemon, the
// stand-in browser process bootstrapped over D-Bus with real Mojo, the
// described display read back through llvmpipe for the KMS source, and the
// recording uinput I/O.

#include "daemon/capture_source_selector.h"

#include <dirent.h>
#include <linux/input.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/functional/bind.h"
#include "base/functional/callback_helpers.h"
#include "base/logging.h"
#include "base/run_loop.h"
#include "base/task/single_thread_task_executor.h"
#include "capture/testing/scripted_frame_sink_service.h"
#include "dbus/bus.h"
#include "gtest/gtest.h"
#include "input/testing/fake_uinput_io.h"
#include "input/uinput_sink.h"
#include "mojo/chrome_client.h"
#include "mojo/core/embedder/scoped_ipc_support.h"
#include "testing/dbus_daemon.h"
#include "testing/fake_browser_process.h"
#include "testing/fake_display/egl_environment.h"
#include "testing/fake_display/fake_display.h"
#include "testing/run_until.h"
#include "testing/test_picture.h"

namespace zivera::vnc::daemon {
namespace {

using zivera::test::RunFor;
using zivera::test::RunUntil;

// The one card the display has; every FakeDisplay call in these tests names it.
constexpr char kCard[] = "card0";
// The scanout is 64 x 32, so KMS frames are 32 x 64; browser displays are
// 48 x 16.
constexpr uint32_t kScreenWidth = 64;
constexpr uint32_t kScreenHeight = 32;
// OnFrame tells the two sources apart by width alone: a KMS frame is kScreenHeight (32) wide and a
// browser frame 48, so this width must never equal kScreenHeight.
constexpr int32_t kBrowserWidth = 48;
constexpr int32_t kBrowserHeight = 16;

// The selector's transition log lines, matched whole; a change of wording in the selector must be
// made here too, and the "48x16" in kToFrameSink is kBrowserWidth x kBrowserHeight.
constexpr char kToProbing[] = "Selector \u2192 PROBING_FRAMESINK";
constexpr char kToFrameSink[] =
    "Selector \u2192 FRAMESINK_ACTIVE (got first frame 48x16)";
constexpr char kFallBack[] =
    "Selector: falling back to KMS_ACTIVE (FrameSink unhealthy)";

// One record per frame the selector delivered, kept in arrival order in frames_, so tests can ask
// what came after what.
struct ReceivedFrame {
  bool from_kms = false;
  // Read at delivery time, which lets a test prove that KMS frames still arrived while the
  // selector was probing the browser.
  SelectorState state_at_arrival = SelectorState::kKmsActive;
  // The rows as delivered, height * stride bytes, padding included.
  std::vector<uint8_t> pixels;
};

// Counts every entry, "." and ".." included, and gives 0 if the directory cannot be opened; only
// before/after differences are used, so the constant extra entries and the descriptor opendir
// holds cancel out.
int CountEntries(const char* directory) {
  int count = 0;
  if (DIR* dir = opendir(directory)) {
    while (readdir(dir))
      ++count;
    closedir(dir);
  }
  return count;
}

// Each test gets a private dbus-daemon from the base class, a display with one 64 x 32 screen on
// kCard, and a selector built only when StartSelector is called.
class CaptureSourceSelectorTest : public zivera::test::DBusDaemonTest {
 protected:
  void SetUp() override {
    std::string reason;
    // Skipping before DBusDaemonTest::SetUp starts nothing; TearDown still runs after a skip,
    // which is why it checks bus_ before shutting it down.
    if (!zivera::test::SurfacelessEglAvailable(&reason))
      GTEST_SKIP() << "EGL cannot start here: " << reason;
    DBusDaemonTest::SetUp();
    display_.AddCard(kCard);
    display_.SetAtomicSupported(kCard, false);
    zivera::test::FakeFramebufferSpec fb;
    fb.width = kScreenWidth;
    fb.height = kScreenHeight;
    // Seed 1 paints the first picture; screen_seed_ also starts at 1, so the first ++ in OnFrame
    // paints seed 2, a different picture.
    fb.pixels =
        zivera::test::PatternPicture(kScreenWidth, kScreenHeight, 1).pixels;
    zivera::test::FakeScreenSpec screen;
    screen.width = kScreenWidth;
    screen.height = kScreenHeight;
    screen.fb_id = display_.AddFramebuffer(kCard, fb);
    // Kept so OnFrame can rewrite this same framebuffer after each KMS frame.
    screen_fb_ = screen.fb_id;
    display_.AddScreen(kCard, screen);

    dbus::Bus::Options options;
    options.bus_type = dbus::Bus::SYSTEM;
    bus_ = base::MakeRefCounted<dbus::Bus>(options);
    // A failed connect ends SetUp here, before config_ is filled.
    ASSERT_TRUE(bus_->Connect());
    // Tests may override these fields before StartSelector, which hands config_ to the selector.
    config_.width = 640;
    config_.height = 480;
    config_.kms_fps = 30;
    config_.probe_timeout = base::Seconds(5);
    // A short retry period makes failed bootstrap attempts and re-probes come quickly; tests that
    // must see no new probe raise it to 60 s.
    config_.kms_retry_period = base::Milliseconds(200);
  }

  // The selector goes first and its posted tasks are drained while the link, bus and browser still
  // exist, since it holds raw pointers to chrome_ and uinput_'s object; the bus is shut down only
  // after the client that used it is gone.
  void TearDown() override {
    selector_.reset();
    base::RunLoop().RunUntilIdle();
    browser_.Kill();
    chrome_.reset();
    if (bus_)
      bus_->ShutdownAndBlock();
    DBusDaemonTest::TearDown();
  }

  // The size flags are appended last; the 48 x 16 displays they give are what OnFrame uses to tell
  // browser frames from KMS frames.
  void StartBrowser(std::vector<std::string> args = {}) {
    args.push_back("--width=" + std::to_string(kBrowserWidth));
    args.push_back("--height=" + std::to_string(kBrowserHeight));
    ASSERT_TRUE(browser_.Start(args));
  }

  // Connects the link (it keeps the bus for later attempts even when the
  // browser is absent) and starts the selector.
  void StartSelector(bool pause_first = false) {
    chrome_->Connect(bus_);
    // The selector receives raw pointers to chrome_ and to the uinput I/O, so tests that replace
    // either one reset selector_ first.
    selector_ = std::make_unique<CaptureSourceSelector>(
        config_, chrome_.get(),
        base::BindRepeating(&CaptureSourceSelectorTest::OnModeChanged,
                            base::Unretained(this)),
        base::BindRepeating(
            [](std::vector<std::string>* texts, const std::string& text) {
              // Every device clipboard text the selector reports is appended, so tests can check
              // both content and count.
              texts->push_back(text);
            },
            &clipboard_),
        FrameCallback(), SelectorPlatform{&display_, uinput_.get()});
    // Pausing before Start is the case PausedBeforeStartTheKmsSourceStartsPaused covers: the KMS
    // source must come up already paused.
    if (pause_first)
      selector_->Pause();
    ASSERT_TRUE(selector_->Start());
  }

  void OnModeChanged() {
    ++mode_changes_;
    // The state is read inside the callback, so the list shows the state each change left the
    // selector in.
    mode_change_states_.push_back(selector_->state());
  }

  capture::FrameCallback FrameCallback() {
    return base::BindRepeating(&CaptureSourceSelectorTest::OnFrame,
                               base::Unretained(this));
  }

  void OnFrame(std::unique_ptr<capture::Frame> frame) {
    // The selector is expected to filter null frames itself; one reaching here fails the test.
    ASSERT_TRUE(frame) << "null frames stay inside the selector";
    ReceivedFrame received;
    // KMS frames are the 64 x 32 scanout turned on its side, so 32 wide; browser frames are 48
    // wide.
    received.from_kms = frame->width == kScreenHeight;
    if (received.from_kms) {
      // The KMS source sends only changes: each frame it delivers changes
      // the screen, so that the next capture has something to send.
      display_.WritePixels(kCard, screen_fb_,
                           zivera::test::PatternPicture(
                               kScreenWidth, kScreenHeight, ++screen_seed_)
                               .pixels);
    }
    received.state_at_arrival = selector_->state();
    // Copies height * stride bytes, so row padding is compared too.
    received.pixels.assign(frame->data,
                           frame->data + frame->height * frame->stride);
    frames_.push_back(std::move(received));
  }

  bool WaitForState(SelectorState state) {
    return RunUntil([&] { return selector_->state() == state; });
  }

  // Waits for `count` more frames of the given kind.
  bool WaitForFrames(bool from_kms, size_t count = 1) {
    // The count is taken before waiting, so frames already received don't count: with 4 KMS frames
    // so far and count 3, it waits for a seventh.
    const size_t before = CountFrames(from_kms);
    return RunUntil([&] { return CountFrames(from_kms) >= before + count; });
  }

  size_t CountFrames(bool from_kms) const {
    return std::count_if(
        frames_.begin(), frames_.end(),
        [&](const ReceivedFrame& f) { return f.from_kms == from_kms; });
  }

  bool ReachFrameSink() {
    return WaitForState(SelectorState::kFrameSinkActive);
  }

  static int CountLines(const logging::ScopedLogCapture& log,
                        const std::string& text) {
    int count = 0;
    for (const logging::LogLine& line : log.Lines())
      count += line.message == text;
    return count;
  }

  static bool AnySelectorLine(const logging::ScopedLogCapture& log) {
    // Any message starting with "Selector" counts, covering both the "Selector:" and the "Selector
    // →" forms.
    for (const logging::LogLine& line : log.Lines()) {
      if (line.message.starts_with("Selector"))
        return true;
    }
    return false;
  }

  // Declared first so it is built before, and destroyed after, every member that may post tasks to
  // it.
  base::SingleThreadTaskExecutor executor_;
  zivera::test::FakeDisplay display_;
  uint32_t screen_fb_ = 0;
  uint32_t screen_seed_ = 1;
  // Held by pointer so a test can swap in a fresh recorder, whose device list then starts empty.
  std::unique_ptr<input::FakeUinputIo> uinput_ =
      std::make_unique<input::FakeUinputIo>();
  zivera::test::FakeBrowserProcess browser_{FAKE_BROWSER_PATH};
  scoped_refptr<dbus::Bus> bus_;
  // Replaced after each selector in the looping tests, so the next StartSelector connects a client
  // that was never connected.
  std::unique_ptr<ChromeClient> chrome_ = std::make_unique<ChromeClient>();
  SelectorConfig config_;
  std::unique_ptr<CaptureSourceSelector> selector_;
  int mode_changes_ = 0;
  std::vector<SelectorState> mode_change_states_;
  std::vector<std::string> clipboard_;
  std::vector<ReceivedFrame> frames_;
};

TEST_F(CaptureSourceSelectorTest, StateNames) {
  EXPECT_STREQ(SelectorStateName(SelectorState::kKmsActive), "KMS_ACTIVE");
  EXPECT_STREQ(SelectorStateName(SelectorState::kProbingFrameSink),
               "PROBING_FRAMESINK");
  EXPECT_STREQ(SelectorStateName(SelectorState::kFrameSinkActive),
               "FRAMESINK_ACTIVE");
  // A value the name table does not cover comes back as "?".
  EXPECT_STREQ(SelectorStateName(static_cast<SelectorState>(7)), "?");
}

TEST_F(CaptureSourceSelectorTest, MovesToTheBrowserOnceItAppears) {
  // Capture starts before the selector so that its failed bootstrap attempts are logged and can be
  // counted.
  logging::ScopedLogCapture log;
  StartSelector();
  EXPECT_EQ(selector_->state(), SelectorState::kKmsActive);
  // With no browser yet, input goes to the uinput sink.
  EXPECT_TRUE(dynamic_cast<input::UinputInputSink*>(selector_->input_sink()));
  ASSERT_TRUE(WaitForFrames(/*from_kms=*/true));
  // A few retries go by without a word from the selector.
  ASSERT_TRUE(RunUntil([&] {
    return CountLines(log,
                      "Bootstrap call to Chrome returned no response "
                      "(Chrome not up?)") >= 3;
  }));
  // Failed retries must leave no "Selector" line in the log.
  EXPECT_FALSE(AnySelectorLine(log));
  EXPECT_EQ(selector_->state(), SelectorState::kKmsActive);

  StartBrowser({"--still"});
  ASSERT_TRUE(RunUntil([&] { return log.Contains(kToProbing); }));
  ASSERT_TRUE(ReachFrameSink());
  EXPECT_TRUE(log.Contains(kToFrameSink));
  EXPECT_TRUE(dynamic_cast<input::AshInputSink*>(selector_->input_sink()));
  // After the switch the KMS source has closed every display file it opened.
  EXPECT_EQ(display_.open_files(), 0) << "the KMS source is gone";
  // The browser's first picture, unchanged.
  ASSERT_FALSE(frames_.back().from_kms);
  zivera::test::MovingPicture picture(kBrowserWidth, kBrowserHeight);
  std::vector<uint8_t> expected(picture.size());
  // Frame 0 of MovingPicture is the first picture the browser sends; with --still the test
  // compares against it.
  picture.Render(0, expected.data());
  EXPECT_EQ(frames_.back().pixels, expected);
  EXPECT_EQ(browser_.EventsFrom("start 0").size() > 0, true);
}

TEST_F(CaptureSourceSelectorTest, ASilentStreamTimesOutBackToTheSameKmsSource) {
  // A 1 s probe timeout makes the silent stream time out quickly.
  config_.probe_timeout = base::Seconds(1);
  // No new probe while the fall-back is looked at.
  config_.kms_retry_period = base::Seconds(60);
  StartBrowser();
  // The browser accepts the stream but sends no frame, so the probe can only end by timing out.
  ASSERT_TRUE(browser_.HoldFrames(true));
  logging::ScopedLogCapture log;
  StartSelector();
  // The browser is already up, so Start goes straight into probing.
  EXPECT_EQ(selector_->state(), SelectorState::kProbingFrameSink);
  ASSERT_TRUE(WaitForFrames(/*from_kms=*/true));
  // Each new KMS source lists the card again, so an unchanged count after the fall-back proves the
  // old source kept running.
  const int listings = display_.listings();
  ASSERT_TRUE(RunUntil([&] { return log.Contains(kFallBack); }));
  EXPECT_EQ(selector_->state(), SelectorState::kKmsActive);
  // The fall-back reports KMS_ACTIVE exactly once.
  EXPECT_EQ(std::count(mode_change_states_.begin(), mode_change_states_.end(),
                       SelectorState::kKmsActive),
            1);
  ASSERT_TRUE(WaitForFrames(/*from_kms=*/true));
  EXPECT_EQ(display_.listings(), listings) << "no new KMS source";
  // The selector also asks the browser to stop the stream it gave up on.
  EXPECT_TRUE(browser_.WaitForEvent("stop 0"));
}

TEST_F(CaptureSourceSelectorTest, ARefusedStreamAtStartLeavesKmsMoving) {
  // Long enough for the KMS source to deliver while the probe waits.
  config_.probe_timeout = base::Seconds(2);
  config_.kms_retry_period = base::Seconds(60);
  // Both refusal codes run through the same steps, each with a fresh browser, selector and client.
  for (int result : {1, 2}) {
    StartBrowser();
    ASSERT_TRUE(browser_.SetCaptureResult(result));
    selector_.reset();
    // Cleared so the any_of check below sees only this round's frames.
    frames_.clear();
    logging::ScopedLogCapture log;
    StartSelector();
    selector_->SetViewerActive(true);
    ASSERT_TRUE(RunUntil([&] { return log.Contains(kFallBack); }));
    EXPECT_TRUE(log.Contains("FrameSink StartCapture result=" +
                             std::to_string(result)));
    EXPECT_FALSE(log.Contains(kToFrameSink));
    // A refused StartCapture must not lead to a consumer pipe being opened.
    EXPECT_FALSE(log.ContainsSubstring("FrameSink consumer pipe"));
    // KMS frames went on during the probe: the screen never froze.
    EXPECT_TRUE(
        std::any_of(frames_.begin(), frames_.end(), [](const ReceivedFrame& f) {
          return f.from_kms &&
                 f.state_at_arrival == SelectorState::kProbingFrameSink;
        }));
    EXPECT_EQ(selector_->state(), SelectorState::kKmsActive);
    EXPECT_TRUE(dynamic_cast<input::UinputInputSink*>(selector_->input_sink()));
    ASSERT_TRUE(WaitForFrames(/*from_kms=*/true));
    selector_.reset();
    browser_.Kill();
    // The old client was connected already; the next round needs one that was not.
    chrome_ = std::make_unique<ChromeClient>();
  }
}

TEST_F(CaptureSourceSelectorTest,
       KmsFramesInFlightNeverFollowTheFirstBrowserFrame) {
  // At 120 fps KMS frames are likely still in flight when the browser's first frame arrives.
  config_.kms_fps = 120;
  StartSelector();
  ASSERT_TRUE(WaitForFrames(/*from_kms=*/true, 3));
  StartBrowser();
  ASSERT_TRUE(ReachFrameSink());
  ASSERT_TRUE(WaitForFrames(/*from_kms=*/false, 3));
  auto first_browser =
      std::find_if(frames_.begin(), frames_.end(),
                   [](const ReceivedFrame& f) { return !f.from_kms; });
  // From the first browser frame on, no KMS frame may follow.
  EXPECT_TRUE(std::none_of(first_browser, frames_.end(),
                           [](const ReceivedFrame& f) { return f.from_kms; }));
}

TEST_F(CaptureSourceSelectorTest, ARefusedSwitchFallsBackOnce) {
  // No new probe while the fall-back is looked at.
  config_.kms_retry_period = base::Seconds(60);
  for (int result : {1, 2}) {
    StartBrowser({"--displays=2"});
    frames_.clear();
    StartSelector();
    ASSERT_TRUE(ReachFrameSink());
    ASSERT_TRUE(RunUntil([&] { return selector_->displays().size() == 2; }));
    // The next StartCapture, the one the switch sends, gets this refusal code.
    ASSERT_TRUE(browser_.SetCaptureResult(result));
    logging::ScopedLogCapture log;
    // The switch is accepted at once; the refusal only comes back later, on the asynchronous
    // StartCapture reply.
    EXPECT_EQ(selector_->SwitchToDisplay(2),
              CaptureSourceSelector::kSwitchDone);
    ASSERT_TRUE(WaitForState(SelectorState::kKmsActive));
    EXPECT_EQ(CountLines(log, "FrameSink switch StartCapture failed result=" +
                                  std::to_string(result) + "; dropping stream"),
              1);
    EXPECT_EQ(CountLines(log, kFallBack), 1);
    EXPECT_TRUE(WaitForFrames(/*from_kms=*/true));
    // The fall-back resets the captured display to 0 and empties the display list.
    EXPECT_EQ(selector_->current_display(), 0);
    EXPECT_TRUE(selector_->displays().empty());
    selector_.reset();
    browser_.Kill();
    chrome_ = std::make_unique<ChromeClient>();
  }
}

TEST_F(CaptureSourceSelectorTest,
       TheBrowserEndingItsStreamFallsBackThenRetries) {
  StartBrowser();
  StartSelector();
  ASSERT_TRUE(ReachFrameSink());
  logging::ScopedLogCapture log;
  // The browser ends stream 0 on its own; the selector falls back, and the next retry tick probes
  // again.
  ASSERT_TRUE(browser_.StopStream(0));
  ASSERT_TRUE(RunUntil([&] { return log.Contains(kFallBack); }));
  EXPECT_TRUE(log.Contains("FrameSink stream stopped by Chrome"));
  // The next retry tick finds the browser again.
  EXPECT_TRUE(ReachFrameSink());
  EXPECT_TRUE(WaitForFrames(/*from_kms=*/false));
}

TEST_F(CaptureSourceSelectorTest, ABrowserCrashFallsBackAndReconnects) {
  StartBrowser();
  StartSelector();
  ASSERT_TRUE(ReachFrameSink());
  logging::ScopedLogCapture log;
  // The links drop while the process keeps running, so getting back needs a second bootstrap,
  // counted below.
  ASSERT_TRUE(browser_.CloseConnections());
  ASSERT_TRUE(RunUntil([&] { return log.Contains(kFallBack); }));
  ASSERT_TRUE(ReachFrameSink());
  EXPECT_EQ(browser_.CountEvents("bootstrap"), 2);
  EXPECT_TRUE(WaitForFrames(/*from_kms=*/false));
}

TEST_F(CaptureSourceSelectorTest, ABrowserRestartFallsBackAndReconnects) {
  StartBrowser();
  StartSelector();
  ASSERT_TRUE(ReachFrameSink());
  logging::ScopedLogCapture log;
  // A killed browser brings KMS frames back until the restarted one is found by a retry.
  browser_.Kill();
  ASSERT_TRUE(RunUntil([&] { return log.Contains(kFallBack); }));
  EXPECT_TRUE(WaitForFrames(/*from_kms=*/true));
  StartBrowser();
  ASSERT_TRUE(ReachFrameSink());
  EXPECT_TRUE(WaitForFrames(/*from_kms=*/false));
}

TEST_F(CaptureSourceSelectorTest, SwitchingDisplays) {
  StartBrowser({"--displays=2"});
  ASSERT_TRUE(browser_.HoldFrames(true));
  StartSelector();
  ASSERT_EQ(selector_->state(), SelectorState::kProbingFrameSink);
  // While the selector is still probing, switching is refused with kSwitchNotOnBrowser.
  EXPECT_EQ(selector_->SwitchToDisplay(2),
            CaptureSourceSelector::kSwitchNotOnBrowser);
  ASSERT_TRUE(browser_.HoldFrames(false));
  ASSERT_TRUE(ReachFrameSink());
  ASSERT_TRUE(RunUntil([&] { return selector_->displays().size() == 2; }));

  const int changes = mode_changes_;
  // Display 9 is not in the list of two.
  EXPECT_EQ(selector_->SwitchToDisplay(9),
            CaptureSourceSelector::kSwitchUnknownDisplay);
  // Asking for the display already captured returns kSwitchDone without any mode change.
  EXPECT_EQ(selector_->SwitchToDisplay(0), CaptureSourceSelector::kSwitchDone);
  EXPECT_EQ(selector_->state(), SelectorState::kFrameSinkActive);
  EXPECT_EQ(mode_changes_, changes) << "the current display: nothing to do";

  logging::ScopedLogCapture log;
  // A real switch goes back through probing, which counts as one mode change.
  EXPECT_EQ(selector_->SwitchToDisplay(2), CaptureSourceSelector::kSwitchDone);
  EXPECT_TRUE(log.Contains("Selector: capture switched to display 2"));
  EXPECT_EQ(selector_->state(), SelectorState::kProbingFrameSink);
  EXPECT_EQ(selector_->current_display(), 2);
  EXPECT_EQ(mode_changes_, changes + 1);
  ASSERT_TRUE(ReachFrameSink());
  // After "stop 0" the browser sees the new stream for display 2 start.
  const std::vector<std::string> events = browser_.EventsFrom("stop 0");
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[1], "start 2");

  // Pointer events name the display now captured.
  selector_->input_sink()->OnPointerEvent(5, 6, 0);
  EXPECT_TRUE(browser_.WaitForEvent("pointer 5 6 0 0 2"));

  // Back to the primary: accepted without a list check.
  EXPECT_EQ(selector_->SwitchToDisplay(0), CaptureSourceSelector::kSwitchDone);
  ASSERT_TRUE(ReachFrameSink());
  EXPECT_EQ(browser_.EventsFrom("stop 2").at(1), "start 0");
}

TEST_F(CaptureSourceSelectorTest, ASwitchTheBrowserCannotTakeIsRefused) {
  // No D-Bus link or browser process here, so the test brings its own Mojo IPC support.
  mojo::core::ScopedIPCSupport ipc(
      executor_.task_runner(),
      mojo::core::ScopedIPCSupport::ShutdownPolicy::CLEAN);
  capture::ScriptedFrameSinkService browser;
  selector_ = std::make_unique<CaptureSourceSelector>(
      config_, &browser, base::RepeatingClosure(),
      CaptureSourceSelector::ClipboardCallback(), FrameCallback(),
      SelectorPlatform{&display_, uinput_.get()});
  selector_->Start();
  // A consumer appears once the selector's probe has connected to the scripted service.
  ASSERT_TRUE(RunUntil([&] { return !browser.consumers().empty(); }));
  // 48 * 16 pixels at 4 bytes each gives 3072 bytes, with a stride of 192 bytes.
  const uint64_t size = kBrowserWidth * kBrowserHeight * 4;
  mojo::ScopedSharedBufferHandle buffer =
      mojo::SharedBufferHandle::Create(size);
  browser.SendFrame(buffer.get(), size, kBrowserWidth, kBrowserHeight,
                    kBrowserWidth * 4);
  ASSERT_TRUE(ReachFrameSink());
  std::vector<mojom::DisplayInfoPtr> list;
  list.push_back(mojom::DisplayInfo::New(1, "one", 48, 16, true));
  list.push_back(mojom::DisplayInfo::New(2, "two", 48, 16, false));
  // The list is fed in directly, as the service would report it.
  selector_->OnDisplaysChanged(std::move(list));

  // With the service unavailable, the switch is refused at once and leaves state and display
  // untouched.
  browser.set_available(false);
  EXPECT_EQ(selector_->SwitchToDisplay(2),
            CaptureSourceSelector::kSwitchRefused);
  EXPECT_EQ(selector_->state(), SelectorState::kFrameSinkActive);
  EXPECT_EQ(selector_->current_display(), 0);
  // Reset here because selector_ would otherwise outlive the local service and the IPC support it
  // uses.
  selector_.reset();
}

TEST_F(CaptureSourceSelectorTest, DisplayListChanges) {
  StartBrowser();
  StartSelector();
  ASSERT_TRUE(ReachFrameSink());
  ASSERT_TRUE(RunUntil([&] { return selector_->displays().size() == 1; }));
  logging::ScopedLogCapture log;
  const int changes = mode_changes_;
  // A second display, id 5, is added while the first is captured.
  ASSERT_TRUE(browser_.AddDisplay(5, "Projector", 48, 16, false));
  ASSERT_TRUE(RunUntil([&] {
    return log.Contains("Selector: display list updated (2 displays)");
  }));
  // A display list update counts as a mode change.
  EXPECT_EQ(mode_changes_, changes + 1);
  std::vector<mojom::DisplayInfoPtr> copy = selector_->displays();
  ASSERT_EQ(copy.size(), 2u);
  EXPECT_EQ(copy[1]->name, "Projector");

  ASSERT_EQ(selector_->SwitchToDisplay(5), CaptureSourceSelector::kSwitchDone);
  ASSERT_TRUE(ReachFrameSink());
  // Removing the captured display sends capture back to the primary display, with no KMS
  // fall-back.
  ASSERT_TRUE(browser_.RemoveDisplay(5));
  ASSERT_TRUE(RunUntil([&] {
    return log.Contains(
        "Selector: captured display 5 disappeared; falling back to primary");
  }));
  EXPECT_EQ(selector_->current_display(), 0);
  ASSERT_TRUE(ReachFrameSink());
  EXPECT_EQ(browser_.EventsFrom("stop 5").at(1), "start 0");
  EXPECT_FALSE(log.Contains(kFallBack));
}

TEST_F(CaptureSourceSelectorTest, TheBrowserHearsOfViewersOnceAndOnlyOffKms) {
  StartSelector();
  // Sent twice while on KMS; the browser must hear of it only once, at probe time.
  selector_->SetViewerActive(true);
  selector_->SetViewerActive(true);
  StartBrowser();
  ASSERT_TRUE(ReachFrameSink());
  // Repeated again once on the browser, this is still not resent; only the change to false goes
  // out.
  selector_->SetViewerActive(true);
  selector_->SetViewerActive(false);
  ASSERT_TRUE(browser_.WaitForEvent("viewer 0"));
  EXPECT_EQ(browser_.CountEvents("viewer 1"), 1);
  // Sent with the probe, after the stream was asked for.
  const std::vector<std::string> events = browser_.EventsFrom("start 0");
  EXPECT_NE(std::find(events.begin(), events.end(), "viewer 1"), events.end());
}

TEST_F(CaptureSourceSelectorTest, PausedBeforeStartTheKmsSourceStartsPaused) {
  StartSelector(/*pause_first=*/true);
  // One GBM device means the KMS source is up; 300 ms then passes with it still paused.
  ASSERT_TRUE(RunUntil([&] { return display_.gbm_devices() == 1; }));
  RunFor(base::Milliseconds(300));
  EXPECT_TRUE(frames_.empty());
  selector_->Resume();
  EXPECT_TRUE(WaitForFrames(/*from_kms=*/true));
}

TEST_F(CaptureSourceSelectorTest, TheDeviceClipboardIsRelayed) {
  StartBrowser();
  StartSelector();
  ASSERT_TRUE(ReachFrameSink());
  ASSERT_TRUE(browser_.WaitForEvent("clipboard-observer"));
  // Verbosity 1 lets the selector's verbose clipboard line reach the log.
  logging::SetVerbosity(1);
  logging::ScopedLogCapture log;
  ASSERT_TRUE(browser_.SetClipboard("copied on the device"));
  ASSERT_TRUE(RunUntil([&] { return !clipboard_.empty(); }));
  logging::SetVerbosity(0);
  EXPECT_EQ(clipboard_, std::vector<std::string>{"copied on the device"});
  // "copied on the device" is 20 bytes, the length the line reports.
  EXPECT_TRUE(log.Contains("Selector: device clipboard changed (20 bytes)"));

  // And towards the device through the browser sink.
  selector_->input_sink()->OnClipboardText("to the device", 13);
  EXPECT_TRUE(browser_.WaitForEvent("text to the device"));
}

TEST_F(CaptureSourceSelectorTest, DestructionInEveryStateLeavesNothingBehind) {
  // Warm up what stays for the process: Mojo, EGL, the control connection.
  StartBrowser();
  StartSelector();
  ASSERT_TRUE(ReachFrameSink());
  browser_.Events();
  selector_.reset();
  chrome_ = std::make_unique<ChromeClient>();
  uinput_ = std::make_unique<input::FakeUinputIo>();
  browser_.Kill();

  enum Target { kKms, kProbing, kFrameSink };
  for (Target target : {kKms, kProbing, kFrameSink}) {
    SCOPED_TRACE(target);
    // Pending tasks are drained before taking the counts.
    base::RunLoop().RunUntilIdle();
    const int fds = CountEntries("/proc/self/fd");
    const int threads = CountEntries("/proc/self/task");
    if (target != kKms)
      StartBrowser();
    if (target == kProbing) {
      ASSERT_TRUE(browser_.HoldFrames(true));
    }
    StartSelector();
    if (target == kKms) {
      ASSERT_TRUE(WaitForFrames(/*from_kms=*/true));
    } else if (target == kProbing) {
      ASSERT_EQ(selector_->state(), SelectorState::kProbingFrameSink);
    } else {
      ASSERT_TRUE(ReachFrameSink());
    }
    selector_.reset();
    if (target != kKms) {
      EXPECT_TRUE(browser_.WaitForEvent("stop 0"));
    }
    EXPECT_EQ(display_.open_files(), 0);
    // Null entries are skipped; every device the selector created must be closed.
    for (const auto& device : uinput_->devices())
      EXPECT_TRUE(!device || device->closed());
    // The recording I/O keeps the far ends of the devices it handed out.
    uinput_ = std::make_unique<input::FakeUinputIo>();
    chrome_ = std::make_unique<ChromeClient>();
    browser_.Kill();
    // Threads and descriptors may close after reset returns, so the counts are polled until they
    // match.
    EXPECT_TRUE(RunUntil([&] {
      return CountEntries("/proc/self/fd") == fds &&
             CountEntries("/proc/self/task") == threads;
    })) << CountEntries("/proc/self/fd")
        << " descriptors, " << fds << " before; "
        << CountEntries("/proc/self/task") << " threads, " << threads
        << " before";
  }
}


// A pointer at each corner of the picture a viewer sees lands on the screen
// corner that the picture shows there, for every panel orientation, also
// when the screen's mode changed since the selector was made.
TEST(CaptureSourceSelectorPointerTest, PictureCornersLandOnTheirScreenCorners) {
  std::string reason;
  if (!zivera::test::SurfacelessEglAvailable(&reason))
    GTEST_SKIP() << "EGL cannot start here: " << reason;
  // This test has no fixture, so it makes its own task executor.
  base::SingleThreadTaskExecutor executor;
  const zivera::test::Picture screen =
      zivera::test::PatternPicture(kScreenWidth, kScreenHeight, 1);
  const std::vector<std::pair<uint32_t, uint32_t>> screen_corners = {
      {0, 0},
      {kScreenWidth - 1, 0},
      {0, kScreenHeight - 1},
      {kScreenWidth - 1, kScreenHeight - 1}};
  // No orientation value means the panel reports no orientation property.
  struct Case {
    std::optional<uint64_t> orientation;
    int32_t configured_width;  // the size the pipeline found at its start
    int32_t configured_height;
  } cases[] = {
      {std::nullopt, kScreenWidth, kScreenHeight},
      {0, kScreenWidth, kScreenHeight},
      {1, kScreenWidth, kScreenHeight},
      {2, kScreenWidth, kScreenHeight},
      {3, kScreenWidth, kScreenHeight},
      {std::nullopt, 640, 480},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "orientation "
                 << (c.orientation ? std::to_string(*c.orientation) : "none")
                 << ", configured " << c.configured_width << "x"
                 << c.configured_height);
    zivera::test::FakeDisplay display;
    display.AddCard(kCard);
    display.SetAtomicSupported(kCard, false);
    zivera::test::FakeFramebufferSpec fb;
    fb.width = kScreenWidth;
    fb.height = kScreenHeight;
    fb.pixels = screen.pixels;
    zivera::test::FakeScreenSpec panel;
    panel.width = kScreenWidth;
    panel.height = kScreenHeight;
    panel.fb_id = display.AddFramebuffer(kCard, fb);
    panel.panel_orientation = c.orientation;
    display.AddScreen(kCard, panel);
    input::FakeUinputIo uinput;

    // The picture as the first frame shows it, 0x00RRGGBB words.
    zivera::test::Picture picture;
    SelectorConfig config;
    config.width = c.configured_width;
    config.height = c.configured_height;
    config.kms_fps = 30;
    CaptureSourceSelector selector(
        config, nullptr, base::DoNothing(),
        CaptureSourceSelector::ClipboardCallback(),
        base::BindRepeating(
            [](zivera::test::Picture* picture,
               std::unique_ptr<capture::Frame> frame) {
              // Only the first frame is kept; later frames are ignored.
              if (picture->width)
                return;
              picture->width = frame->width;
              picture->height = frame->height;
              picture->pixels.resize(frame->width * frame->height);
              for (uint32_t y = 0; y < frame->height; ++y) {
                // Copies width * 4 bytes per row, so stride padding is dropped.
                memcpy(&picture->pixels[y * frame->width],
                       frame->data + y * frame->stride, frame->width * 4);
              }
            },
            &picture),
        SelectorPlatform{&display, &uinput});
    ASSERT_TRUE(selector.Start());
    ASSERT_TRUE(RunUntil([&] { return picture.width != 0; }));

    // The picture may be turned relative to the screen, so its corners come from the frame's own
    // size.
    for (uint32_t px : {0u, picture.width - 1}) {
      for (uint32_t py : {0u, picture.height - 1}) {
        SCOPED_TRACE(testing::Message() << "picture corner " << px << "," << py);
        // The screen corner with the same colour.
        std::optional<std::pair<uint32_t, uint32_t>> shown;
        for (const auto& [sx, sy] : screen_corners) {
          // Only the low 24 bits are compared, the 0x00RRGGBB colour.
          if (((screen.at(sx, sy) ^ picture.at(px, py)) & 0xFFFFFF) == 0)
            shown = std::make_pair(sx, sy);
        }
        ASSERT_TRUE(shown) << "the picture's corner shows no screen corner";
        selector.input_sink()->OnPointerEvent(static_cast<int32_t>(px),
                                              static_cast<int32_t>(py), 0);
        const input::FakeUinputIo::Device* pointer = nullptr;
        for (const auto& device : uinput.devices()) {
          if (device && device->name() == input::kPointerDeviceName &&
              !device->destroyed) {
            pointer = device.get();
          }
        }
        ASSERT_TRUE(pointer);
        // The pointer's axes span the screen, 0..63 and 0..31, whatever the orientation or
        // configured size.
        EXPECT_EQ(pointer->abs.at(ABS_X).maximum,
                  static_cast<int32_t>(kScreenWidth) - 1);
        EXPECT_EQ(pointer->abs.at(ABS_Y).maximum,
                  static_cast<int32_t>(kScreenHeight) - 1);
        // ABS_X, ABS_Y, SYN_REPORT.
        ASSERT_GE(pointer->events.size(), 3u);
        // The pointer event ends with ABS_X, ABS_Y and SYN_REPORT, so the last three recorded
        // events are those.
        const input_event* last = &pointer->events[pointer->events.size() - 3];
        EXPECT_EQ(last[0].code, ABS_X);
        EXPECT_EQ(last[0].value, static_cast<int32_t>(shown->first));
        EXPECT_EQ(last[1].code, ABS_Y);
        EXPECT_EQ(last[1].value, static_cast<int32_t>(shown->second));
      }
    }
  }
}

}  // namespace
}  // namespace zivera::vnc::daemon
