// Copyright 2026 The ZiveraOS Authors
// zivera-vncd on a described display controller and a recording uinput, for
// machines without /dev/dri: the demo, the end-to-end tests and development.
// It takes every daemon switch, and:
//   --fake-screen=WxH               the lit panel's mode (default 1280x800);
//                                   its picture moves
//   --fake-screen-delay=MS          the CRTC lights MS milliseconds after start
//   --fake-panel-orientation=N      the panel's "panel orientation" value
//                                   (0 normal, 1 upside down, 2 left side up,
//                                   3 right side up)
//   --uinput-log=FILE               KMS-mode input, written as text lines

#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sysexits.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <chrono>
#include <string>
#include <thread>

#include "base/command_line.h"
#include "daemon/entry.h"
#include "testing/fake_display/egl_environment.h"
#include "testing/fake_display/fake_display.h"
#include "testing/test_picture.h"
#include "tools/zivera_vncd_fake_display/uinput_log.h"

namespace {

constexpr char kCard[] = "card0";
// The picture steps this often, so that viewers see it move.
constexpr auto kMoveInterval = std::chrono::milliseconds(200);

constexpr char kHelp[] =
    "zivera-vncd-fake-display: zivera-vncd on a described display.\n"
    "Takes every zivera-vncd switch (see zivera-vncd --help), and:\n"
    "  --fake-screen=WxH           panel mode, default 1280x800 (a moving "
    "picture)\n"
    "  --fake-screen-delay=MS      light the CRTC MS milliseconds after start\n"
    "  --fake-panel-orientation=N  panel orientation 0..3 (normal, upside "
    "down,\n"
    "                              left side up, right side up)\n"
    "  --uinput-log=FILE           write KMS-mode input to FILE\n";

bool ParseSize(const std::string& text, uint32_t* width, uint32_t* height) {
  unsigned w = 0, h = 0;
  char extra = 0;
  if (sscanf(text.c_str(), "%ux%u%c", &w, &h, &extra) != 2 || w == 0 ||
      h == 0 || w > 8192 || h > 8192) {
    return false;
  }
  *width = w;
  *height = h;
  return true;
}

// A thread that runs `step` every `interval` (once `delay` has passed)
// until destroyed; destruction does not wait out the interval.
class Ticker {
 public:
  Ticker(std::chrono::milliseconds delay,
         std::chrono::milliseconds interval,
         std::function<bool()> step)
      : thread_([this, delay, interval, step = std::move(step)] {
          std::unique_lock<std::mutex> lock(mutex_);
          auto next = std::chrono::steady_clock::now() + delay;
          while (!stop_) {
            if (stopped_.wait_until(lock, next, [this] { return stop_; }))
              return;
            if (!step())
              return;
            next += interval;
          }
        }) {}
  ~Ticker() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    stopped_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable stopped_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace

int main(int argc, char** argv) {
  const base::CommandLine switches(argc, argv);
  if (switches.HasSwitch("help")) {
    fputs(kHelp, stdout);
    return EX_OK;
  }
  uint32_t width = 1280, height = 800;
  if (switches.HasSwitch("fake-screen") &&
      !ParseSize(switches.GetSwitchValueASCII("fake-screen"), &width,
                 &height)) {
    fprintf(stderr, "Invalid --fake-screen=%s (want WxH)\n",
            switches.GetSwitchValueASCII("fake-screen").c_str());
    return EX_USAGE;
  }
  const int delay_ms =
      atoi(switches.GetSwitchValueASCII("fake-screen-delay").c_str());
  std::optional<uint64_t> orientation;
  if (switches.HasSwitch("fake-panel-orientation")) {
    const int value =
        atoi(switches.GetSwitchValueASCII("fake-panel-orientation").c_str());
    if (value < 0 || value > 3) {
      fputs("Invalid --fake-panel-orientation (want 0..3)\n", stderr);
      return EX_USAGE;
    }
    orientation = static_cast<uint64_t>(value);
  }

  // The daemon takes termination signals on its task loop; threads started
  // before it (Mesa's among them) must not take them instead.
  sigset_t termination;
  sigemptyset(&termination);
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP})
    sigaddset(&termination, signal_number);
  pthread_sigmask(SIG_BLOCK, &termination, nullptr);

  std::string reason;
  if (!zivera::test::SurfacelessEglAvailable(&reason)) {
    fprintf(stderr, "No surfaceless EGL for the fake display: %s\n",
            reason.c_str());
    return EX_UNAVAILABLE;
  }
  zivera::vnc::tools::UinputLog uinput(
      switches.GetSwitchValuePath("uinput-log"));
  if (!uinput.ok()) {
    perror("--uinput-log");
    return EX_CANTCREAT;
  }

  zivera::test::FakeDisplay display;
  display.AddCard(kCard);
  // No plane list: the capture reads the CRTC's own framebuffer.
  display.SetAtomicSupported(kCard, false);
  zivera::test::FakeFramebufferSpec framebuffer;
  framebuffer.width = width;
  framebuffer.height = height;
  framebuffer.pixels = zivera::test::PatternPicture(width, height, 1).pixels;
  const uint32_t fb_id = display.AddFramebuffer(kCard, framebuffer);
  zivera::test::FakeScreenSpec screen;
  screen.width = width;
  screen.height = height;
  screen.fb_id = fb_id;
  screen.panel_orientation = orientation;
  // The panel lights after the delay (a step that runs once).
  Ticker light(std::chrono::milliseconds(std::max(delay_ms, 0)),
               std::chrono::milliseconds(0), [&display, screen] {
                 display.AddScreen(kCard, screen);
                 return false;
               });
  uint32_t seed = 1;
  Ticker move(kMoveInterval, kMoveInterval,
              [&display, fb_id, width, height, &seed] {
                display.WritePixels(
                    kCard, fb_id,
                    zivera::test::PatternPicture(width, height, ++seed).pixels);
                return true;
              });

  return zivera::vnc::daemon::RunZiveraVncd(
      argc, argv, zivera::vnc::daemon::SelectorPlatform{&display, &uinput});
}
