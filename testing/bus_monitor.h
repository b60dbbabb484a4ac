#ifndef TESTING_BUS_MONITOR_H_
#define TESTING_BUS_MONITOR_H_

#include <string>
#include <vector>

typedef struct sd_bus sd_bus;

namespace zivera::test {

// Watches the traffic of a bus as a monitor connection
// (org.freedesktop.DBus.Monitoring.BecomeMonitor), for services whose
// objects cannot be asked what happened to them.
class BusMonitor {
 public:
  BusMonitor();
  BusMonitor(const BusMonitor&) = delete;
  BusMonitor& operator=(const BusMonitor&) = delete;
  ~BusMonitor();

  // Starts watching the messages that match any of |rules| (match rules
  // such as "type='method_call',interface='org.example.Thing'"). On failure
  // returns false and fills |error| (when given).
  bool Start(const std::string& address,
             const std::vector<std::string>& rules,
             std::string* error = nullptr);

  // Waits up to |timeout_ms| for the next call of |interface|.|member|,
  // passing over other messages, and gives its object path.
  bool WaitForMethodCall(const std::string& interface,
                         const std::string& member,
                         std::string* path,
                         int timeout_ms = 10000);

 private:
  sd_bus* bus_ = nullptr;
};

}  // namespace zivera::test

#endif  // TESTING_BUS_MONITOR_H_
