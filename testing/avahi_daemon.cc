/*
 * Starts a real avahi-daemon for tests and waits until it reports itself running over D-Bus. Start
 * refuses outside the test network namespace or while one is already running. It writes a config
 * for lan0 and IPv4 only into a temporary directory, then launches the daemon through unshare,
 * prefixed by nsenter when another process's network namespace is asked for, with the bus address
 * in its environment. It then polls org.freedesktop.Avahi.Server.GetState until the daemon reports
 * running, ends or runs out of time; Stop and the destructor end it by destroying its
 * ChildProcess.
 */
#include "testing/avahi_daemon.h"

#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <vector>

#include <systemd/sd-bus.h>

#include "base/time/time.h"
#include "testing/network_namespace.h"

namespace zivera::test {
namespace {

constexpr char kAvahiDaemon[] = "/usr/sbin/avahi-daemon";
// Safety net only: avahi runs within about a second.
constexpr int kStartTimeoutMs = 30000;
constexpr int kPollIntervalMs = 20;
constexpr int32_t kServerRunning = 2;  // AVAHI_SERVER_RUNNING

// A private tmpfs over /run/avahi-daemon keeps its pid file and socket
// apart from any other avahi-daemon.
constexpr char kStartScript[] =
    "mkdir -p /run/avahi-daemon && "
    "mount -t tmpfs -o mode=0755,size=1m tmpfs /run/avahi-daemon && "
    "exec \"$0\" --no-drop-root --no-chroot --no-rlimits -f \"$1\"";

// host-name is written only when one is given; otherwise the key is left out.
std::string Config(const std::string& host_name) {
  std::string config =
      "[server]\n"
      "use-ipv4=yes\n"
      "use-ipv6=no\n"
      "allow-interfaces=lan0\n"
      "enable-dbus=yes\n";
  if (!host_name.empty())
    config += "host-name=" + host_name + "\n";
  config +=
      "[wide-area]\n"
      "enable-wide-area=no\n"
      "[publish]\n"
      "publish-hinfo=no\n"
      "publish-workstation=no\n";
  return config;
}

sd_bus* OpenBus(const std::string& address) {
  sd_bus* bus = nullptr;
  if (sd_bus_new(&bus) < 0)
    return nullptr;
  // A client connection on the given address; on any failure the half-built bus is released and
  // null returned.
  if (sd_bus_set_address(bus, address.c_str()) < 0 ||
      sd_bus_set_bus_client(bus, 1) < 0 || sd_bus_start(bus) < 0) {
    sd_bus_unref(bus);
    return nullptr;
  }
  return bus;
}

// org.freedesktop.Avahi.Server.GetState, or -1 when it cannot be asked.
int32_t ServerState(sd_bus* bus) {
  sd_bus_message* reply = nullptr;
  int32_t state = -1;
  if (sd_bus_call_method(bus, "org.freedesktop.Avahi", "/",
                         "org.freedesktop.Avahi.Server", "GetState", nullptr,
                         &reply, "") >= 0) {
    if (sd_bus_message_read(reply, "i", &state) < 0)
      state = -1;
  }
  sd_bus_message_unref(reply);
  return state;
}

// Lets each failure path fill the optional |error| and return false in one statement.
bool Fail(std::string* error, const std::string& text) {
  if (error)
    *error = text;
  return false;
}

}  // namespace

ScopedAvahiDaemon::ScopedAvahiDaemon() = default;

ScopedAvahiDaemon::~ScopedAvahiDaemon() {
  Stop();
}

bool ScopedAvahiDaemon::Start(const Options& options, std::string* error) {
  if (!InNetworkNamespaceChild()) {
    return Fail(error,
                "avahi-daemon runs only inside the test network namespace, "
                "never on this machine's own network");
  }
  if (IsRunning())
    return Fail(error, "avahi-daemon is running already");
  std::string address = options.bus_address;
  // An explicit bus_address wins over the environment.
  if (address.empty() && getenv("DBUS_SYSTEM_BUS_ADDRESS"))
    address = getenv("DBUS_SYSTEM_BUS_ADDRESS");
  if (address.empty())
    return Fail(error, "no bus for avahi-daemon");
  if (!dir_.IsValid())
    return Fail(error, "cannot create a temporary directory");
  const std::string config_path = dir_.path() / "avahi-daemon.conf";
  {
    std::ofstream config(config_path);
    config << Config(options.host_name);
    if (!config.good())
      return Fail(error, "cannot write " + config_path);
  }

  std::vector<std::string> argv;
  // A positive pid adds nsenter -n, so the daemon joins that process's network namespace; unshare
  // still gives it a fresh mount namespace.
  if (options.network_namespace_of > 0) {
    argv = {"/usr/bin/nsenter", "-t",
            std::to_string(options.network_namespace_of), "-n", "--"};
  }
  // sh -c takes the daemon's path as $0 and the config path, pushed next, as $1, which the
  // script's exec uses.
  for (const char* arg : {"/usr/bin/unshare", "-m", "--propagation", "private",
                          "--", "/bin/sh", "-c", kStartScript, kAvahiDaemon}) {
    argv.push_back(arg);
  }
  argv.push_back(config_path);
  process_ = std::make_unique<ChildProcess>();
  if (!process_->Start(argv, {"DBUS_SYSTEM_BUS_ADDRESS=" + address}, error)) {
    process_.reset();
    return false;
  }

  // If the bus cannot be opened the loop never runs, and Start fails with the daemon's output.
  sd_bus* bus = OpenBus(address);
  const base::TimeTicks deadline =
      base::TimeTicks::Now() + base::Milliseconds(kStartTimeoutMs);
  bool running = false;
  // WaitForExit doubles as the 20 ms pause between GetState polls.
  while (bus && process_->running() && base::TimeTicks::Now() < deadline) {
    if (ServerState(bus) == kServerRunning) {
      running = true;
      break;
    }
    // Ended by itself (it says why in its output)?
    process_->WaitForExit(base::Milliseconds(kPollIntervalMs));
  }
  sd_bus_flush_close_unref(bus);
  if (!running) {
    // Taken before Stop, which destroys the process and its transcript.
    const std::string output = process_->Transcript();
    Stop();
    return Fail(error, "avahi-daemon did not start running: " + output);
  }
  return true;
}

void ScopedAvahiDaemon::Stop() {
  process_.reset();
}

}  // namespace zivera::test
