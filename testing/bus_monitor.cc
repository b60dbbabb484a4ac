/*
 * Turns an sd-bus connection into a D-Bus monitor so a test can wait for a given method call.
 * Start builds the connection in steps, each only if the previous one succeeded, then calls
 * BecomeMonitor with the match rules. From then on the connection receives copies of matching
 * traffic. WaitForMethodCall drains messages with sd_bus_process, dropping any that are not the
 * wanted call, and sleeps in sd_bus_wait until the deadline.
 */
#include "testing/bus_monitor.h"

#include <string.h>

#include <systemd/sd-bus.h>

#include "base/time/time.h"

namespace zivera::test {
BusMonitor::BusMonitor() = default;

BusMonitor::~BusMonitor() {
  sd_bus_close_unref(bus_);
}

bool BusMonitor::Start(const std::string& address,
                       const std::vector<std::string>& rules,
                       std::string* error) {
  // sd_bus_message_append_strv needs the string array to end in null.
  std::vector<char*> rule_list;
  for (const std::string& rule : rules)
    rule_list.push_back(const_cast<char*>(rule.c_str()));
  rule_list.push_back(nullptr);

  sd_bus_message* call = nullptr;
  sd_bus_error bus_error = SD_BUS_ERROR_NULL;
  int r = sd_bus_new(&bus_);
  if (r >= 0)
    r = sd_bus_set_address(bus_, address.c_str());
  if (r >= 0)
    r = sd_bus_set_monitor(bus_, 1);
  if (r >= 0)
    r = sd_bus_set_bus_client(bus_, 1);
  if (r >= 0)
    r = sd_bus_start(bus_);
  if (r >= 0) {
    r = sd_bus_message_new_method_call(
        bus_, &call, "org.freedesktop.DBus", "/org/freedesktop/DBus",
        "org.freedesktop.DBus.Monitoring", "BecomeMonitor");
  }
  if (r >= 0)
    r = sd_bus_message_append_strv(call, rule_list.data());
  if (r >= 0)
    r = sd_bus_message_append(call, "u", 0u);
  if (r >= 0)
    r = sd_bus_call(bus_, call, 0, &bus_error, nullptr);
  sd_bus_message_unref(call);
  // The bus's own error text is preferred; otherwise r, a negative errno, is turned into text.
  if (r < 0 && error) {
    *error = std::string("cannot monitor the bus: ") +
             (bus_error.message ? bus_error.message : strerror(-r));
  }
  sd_bus_error_free(&bus_error);
  if (r < 0)
    bus_ = sd_bus_close_unref(bus_);
  return r >= 0;
}

bool BusMonitor::WaitForMethodCall(const std::string& interface,
                                   const std::string& member,
                                   std::string* path,
                                   int timeout_ms) {
  if (!bus_)
    return false;
  const base::TimeTicks deadline =
      base::TimeTicks::Now() + base::Milliseconds(timeout_ms);
  while (true) {
    sd_bus_message* message = nullptr;
    int r = sd_bus_process(bus_, &message);
    if (r < 0)
      return false;
    if (message) {
      bool found = sd_bus_message_is_method_call(message, interface.c_str(),
                                                 member.c_str()) > 0;
      if (found)
        *path = sd_bus_message_get_path(message);
      sd_bus_message_unref(message);
      if (found)
        return true;
      continue;
    }
    // r > 0 means work was done without a message for us, so the bus is processed again before
    // waiting.
    if (r > 0)
      continue;
    const base::TimeDelta left = deadline - base::TimeTicks::Now();
    if (!left.is_positive())
      return false;
    // Sleeps until the bus has input or the time left passes, then loops to process it.
    if (sd_bus_wait(bus_, left.InMicroseconds()) < 0)
      return false;
  }
}

}  // namespace zivera::test
