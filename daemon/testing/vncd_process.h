// Copyright 2026 The ZiveraOS Authors
// zivera-vncd (its fake-display build) as a child process on the private
// bus that DBUS_SYSTEM_BUS_ADDRESS names, with calls to its manager object
// and a record of its StatusChanged signals. Use on the thread that runs the
// task loop; destruction kills the daemon by its PID.

#ifndef DAEMON_TESTING_VNCD_PROCESS_H_
#define DAEMON_TESTING_VNCD_PROCESS_H_

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/memory/scoped_refptr.h"
#include "base/time/time.h"
#include "dbus/message.h"
#include "testing/child_process.h"

namespace dbus {
class Bus;
class Error;
class ObjectProxy;
}  // namespace dbus

namespace zivera::vnc::daemon {

class VncdProcess {
 public:
  struct Status {
    std::string state;
    std::string detail;
    std::string fingerprint;
    std::string address;
  };

  explicit VncdProcess(std::filesystem::path state_dir);
  VncdProcess(const VncdProcess&) = delete;
  VncdProcess& operator=(const VncdProcess&) = delete;
  ~VncdProcess();

  // Runs the daemon with --state-dir, --log-to-stderr and `args`, and waits
  // until it owns org.zivera.VncManager.
  bool Start(const std::vector<std::string>& args, std::string* error);
  // SIGTERM and reap; the wait status.
  int Terminate();
  test::ChildProcess& process() { return process_; }

  using ArgWriter = std::function<void(dbus::MessageWriter*)>;
  // A method of org.zivera.VncManager; null with `error` filled on failure.
  // Calls wait up to 25 s, as the settings UI does; a key generation under
  // a loaded machine may take longer, so those calls wait longer.
  std::unique_ptr<dbus::Response> Call(const std::string& method,
                                       const ArgWriter& args,
                                       dbus::Error* error,
                                       int timeout_ms = 25000);
  Status GetStatus();
  // What org.freedesktop.DBus.Introspectable.Introspect answers.
  std::string IntrospectXml();
  // The method's single string result; empty on failure.
  std::string CallForString(const std::string& method,
                            int timeout_ms = 25000);
  // The error name a call ends with; empty when it succeeds.
  std::string ErrorOf(const std::string& method, const ArgWriter& args);

  // StatusChanged signals so far: (state, detail).
  const std::vector<std::pair<std::string, std::string>>& signals() const {
    return signals_;
  }
  // Runs the loop until StatusChanged with `state` came `count` times.
  bool WaitForSignal(const std::string& state, int count = 1);
  // Runs the loop until GetStatus() reports `state`. (A state reached before
  // the daemon owned its name was signalled to nobody.)
  bool WaitForState(const std::string& state);
  // Waits on the log for a line containing `text`.
  bool WaitForLog(const std::string& text,
                  base::TimeDelta bound = base::Seconds(30));

  bool NameHasOwner();

 private:
  const std::filesystem::path state_dir_;
  test::ChildProcess process_;
  scoped_refptr<dbus::Bus> bus_;
  dbus::ObjectProxy* proxy_ = nullptr;
  std::vector<std::pair<std::string, std::string>> signals_;
};

}  // namespace zivera::vnc::daemon

#endif  // DAEMON_TESTING_VNCD_PROCESS_H_
