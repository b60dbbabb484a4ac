// A stand-in browser for development and tests. It owns
// org.chromium.MojoConnectionService on the system bus, bootstraps the
// zivera.vnc.mojom link for whoever asks, serves a moving test picture, and
// records the input, text and clipboard it is sent (see ControlService).
//
//   fake_browser [--displays=N] [--width=W] [--height=H] [--fps=F]
//                [--no-fd] [--ready-fd=FD]
//
// --no-fd answers the bootstrap without a descriptor; --ready-fd gets one
// byte once the names are owned, then is closed.

#include <unistd.h>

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
#include "tools/fake_browser/zivera_vnc_service.h"

namespace {

int IntSwitch(const base::CommandLine& command_line,
              const char* name,
              int fallback) {
  if (!command_line.HasSwitch(name))
    return fallback;
  try {
    return std::stoi(command_line.GetSwitchValueASCII(name));
  } catch (...) {
    return fallback;
  }
}

}  // namespace

int main(int argc, char** argv) {
  base::CommandLine::Init(argc, argv);
  logging::InitLogging("fake_browser");
  const base::CommandLine& command_line =
      *base::CommandLine::ForCurrentProcess();
  int displays = IntSwitch(command_line, "displays", 1);
  int width = IntSwitch(command_line, "width", 640);
  int height = IntSwitch(command_line, "height", 480);
  int fps = IntSwitch(command_line, "fps", 30);
  int ready_fd = IntSwitch(command_line, "ready-fd", -1);
  if (displays < 0 || width <= 0 || height <= 0 || fps <= 0 || fps > 1000) {
    LOG(ERROR) << "FakeBrowser: bad arguments";
    return 64;
  }

  mojo::core::Init();
  base::SingleThreadTaskExecutor executor;
  mojo::core::ScopedIPCSupport ipc(
      executor.task_runner(),
      mojo::core::ScopedIPCSupport::ShutdownPolicy::CLEAN);

  using namespace zivera::fake_browser;
  EventLog log;
  FrameSinkCaptureService frame_sink(&log, base::Milliseconds(1000 / fps));
  InputInjectionService input(&log);
  ZiveraVncService root(&log, &frame_sink, &input);
  std::vector<zivera::vnc::mojom::DisplayInfoPtr> list;
  for (int i = 0; i < displays; ++i) {
    list.push_back(zivera::vnc::mojom::DisplayInfo::New(
        i + 1,
        i == 0 ? "Internal display" : "External display " + std::to_string(i),
        width, height, i == 0));
  }
  frame_sink.SetDisplays(std::move(list));

  dbus::Bus::Options options;
  options.bus_type = dbus::Bus::SYSTEM;
  auto bus = base::MakeRefCounted<dbus::Bus>(options);
  BootstrapService bootstrap(&log, &root, command_line.HasSwitch("no-fd"));
  ControlService control(&log, &root, &frame_sink, &input);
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
  if (ready_fd >= 0) {
    (void)!write(ready_fd, "r", 1);
    close(ready_fd);
  }

  base::RunLoop().Run();
  bus->ShutdownAndBlock();
  return 0;
}
