// Copyright 2026 The ZiveraOS Authors
// AshInputSink against the stand-in browser process, which records what it
// is sent.

#include "input/ash_input_sink.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/logging.h"
#include "base/task/single_thread_task_executor.h"
#include "dbus/bus.h"
#include "gtest/gtest.h"
#include "mojo/chrome_client.h"
#include "testing/dbus_daemon.h"
#include "testing/fake_browser_process.h"
#include "testing/run_until.h"

namespace zivera::vnc::input {
namespace {

using zivera::test::RunUntil;

class AshInputSinkTest : public zivera::test::DBusDaemonTest {
 protected:
  void SetUp() override {
    DBusDaemonTest::SetUp();
    ASSERT_TRUE(browser_.Start());
    dbus::Bus::Options options;
    options.bus_type = dbus::Bus::SYSTEM;
    bus_ = base::MakeRefCounted<dbus::Bus>(options);
    ASSERT_TRUE(bus_->Connect());
    ASSERT_TRUE(chrome_.Connect(bus_));
  }

  void TearDown() override {
    sink_.reset();
    browser_.Kill();
    bus_->ShutdownAndBlock();
    DBusDaemonTest::TearDown();
  }

  // The input the browser received, in order, once `last` has arrived.
  std::vector<std::string> InputUntil(const std::string& last) {
    EXPECT_TRUE(browser_.WaitForEvent(last)) << last;
    std::vector<std::string> input;
    for (const std::string& event : browser_.Events()) {
      if (event.starts_with("key ") || event.starts_with("pointer ") ||
          event.starts_with("text ")) {
        input.push_back(event);
      }
    }
    return input;
  }

  base::SingleThreadTaskExecutor executor_;
  zivera::test::FakeBrowserProcess browser_{FAKE_BROWSER_PATH};
  scoped_refptr<dbus::Bus> bus_;
  ChromeClient chrome_;
  std::unique_ptr<AshInputSink> sink_ =
      std::make_unique<AshInputSink>(&chrome_);
};

TEST_F(AshInputSinkTest, KeysGoOutAsEvdevCodes) {
  logging::SetVerbosity(1);
  logging::ScopedLogCapture capture;
  sink_->OnKeyEvent(0x61, true);     // a
  sink_->OnKeyEvent(0x41, true);     // A: the same key, no shift added
  sink_->OnKeyEvent(0xff0d, false);  // Return
  sink_->OnKeyEvent(0x12345678, true);
  sink_->OnKeyEvent(0x62, false);  // b
  logging::SetVerbosity(0);
  EXPECT_EQ(InputUntil("key 48 0"),
            (std::vector<std::string>{"key 30 1", "key 30 1", "key 28 0",
                                      "key 48 0"}));
  EXPECT_TRUE(
      capture.Contains("AshInputSink: dropping unknown keysym 0x12345678"));
}

TEST_F(AshInputSinkTest, PointerEventsCarryWheelStepsOnThePressEdgeOnly) {
  struct Case {
    int32_t x, y;
    uint32_t mask;
    const char* expected;
  };
  const Case cases[] = {
      {-5, 10000, 0x00, "pointer -5 10000 0 0 0"},  // not clamped
      {1, 2, 0x08, "pointer 1 2 8 1 0"},            // wheel up pressed
      {1, 2, 0x08, "pointer 1 2 8 0 0"},            // held: no repeat
      {1, 2, 0x00, "pointer 1 2 0 0 0"},            // released: nothing
      {1, 2, 0x10, "pointer 1 2 16 -1 0"},          // wheel down pressed
      {1, 2, 0x18, "pointer 1 2 24 1 0"},           // up newly pressed
      {1, 2, 0x00, "pointer 1 2 0 0 0"},
      {1, 2, 0x18, "pointer 1 2 24 1 0"},  // both at once: up wins
      {1, 2, 0x60, "pointer 1 2 96 0 0"},  // sideways: no wheel
      {3, 4, 0x105, "pointer 3 4 5 0 0"},  // low 8 bits only
  };
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    sink_->OnPointerEvent(c.x, c.y, c.mask);
    expected.push_back(c.expected);
  }
  sink_->display_id_ = 7;
  sink_->OnPointerEvent(9, 9, 0);
  expected.push_back("pointer 9 9 0 0 7");
  EXPECT_EQ(InputUntil("pointer 9 9 0 0 7"), expected);
}

TEST_F(AshInputSinkTest, TextGoesOutWithItsBytesUnchanged) {
  const std::string latin1 = "caf\xE9";  // not UTF-8: passed on as is
  sink_->OnClipboardText(latin1.data(), latin1.size());
  const std::string utf8 = "h\xC3\xA9llo, more";
  sink_->OnClipboardText(utf8.data(), 6);  // only the given length
  EXPECT_EQ(InputUntil("text h\xC3\xA9llo"),
            (std::vector<std::string>{"text caf\\xe9", "text h\xC3\xA9llo"}));
}

TEST_F(AshInputSinkTest, EventsWhileTheBrowserIsDownAreDroppedSilently) {
  browser_.Kill();
  ASSERT_TRUE(
      RunUntil([&] { return chrome_.GetInputInjectionService() == nullptr; }));
  logging::SetVerbosity(1);
  logging::ScopedLogCapture capture;
  sink_->OnKeyEvent(0x61, true);
  sink_->OnKeyEvent(0x12345678, true);
  sink_->OnPointerEvent(1, 1, 0x08);
  sink_->OnClipboardText("x", 1);
  logging::SetVerbosity(0);
  EXPECT_TRUE(capture.Lines().empty());

  // The dropped wheel press left no trace: the next press is a step.
  ASSERT_TRUE(browser_.Start());
  ASSERT_TRUE(chrome_.EnsureConnected());
  sink_->OnPointerEvent(1, 1, 0x08);
  EXPECT_EQ(InputUntil("pointer 1 1 8 1 0"),
            (std::vector<std::string>{"pointer 1 1 8 1 0"}));
}

TEST(AshInputSinkDeathTest, NeedsTheBrowserLink) {
  EXPECT_DEATH(AshInputSink(nullptr), "chrome_");
}

}  // namespace
}  // namespace zivera::vnc::input
