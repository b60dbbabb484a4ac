// A stand-in browser for development and tests. It owns
// org.chromium.MojoConnectionService on the system bus, bootstraps the
// zivera.vnc.mojom link for whoever asks, serves frames of a moving test
// picture, and records the input, text and clipboard it is sent (see
// ControlService and --help).

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "base/command_line.h"
#include "base/logging.h"
#include "base/run_loop.h"
#include "base/task/single_thread_task_executor.h"
#include "dbus/bus.h"
#include "mojo/core/embedder/embedder.h"
#include "mojo/core/embedder/scoped_ipc_support.h"
#include "tools/fake_browser/bootstrap_service.h"
#include "tools/fake_browser/control_service.h"
#include "tools/fake_browser/event_log.h"
#include "tools/fake_browser/frame_sink_capture_service.h"
#include "tools/fake_browser/input_injection_service.h"
#include "tools/fake_browser/test_picture_producer.h"
#include "tools/fake_browser/x11_screen_producer.h"
#include "tools/fake_browser/zivera_vnc_service.h"

namespace {

// Exit code for a bad command line, returned by Usage.
constexpr int kExitUsage = 64;
// Exit code when the X display cannot be served, as the help text states.
constexpr int kExitUnavailable = 69;
// Reading an X screen faster gains nothing a compositor would give.
constexpr int kMaxX11Fps = 30;

// Printed to stdout by --help, and after a problem line to stderr by Usage.
constexpr char kUsage[] =
    "Usage: fake_browser [options]\n"
    "\n"
    "A stand-in browser on the system bus: serves\n"
    "org.chromium.MojoConnectionService (the zivera.vnc.mojom bootstrap) and\n"
    "org.zivera.FakeBrowser at /org/zivera/FakeBrowser for tests.\n"
    "\n"
    "Options:\n"
    "  --displays=N       displays offered (default 1); ids 1..N, 1 primary\n"
    "  --width=W          display width in pixels (default 640)\n"
    "  --height=H         display height in pixels (default 480)\n"
    "  --fps=F            frames per second of each stream (default 30)\n"
    "  --still            one frame per stream start, then none while the\n"
    "                     picture stands still, as a real compositor does\n"
    "  --buffer-pool=N    N shared buffers per stream reused in turn instead\n"
    "                     of a fresh buffer for every frame\n"
    "  --x-display=:N     serve the screen of X display :N instead of the\n"
    "                     test picture: one primary display of its size,\n"
    "                     read with MIT-SHM at --fps (at most 30), damage\n"
    "                     from the X DAMAGE extension. Exits 69 when the\n"
    "                     display, MIT-SHM or DAMAGE is missing, or the\n"
    "                     screen is not 24/32-bit TrueColor\n"
    "  --no-fd            answer the bootstrap without a descriptor\n"
    "  --ready-fd=FD      write one byte to FD once the names are owned,\n"
    "                     then close it\n"
    "  --help             this text\n"
    "\n"
    "Control methods (interface org.zivera.FakeBrowser):\n"
    "  GetEvents() -> as               what the daemon did, in order\n"
    "  SetClipboard(s)                 the device clipboard changes\n"
    "  AddDisplay(x id, s name, i w, i h, b primary)\n"
    "  RemoveDisplay(x id)\n"
    "  CloseConnections()              drop every Mojo pipe (a crash)\n"
    "  SetCaptureResult(i result)      what the next StartCapture answers:\n"
    "                                  0, 1 or 2, until changed\n"
    "  StopStream(x id)                end that display's stream from the\n"
    "                                  browser side; the display stays\n"
    "  HoldFrames(b hold)              streams stay open but send nothing\n";

// The value of --name, `fallback` when absent; false when not a number.
bool IntSwitch(const base::CommandLine& command_line,
               const char* name,
               int fallback,
               int* value) {
  *value = fallback;
  // An absent switch keeps the fallback and counts as valid.
  if (!command_line.HasSwitch(name))
    return true;
  const std::string text = command_line.GetSwitchValueASCII(name);
  char* end = nullptr;
  // strtol stops at the first non-digit. An empty value, trailing text ("30fps") or a value
  // outside -1..1048576 is refused. A number too big for long clamps and fails the bound too.
  const long parsed = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || parsed < -1 || parsed > 1 << 20)
    return false;
  *value = static_cast<int>(parsed);
  return true;
}

