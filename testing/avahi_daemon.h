#ifndef TESTING_AVAHI_DAEMON_H_
#define TESTING_AVAHI_DAEMON_H_

#include <sys/types.h>

#include <memory>
#include <string>

#include "testing/child_process.h"
#include "testing/scoped_temp_dir.h"

namespace zivera::test {

// The real avahi-daemon, serving org.freedesktop.Avahi on a private bus and
// mDNS on lan0 only. It runs only inside the test network namespace (see
// ZIVERA_RUN_IN_NETWORK_NAMESPACE), so nothing is ever announced on this
// machine's own network. Its pid file and socket live in a private mount
// namespace, so that several can run at once. Destruction kills it by PID.
class ScopedAvahiDaemon {
 public:
  struct Options {
    // The bus it serves; empty means DBUS_SYSTEM_BUS_ADDRESS at Start().
    std::string bus_address;
    // The host name it announces; empty means this host's name.
    std::string host_name;
    // Runs it in the network namespace of this process instead of ours.
    pid_t network_namespace_of = 0;
  };

  ScopedAvahiDaemon();
  ScopedAvahiDaemon(const ScopedAvahiDaemon&) = delete;
  ScopedAvahiDaemon& operator=(const ScopedAvahiDaemon&) = delete;
  ~ScopedAvahiDaemon();

  // Starts the daemon and waits until it reports itself running. On failure
  // returns false and fills |error| (when given).
  bool Start(std::string* error = nullptr) { return Start({}, error); }
  bool Start(const Options& options, std::string* error = nullptr);
  void Stop();

  bool IsRunning() const { return process_ && process_->running(); }
  pid_t pid() const { return process_ ? process_->pid() : -1; }

 private:
  ScopedTempDir dir_;
  std::unique_ptr<ChildProcess> process_;
};

}  // namespace zivera::test

#endif  // TESTING_AVAHI_DAEMON_H_
