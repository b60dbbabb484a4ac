// Copyright 2026 The ZiveraOS Authors

#include "input/uinput_sink.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/input.h>
#include <linux/uinput.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <algorithm>
#include <tuple>
#include <utility>
#include <vector>

#include "base/logging.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "input/testing/fake_uinput_io.h"

namespace zivera::vnc::input {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;

using Event = std::tuple<int, int, int>;  // type, code, value

// Drops the timestamps that gettimeofday puts in each event, so comparisons ignore time.
std::vector<Event> Events(const FakeUinputIo::Device* device) {
  std::vector<Event> out;
  for (const input_event& e : device->events)
    out.emplace_back(e.type, e.code, e.value);
  return out;
}

class UinputInputSinkTest : public testing::Test {
 protected:
  // Device 0 is the keyboard and device 1 is the pointer because the constructor opens the
  // keyboard first.
  void SetUp() override {
    sink_ = std::make_unique<UinputInputSink>(1920, 1080, &io_);
    ASSERT_TRUE(sink_->ready());
    keyboard_ = io_.device(0);
    pointer_ = io_.device(1);
  }

  // Declared before sink_, so io_ is destroyed after the sink, whose destructor still issues
  // ioctls through it.
  FakeUinputIo io_;
  std::unique_ptr<UinputInputSink> sink_;
  // These point into records that io_ owns, so they can still be read after sink_ is reset.
  const FakeUinputIo::Device* keyboard_ = nullptr;
  const FakeUinputIo::Device* pointer_ = nullptr;
};

TEST_F(UinputInputSinkTest, CreatesKeyboardAndPointerDevices) {
  ASSERT_EQ(io_.devices().size(), 2u);
  for (const auto* device : {keyboard_, pointer_}) {
    EXPECT_EQ(device->path, "/dev/uinput");
    EXPECT_EQ(device->flags, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    EXPECT_EQ(device->setup.id.bustype, BUS_USB);
    EXPECT_EQ(device->setup.id.vendor, 0);
    EXPECT_EQ(device->setup.id.product, 0);
    EXPECT_EQ(device->setup.ff_effects_max, 0u);
    EXPECT_TRUE(device->created);
  }
  EXPECT_EQ(keyboard_->name(), "zivera-vnc keyboard");
  EXPECT_THAT(keyboard_->ev_bits, ElementsAre(EV_KEY));
  // The key bits are 1 through kLastKeyboardKeyCode, with no gaps.
  ASSERT_EQ(keyboard_->key_bits.size(), 766u);
  EXPECT_EQ(*keyboard_->key_bits.begin(), 1);
  EXPECT_EQ(*keyboard_->key_bits.rbegin(), 766);

  EXPECT_EQ(pointer_->name(), "zivera-vnc pointer");
  // These are std::sets, so ElementsAre checks ascending value order, not the order the ioctls
  // were made.
  EXPECT_THAT(pointer_->ev_bits, ElementsAre(EV_KEY, EV_REL, EV_ABS));
  EXPECT_THAT(pointer_->key_bits, ElementsAre(BTN_LEFT, BTN_RIGHT, BTN_MIDDLE));
  EXPECT_THAT(pointer_->abs_bits, ElementsAre(ABS_X, ABS_Y));
  EXPECT_THAT(pointer_->rel_bits, ElementsAre(REL_HWHEEL, REL_WHEEL));
  ASSERT_EQ(pointer_->abs.size(), 2u);
  EXPECT_EQ(pointer_->abs.at(ABS_X).minimum, 0);
  // One less than the 1920 x 1080 picture size.
  EXPECT_EQ(pointer_->abs.at(ABS_X).maximum, 1919);
  EXPECT_EQ(pointer_->abs.at(ABS_Y).maximum, 1079);
  EXPECT_EQ(pointer_->abs.at(ABS_Y).resolution, 0);
}

TEST_F(UinputInputSinkTest, DestructionDestroysAndClosesBothDevices) {
  sink_.reset();
  for (const auto* device : {keyboard_, pointer_}) {
    EXPECT_TRUE(device->destroyed);
    EXPECT_TRUE(device->closed());
  }
}

TEST_F(UinputInputSinkTest, KeyEventsUseTheSameCodeForBothCases) {
  // XKB_KEY_A and XKB_KEY_a both give KEY_A; shift state is left to the client's own shift events.
  sink_->OnKeyEvent(XKB_KEY_A, true);
  sink_->OnKeyEvent(XKB_KEY_A, false);
  sink_->OnKeyEvent(XKB_KEY_a, true);
  EXPECT_THAT(
      Events(keyboard_),
      ElementsAre(Event{EV_KEY, KEY_A, 1}, Event{EV_SYN, SYN_REPORT, 0},
                  Event{EV_KEY, KEY_A, 0}, Event{EV_SYN, SYN_REPORT, 0},
                  Event{EV_KEY, KEY_A, 1}, Event{EV_SYN, SYN_REPORT, 0}));
  EXPECT_TRUE(pointer_->events.empty());
}

TEST_F(UinputInputSinkTest, UnknownKeysymIsDropped) {
  // The drop is logged with VLOG(1), so it only shows at verbosity 1. Verbosity is reset
  // afterwards so other tests are unaffected.
  logging::SetVerbosity(1);
  logging::ScopedLogCapture capture;
  sink_->OnKeyEvent(XKB_KEY_Cyrillic_ya, true);
  logging::SetVerbosity(0);
  EXPECT_TRUE(keyboard_->events.empty());
  // The keysym is printed in hex after "0x".
  EXPECT_TRUE(capture.Contains("Dropping unknown keysym 0x6d1"));
}

TEST_F(UinputInputSinkTest, PointerEvents) {
  struct Step {
    int32_t x, y;
    uint32_t mask;
    std::vector<Event> expected;  // after the two ABS events
  };
  // last_buttons_ persists across steps, so each mask is compared with the one before. Going from
  // 0x04 to 0x02 presses middle and releases right, emitted in the fixed left, middle, right
  // order. Going from 0x18 to 0x60 steps the horizontal wheel both ways while the vertical
  // releases stay silent. 0x100 has a low byte of 0, which only releases the wheel bits, so it
  // emits nothing.
  const std::vector<Step> steps = {
      {-5, 10000, 0, {}},
      {10, 20, 0x01, {{EV_KEY, BTN_LEFT, 1}}},
      {10, 20, 0x05, {{EV_KEY, BTN_RIGHT, 1}}},
      {10, 20, 0x04, {{EV_KEY, BTN_LEFT, 0}}},
      {10, 20, 0x02, {{EV_KEY, BTN_MIDDLE, 1}, {EV_KEY, BTN_RIGHT, 0}}},
      {10, 20, 0x00, {{EV_KEY, BTN_MIDDLE, 0}}},
      // Wheel up held over three events: one step.
      {1, 1, 0x08, {{EV_REL, REL_WHEEL, 1}}},
      {1, 1, 0x08, {}},
      {1, 1, 0x00, {}},
      {1, 1, 0x18, {{EV_REL, REL_WHEEL, 1}, {EV_REL, REL_WHEEL, -1}}},
      {1, 1, 0x60, {{EV_REL, REL_HWHEEL, -1}, {EV_REL, REL_HWHEEL, 1}}},
      {1, 1, 0x100, {}},  // bits above the low byte are ignored
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(testing::Message() << "mask 0x" << std::hex << step.mask);
    // Used to slice out just this step's events.
    const size_t before = pointer_->events.size();
    sink_->OnPointerEvent(step.x, step.y, step.mask);
    std::vector<Event> all = Events(pointer_);
    std::vector<Event> got(all.begin() + before, all.end());
    // Mirrors the sink's clamping onto the 1920 x 1080 picture.
    std::vector<Event> expected = {
        {EV_ABS, ABS_X, std::clamp(step.x, 0, 1919)},
        {EV_ABS, ABS_Y, std::clamp(step.y, 0, 1079)}};
    expected.insert(expected.end(), step.expected.begin(), step.expected.end());
    expected.push_back({EV_SYN, SYN_REPORT, 0});
    EXPECT_THAT(got, ElementsAreArray(expected));
  }
  EXPECT_TRUE(keyboard_->events.empty());
}

// The sink's picture shows a 5 x 3 screen turned clockwise; the picture's
// corners land on the screen corners they show.
TEST(UinputInputSinkTurnTest, PicturePointsLandOnTheScreenTurnedBack) {
  using Point = std::pair<int32_t, int32_t>;
  struct Case {
    int quarter_turns;
    int32_t picture_width, picture_height;
    // Picture corners top left, top right, bottom left, bottom right.
    std::vector<Point> screen_points;
  } const cases[] = {
      {0, 5, 3, {{0, 0}, {4, 0}, {0, 2}, {4, 2}}},
      {1, 3, 5, {{0, 2}, {0, 0}, {4, 2}, {4, 0}}},
      {2, 5, 3, {{4, 2}, {0, 2}, {4, 0}, {0, 0}}},
      {3, 3, 5, {{4, 0}, {4, 2}, {0, 0}, {0, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.quarter_turns << " quarter turns");
    // A fresh fake per case, so device 1 is always this sink's pointer.
    FakeUinputIo io;
    UinputInputSink sink(c.picture_width, c.picture_height, &io,
                         c.quarter_turns);
    ASSERT_TRUE(sink.ready());
    const FakeUinputIo::Device* pointer = io.device(1);
    // The screen is 5 x 3 in every case, so the maxima stay 4 and 2 whatever the turn count.
    EXPECT_EQ(pointer->abs.at(ABS_X).maximum, 4);
    EXPECT_EQ(pointer->abs.at(ABS_Y).maximum, 2);
    const std::vector<Point> corners = {{0, 0},
                                        {c.picture_width - 1, 0},
                                        {0, c.picture_height - 1},
                                        {c.picture_width - 1,
                                         c.picture_height - 1}};
    for (size_t i = 0; i < corners.size(); ++i) {
      const size_t before = pointer->events.size();
      // Beyond the corner: clamped on the picture first.
      sink.OnPointerEvent(corners[i].first == 0 ? -3 : corners[i].first + 3,
                          corners[i].second == 0 ? -3 : corners[i].second + 3,
                          0);
      std::vector<Event> all = Events(pointer);
      EXPECT_THAT(std::vector<Event>(all.begin() + before, all.end()),
                  ElementsAre(Event{EV_ABS, ABS_X, c.screen_points[i].first},
                              Event{EV_ABS, ABS_Y, c.screen_points[i].second},
                              Event{EV_SYN, SYN_REPORT, 0}))
          << "picture corner " << i;
    }
  }
}

// While writes fail, both the key event and its SYN_REPORT are lost; only the release that follows
// is recorded.
TEST_F(UinputInputSinkTest, FailedWriteLosesOnlyThatEvent) {
  logging::ScopedLogCapture capture;
  io_.FailWrites(EAGAIN);
  sink_->OnKeyEvent(XKB_KEY_a, true);
  io_.FailWrites(0);
  sink_->OnKeyEvent(XKB_KEY_a, false);
  EXPECT_TRUE(capture.ContainsSubstring("write(uinput) failed"));
  EXPECT_THAT(Events(keyboard_), ElementsAre(Event{EV_KEY, KEY_A, 0},
                                             Event{EV_SYN, SYN_REPORT, 0}));
}

TEST(UinputInputSinkFailureTest, Failures) {
  struct Case {
    const char* what;
    // The lambdas capture nothing, so they convert to this function pointer.
    void (*arrange)(FakeUinputIo&);
    const char* log;
    // Counts the null entries left by failed opens as well.
    size_t devices_opened;
  } const kCases[] = {
      {"no /dev/uinput", [](FakeUinputIo& io) { io.FailOpen(0, ENOENT); },
       "open /dev/uinput (keyboard): No such file or directory", 1},
      {"pointer cannot open", [](FakeUinputIo& io) { io.FailOpen(1, EACCES); },
       "open /dev/uinput (pointer): Permission denied", 2},
      {"keyboard EV_KEY refused",
       [](FakeUinputIo& io) { io.FailIoctl(0, UI_SET_EVBIT, EPERM); },
       "ioctl(1074025828) failed: Operation not permitted", 1},
      {"pointer create refused",
       [](FakeUinputIo& io) { io.FailIoctl(1, UI_DEV_CREATE, ENOMEM); },
       "ioctl(21761) failed: Cannot allocate memory", 2},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    logging::ScopedLogCapture capture;
    FakeUinputIo io;
    // Must run before the sink is built, because every failure happens in its constructor.
    c.arrange(io);
    {
      UinputInputSink sink(640, 480, &io);
      EXPECT_FALSE(sink.ready());
      EXPECT_EQ(io.devices().size(), c.devices_opened);
      sink.OnKeyEvent(XKB_KEY_a, true);
      // Mask 1 would press the left button if the sink were ready.
      sink.OnPointerEvent(1, 1, 1);
      for (const auto& device : io.devices()) {
        if (device) {
          EXPECT_TRUE(device->events.empty());
        }
      }
    }
    // PLOG appends the errno text after a colon.
    EXPECT_TRUE(capture.Contains(c.log));
    EXPECT_TRUE(capture.Contains(
        "UinputInputSink failed to initialize; events will be dropped"));
    // Whatever was created is destroyed, whatever was opened is closed.
    for (const auto& device : io.devices()) {
      if (!device)
        continue;
      // For example, when the pointer's create is refused, the keyboard is both created and
      // destroyed, while the pointer is neither.
      EXPECT_EQ(device->destroyed, device->created);
      EXPECT_TRUE(device->closed());
    }
  }
}

TEST(UinputInputSinkFailureTest, RefusedKeyIsLeftOut) {
  FakeUinputIo io;
  // Open 0 is the keyboard; Create still runs because refused key bits are ignored.
  io.FailIoctl(0, UI_SET_KEYBIT, EINVAL);  // every key refused
  UinputInputSink sink(640, 480, &io);
  EXPECT_TRUE(sink.ready());
}

TEST(UinputIoctlTest, RetriesInterruptedCallsAHundredTimes) {
  FakeUinputIo io;
  base::ScopedFD fd = io.Open("/dev/uinput", O_WRONLY);
  // One call plus 100 retries makes 101 calls, and the last one succeeds.
  io.InterruptIoctls(100);
  EXPECT_TRUE(IoctlRetrying(&io, fd.get(), UI_SET_EVBIT, EV_KEY));
  EXPECT_EQ(io.ioctl_calls(), 101);

  logging::ScopedLogCapture capture;
  // 101 interruptions use up every retry: 101 calls all fail. The counter is cumulative, so the
  // total reaches 202.
  io.InterruptIoctls(101);
  EXPECT_FALSE(IoctlRetrying(&io, fd.get(), UI_SET_EVBIT, EV_KEY));
  EXPECT_EQ(io.ioctl_calls(), 101 + 101);
  // PLOG prints the text for EINTR.
  EXPECT_TRUE(capture.ContainsSubstring("Interrupted system call"));
}

TEST(UinputDeviceTest, MoveLeavesSourceEmpty) {
  FakeUinputIo io;
  UinputDevice first(&io, io.Open("/dev/uinput", O_WRONLY));
  ASSERT_TRUE(first.Create("x"));
  UinputDevice second(std::move(first));
  EXPECT_FALSE(first.is_open());
  EXPECT_FALSE(first.created());
  // The move hands the handle over without closing it.
  EXPECT_FALSE(io.device(0)->closed());

  // Assigning over a live device destroys and closes it first.
  UinputDevice third(&io, io.Open("/dev/uinput", O_WRONLY));
  ASSERT_TRUE(third.Create("y"));
  // third held device 1, which is destroyed and closed before third takes over device 0.
  third = std::move(second);
  EXPECT_TRUE(io.device(1)->destroyed);
  EXPECT_TRUE(io.device(1)->closed());
  EXPECT_FALSE(io.device(0)->destroyed);
  third.Reset();
  EXPECT_TRUE(io.device(0)->destroyed);
  EXPECT_TRUE(io.device(0)->closed());
}

}  // namespace
}  // namespace zivera::vnc::input
