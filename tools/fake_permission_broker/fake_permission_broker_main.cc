// A stand-in for the system's firewall broker, for development and tests.
// It owns org.chromium.PermissionBroker on the system bus, grants (or, when
// told to, refuses) TCP port requests, and records when each lifeline hangs
// up; see PermissionBrokerService for the control interface.

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string>

#include "base/command_line.h"
#include "base/logging.h"
#include "base/run_loop.h"
#include "base/task/single_thread_task_executor.h"
#include "dbus/bus.h"
#include "tools/fake_permission_broker/permission_broker_service.h"

namespace {

// Printed to stdout for --help and to stderr for bad usage.
constexpr char kUsage[] =
    "Usage: fake_permission_broker [--ready-fd=FD]\n"
    "\n"
    "Serves org.chromium.PermissionBroker on the system bus (the bus named by\n"
    "DBUS_SYSTEM_BUS_ADDRESS, when set). Ports are never really opened; each\n"
    "request and each lifeline hang-up is recorded and can be read back with\n"
    "org.zivera.FakePermissionBroker.GetEvents and OpenPorts. SetAnswer(b)\n"
    "and SetMode(s: \"answer\", \"error\", \"silent\") steer the replies.\n"
    "\n"
    "  --ready-fd=FD   write one byte to descriptor FD, then close it, once\n"
    "                  the bus name is owned\n"
    "  --help          this text\n";

}  // namespace

int main(int argc, char** argv) {
  base::CommandLine command_line(argc, argv);
  if (command_line.HasSwitch("help")) {
    std::cout << kUsage;
    return EXIT_SUCCESS;
  }
  int ready_fd = -1;
  if (command_line.HasSwitch("ready-fd")) {
    const std::string value = command_line.GetSwitchValueASCII("ready-fd");
    char* end = nullptr;
    // The value must be a whole decimal number with nothing after it, in the range 0 to 65535, and
    // fcntl F_GETFD must find it open. For example, "3x", or a descriptor 9 that is not open, is
    // refused.
    long fd = std::strtol(value.c_str(), &end, 10);
    if (value.empty() || *end != '\0' || fd < 0 || fd > 65535 ||
        fcntl(static_cast<int>(fd), F_GETFD) < 0) {
      std::cerr << "fake_permission_broker: --ready-fd needs an open "
                   "descriptor number\n\n"
                << kUsage;
      // Usage errors exit with 64, apart from the EXIT_FAILURE of a bus failure.
      return 64;
    }
    ready_fd = static_cast<int>(fd);
  }
  // Only --ready-fd is accepted, so the switch count must be 1 when it was given and 0 otherwise.
  // For example, --ready-fd=3 --verbose counts two switches and is refused.
  if (!command_line.GetArgs().empty() ||
      command_line.GetSwitches().size() != (ready_fd >= 0 ? 1u : 0u)) {
    std::cerr << kUsage;
    return 64;
  }
  logging::InitLogging("fake_permission_broker");

  base::SingleThreadTaskExecutor executor;
  dbus::Bus::Options options;
  options.bus_type = dbus::Bus::SYSTEM;
  auto bus = base::MakeRefCounted<dbus::Bus>(options);
  using zivera::fake_permission_broker::PermissionBrokerService;
  PermissionBrokerService service;
  // The methods are exported before the name is taken, so a client that sees the name owned finds
  // them already in place.
  if (!bus->Connect() || !service.Export(bus.get()) ||
      !bus->RequestOwnershipAndBlock(PermissionBrokerService::kServiceName,
                                     dbus::Bus::REQUIRE_PRIMARY)) {
    LOG(ERROR) << "FakePermissionBroker: cannot serve on the system bus";
    return EXIT_FAILURE;
  }
  LOG(INFO) << "FakePermissionBroker: ready";
  // The byte is written only once the name is owned, so a parent waiting on the descriptor can
  // call the broker at once. A failed write is ignored.
  if (ready_fd >= 0) {
    (void)!write(ready_fd, "r", 1);
    close(ready_fd);
  }

  // Runs the D-Bus handlers and lifeline watches on this thread.
  base::RunLoop().Run();
  bus->ShutdownAndBlock();
  return EXIT_SUCCESS;
}