int Usage(const char* problem) {
  std::fprintf(stderr, "fake_browser: %s\n\n%s", problem, kUsage);
  return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  base::CommandLine::Init(argc, argv);
  const base::CommandLine& command_line =
      *base::CommandLine::ForCurrentProcess();
  // --help is checked before any parsing, so it wins even over malformed options.
  if (command_line.HasSwitch("help")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  logging::InitLogging("fake_browser");
  int displays, width, height, fps, ready_fd, buffer_pool;
  if (!IntSwitch(command_line, "displays", 1, &displays) ||
      !IntSwitch(command_line, "width", 640, &width) ||
      !IntSwitch(command_line, "height", 480, &height) ||
      !IntSwitch(command_line, "fps", 30, &fps) ||
      !IntSwitch(command_line, "ready-fd", -1, &ready_fd) ||
      !IntSwitch(command_line, "buffer-pool", 0, &buffer_pool)) {
    return Usage("options take whole numbers");
  }
  // IntSwitch lets -1 through for every option, so the real ranges are enforced here. ready-fd
  // alone may stay -1, meaning none, and --displays=0 offers no displays.
  if (displays < 0 || width <= 0 || height <= 0 || fps <= 0 || fps > 1000 ||
      buffer_pool < 0 || buffer_pool > 64) {
    return Usage("a value is out of range");
  }
  const bool still = command_line.HasSwitch("still");
  const std::string x_display = command_line.GetSwitchValueASCII("x-display");
  // A bare --x-display with no value is refused rather than falling back to the test picture.
  if (command_line.HasSwitch("x-display") && x_display.empty())
    return Usage("--x-display needs a display such as :1");
  // Capped after the range check: --fps=60 with --x-display runs at 30.
  if (!x_display.empty())
    fps = std::min(fps, kMaxX11Fps);

  // Mojo is initialised before IPC support starts on this thread's task runner, which the run loop
  // below then drives.
  mojo::core::Init();
  base::SingleThreadTaskExecutor executor;
  mojo::core::ScopedIPCSupport ipc(
      executor.task_runner(),
      mojo::core::ScopedIPCSupport::ShutdownPolicy::CLEAN);

  using namespace zivera::fake_browser;
  EventLog log;
  FrameSinkCaptureService::Options frame_options;
  // Whole microseconds per frame: 30 fps gives 33333, 1000 fps gives 1000.
  frame_options.frame_interval = base::Microseconds(1000000 / fps);
  frame_options.buffer_pool = static_cast<size_t>(buffer_pool);
  std::vector<mojom::DisplayInfoPtr> list;
  if (x_display.empty()) {
    // Each stream gets its own moving test picture, sized from the display it captures.
    frame_options.producer_factory =
        [still](const mojom::DisplayInfo& display) {
          return std::make_unique<TestPictureProducer>(display.width,
                                                       display.height, still);
        };
    // Ids run from 1 and only the first is primary. For example, --displays=3 gives "Internal
    // display" as id 1, "External display 1" as id 2 and "External display 2" as id 3.
    for (int i = 0; i < displays; ++i) {
      list.push_back(mojom::DisplayInfo::New(
          i + 1,
          i == 0 ? "Internal display" : "External display " + std::to_string(i),
          width, height, i == 0));
    }
  } else {
    std::string error;
    // This connection only checks the display and gives the size of the single display entry. It
    // is dropped at the end of this block, and a failure exits with 69 before anything is served.
    std::unique_ptr<X11ScreenProducer> screen =
        X11ScreenProducer::Create(x_display, &error);
    if (!screen) {
      std::fprintf(stderr, "fake_browser: %s\n", error.c_str());
      return kExitUnavailable;
    }
    list.push_back(mojom::DisplayInfo::New(
        1, "X display " + x_display, static_cast<int32_t>(screen->width()),
        static_cast<int32_t>(screen->height()), true));
    // Each stream reads the screen over a connection of its own.
    frame_options.producer_factory =
        [x_display](
            const mojom::DisplayInfo&) -> std::unique_ptr<FrameProducer> {
      // Returning null here makes StartCapture answer kFailed for that stream.
      std::string error;
      std::unique_ptr<X11ScreenProducer> producer =
          X11ScreenProducer::Create(x_display, &error);
      if (!producer)
        LOG(ERROR) << "FakeBrowser: " << error;
      return producer;
    };
  }
  FrameSinkCaptureService frame_sink(&log, std::move(frame_options));
  InputInjectionService input(&log);
  ZiveraVncService root(&log, &frame_sink, &input);
  // Runs before the run loop starts and before the bus is served, so no observer has been added
  // yet.
  frame_sink.SetDisplays(std::move(list));

  dbus::Bus::Options options;
  options.bus_type = dbus::Bus::SYSTEM;
  auto bus = base::MakeRefCounted<dbus::Bus>(options);
  BootstrapService bootstrap(&log, &root, command_line.HasSwitch("no-fd"));
  ControlService control(&log, &root, &frame_sink, &input);
  // Both objects are exported before either name is requested, so the methods exist once a name is
  // owned. Any failure exits with 1.
  if (!bus->Connect() || !bootstrap.Export(bus.get()) ||
      !control.Export(bus.get()) ||
      !bus->RequestOwnershipAndBlock(ControlService::kServiceName,
                                     dbus::Bus::REQUIRE_PRIMARY) ||
      !bus->RequestOwnershipAndBlock("org.chromium.MojoConnectionService",
                                     dbus::Bus::REQUIRE_PRIMARY)) {
    LOG(ERROR) << "FakeBrowser: cannot serve on the system bus";
    return 1;
  }
  LOG(INFO) << "FakeBrowser: ready";
  // The byte goes out only after both names are owned, so a test waiting on this descriptor can
  // call at once. The result of write is ignored, and the descriptor is closed either way.
  if (ready_fd >= 0) {
    (void)!write(ready_fd, "r", 1);
    close(ready_fd);
  }

  // The bus is shut down only after the loop returns.
  base::RunLoop().Run();
  bus->ShutdownAndBlock();
  return 0;
}
