/*
 * Runs the fake broker as a child process and drives its control interface over the system bus
 * through sd-bus. Start passes the write end of a pipe as the ready descriptor, waits for a byte
 * on the read end, and only then opens the bus connection. Every query and setter returns empty or
 * false while bus_ is null, that is before Start succeeds or after Stop. WaitForEvent builds on
 * Events by polling it.
 */
#include "testing/permission_broker.h"

#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>

#include <systemd/sd-bus.h>

#include "base/time/time.h"

namespace zivera::test {
namespace {

constexpr char kService[] = "org.chromium.PermissionBroker";
constexpr char kPath[] = "/org/chromium/PermissionBroker";
constexpr char kControl[] = "org.zivera.FakePermissionBroker";
// Safety nets only: a healthy broker is ready and answers at once.
constexpr int kStartTimeoutMs = 30000;
// Ten seconds expressed in microseconds, the unit sd_bus_set_method_call_timeout takes.
constexpr uint64_t kCallTimeoutUsec = 10 * 1000 * 1000;
constexpr int kPollIntervalMs = 10;

}  // namespace

// static
const char* ScopedPermissionBroker::ProgramPath() {
  return FAKE_PERMISSION_BROKER_PATH;
}

ScopedPermissionBroker::ScopedPermissionBroker() = default;

ScopedPermissionBroker::~ScopedPermissionBroker() {
  Stop();
}

bool ScopedPermissionBroker::Start(std::string* error) {
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) {
    if (error)
      *error = std::string("pipe2: ") + strerror(errno);
    return false;
  }
  process_ = std::make_unique<ChildProcess>();
  bool started =
      process_->Start({ProgramPath(), "--ready-fd=" + std::to_string(ready[1])},
                      {}, error, {ready[1]});
  // The parent's copy of the write end is closed right away, so only the broker holds a writer for
  // the ready pipe.
  close(ready[1]);
  if (!started) {
    close(ready[0]);
    process_.reset();
    return false;
  }
  if (!WaitForReadyByte(ready[0], base::Milliseconds(kStartTimeoutMs))) {
    if (error) {
      *error = "fake_permission_broker did not become ready: " +
               process_->Transcript();
    }
    Stop();
    return false;
  }
  // sd_bus_open_system connects to the address in DBUS_SYSTEM_BUS_ADDRESS when it is set.
  int r = sd_bus_open_system(&bus_);
  if (r >= 0)
    r = sd_bus_set_method_call_timeout(bus_, kCallTimeoutUsec);
  if (r < 0) {
    Stop();
    if (error)
      *error = std::string("cannot reach the system bus: ") + strerror(-r);
    return false;
  }
  return true;
}

void ScopedPermissionBroker::Stop() {
  // sd_bus_flush_close_unref accepts null and returns null, so Stop can run more than once,
  // including from the destructor after a failed Start.
  bus_ = sd_bus_flush_close_unref(bus_);
  process_.reset();
}

std::vector<std::string> ScopedPermissionBroker::Events() {
  std::vector<std::string> events;
  sd_bus_message* reply = nullptr;
  if (!bus_ || sd_bus_call_method(bus_, kService, kPath, kControl, "GetEvents",
                                  nullptr, &reply, "") < 0) {
    return events;
  }
  char** list = nullptr;
  // The string array and each string in it are allocated for the caller, which frees every entry
  // and then the list.
  if (sd_bus_message_read_strv(reply, &list) >= 0 && list) {
    for (char** entry = list; *entry; ++entry) {
      events.push_back(*entry);
      free(*entry);
    }
    free(list);
  }
  sd_bus_message_unref(reply);
  return events;
}

std::vector<ScopedPermissionBroker::OpenPort>
ScopedPermissionBroker::OpenPorts() {
  std::vector<OpenPort> ports;
  sd_bus_message* reply = nullptr;
  if (!bus_ || sd_bus_call_method(bus_, kService, kPath, kControl, "OpenPorts",
                                  nullptr, &reply, "") < 0) {
    return ports;
  }
  // The reply is an array of (uint16 port, string interface) pairs. Reading returns 0 at the end
  // of the array, which ends the loop. Each interface string points into the reply, so it is
  // copied into the pair before the reply is released.
  if (sd_bus_message_enter_container(reply, 'a', "(qs)") >= 0) {
    uint16_t port = 0;
    const char* interface = nullptr;
    while (sd_bus_message_read(reply, "(qs)", &port, &interface) > 0)
      ports.emplace_back(port, interface);
  }
  sd_bus_message_unref(reply);
  return ports;
}

bool ScopedPermissionBroker::SetAnswer(bool answer) {
  // sd-bus reads a D-Bus boolean ('b') as an int.
  return bus_ && sd_bus_call_method(bus_, kService, kPath, kControl,
                                    "SetAnswer", nullptr, nullptr, "b",
                                    static_cast<int>(answer)) >= 0;
}

bool ScopedPermissionBroker::SetMode(const std::string& mode) {
  return bus_ && sd_bus_call_method(bus_, kService, kPath, kControl, "SetMode",
                                    nullptr, nullptr, "s", mode.c_str()) >= 0;
}

bool ScopedPermissionBroker::WaitForEvent(const std::string& event,
                                          int times,
                                          int timeout_ms) {
  const base::TimeTicks deadline =
      base::TimeTicks::Now() + base::Milliseconds(timeout_ms);
  while (true) {
    std::vector<std::string> events = Events();
    // Counts equal records, so with `times` 2 two separate "open 5900 lan0" records are needed.
    if (std::count(events.begin(), events.end(), event) >= times)
      return true;
    // The deadline is checked only after a poll, so at least one query runs even when `timeout_ms`
    // is 0.
    if (base::TimeTicks::Now() >= deadline)
      return false;
    usleep(kPollIntervalMs * 1000);
  }
}

}  // namespace zivera::test
