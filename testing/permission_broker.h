#ifndef TESTING_PERMISSION_BROKER_H_
#define TESTING_PERMISSION_BROKER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "testing/child_process.h"

typedef struct sd_bus sd_bus;

namespace zivera::test {

// The stand-in firewall broker (tools/fake_permission_broker) on the bus
// that DBUS_SYSTEM_BUS_ADDRESS names when Start() runs, with blocking
// helpers for its control interface. Destruction kills it by its PID.
class ScopedPermissionBroker {
 public:
  using OpenPort = std::pair<uint16_t, std::string>;

  // Where the build put tools/fake_permission_broker.
  static const char* ProgramPath();

  ScopedPermissionBroker();
  ScopedPermissionBroker(const ScopedPermissionBroker&) = delete;
  ScopedPermissionBroker& operator=(const ScopedPermissionBroker&) = delete;
  ~ScopedPermissionBroker();

  // Starts the broker and waits until it owns its name. On failure returns
  // false and fills |error| (when given).
  bool Start(std::string* error = nullptr);
  void Stop();
  bool IsRunning() const { return process_ && process_->running(); }

  // The broker's records ("open 5900 lan0", "released 5900 lan0", ...);
  // empty when it cannot be asked.
  std::vector<std::string> Events();
  std::vector<OpenPort> OpenPorts();
  bool SetAnswer(bool answer);
  // "answer", "error" or "silent".
  bool SetMode(const std::string& mode);

  // Polls the records until |event| is among them |times| times, for at
  // most |timeout_ms|.
  bool WaitForEvent(const std::string& event,
                    int times = 1,
                    int timeout_ms = 10000);

 private:
  std::unique_ptr<ChildProcess> process_;
  sd_bus* bus_ = nullptr;
};

}  // namespace zivera::test

#endif  // TESTING_PERMISSION_BROKER_H_
