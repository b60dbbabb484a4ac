#ifndef TESTING_ANDROID_CONTAINER_H_
#define TESTING_ANDROID_CONTAINER_H_

#include <memory>
#include <string>
#include <vector>

#include "base/time/time.h"
#include "testing/child_process.h"
#include "testing/scoped_env.h"
#include "testing/scoped_temp_dir.h"

namespace zivera::test {

// The Android side of the bridge for a test: a private mount namespace
// whose /run (so /var/run/chrome, where the browser's bridge socket lives)
// is a fresh tmpfs, holding the stand-in browser and arcbridge-hal; and a
// service directory of its own, named by HWSERVICE_DIR in this process and
// every process it starts, whose manifest lists the bridge's instance.
// Clients run outside the namespace: they only need the service directory.
class AndroidContainer {
 public:
  struct Programs {
    std::string hal;       // arcbridge-hal
    std::string host;      // fake_arc_host
    std::string manifest;  // the HAL's VINTF manifest fragment
  };

  explicit AndroidContainer(Programs programs);
  AndroidContainer(const AndroidContainer&) = delete;
  AndroidContainer& operator=(const AndroidContainer&) = delete;
  ~AndroidContainer();

  // Makes the service directory, whose manifest lists the instances the
  // HAL's manifest fragment declares. False, with |error|, if it declares
  // none.
  bool MakeServiceDirectory(std::string* error);
  // Makes the namespace. False, with |reason|, when this machine cannot
  // (tests then skip).
  bool EnterNamespace(std::string* reason);

  // Starts (or restarts) the stand-in browser on the bridge socket with
  // |switches| and waits until it listens.
  bool StartHost(const std::vector<std::string>& switches = {});
  // Starts (or restarts) arcbridge-hal; it finds the browser by itself.
  bool StartHal();
  // Waits until arcbridge-hal has registered IArcBridgeService/default
  // |count| times over its runs.
  bool WaitForService(int count = 1);

  ChildProcess& host() { return *host_; }
  ChildProcess& hal() { return *hal_; }
  // Output of every run of arcbridge-hal so far, for failure messages.
  std::string HalTranscript() const;

  const std::string& service_dir() const { return service_dir_; }
  // A process whose /proc/<pid>/root shows the container's files.
  pid_t holder_pid() const { return holder_.pid(); }
  // Environment entries that put a program in this container's service
  // directory.
  std::vector<std::string> Environment() const;

 private:
  bool Enter(std::unique_ptr<ChildProcess>* process,
             const std::vector<std::string>& argv);

  const Programs programs_;
  ScopedTempDir dir_;
  std::string service_dir_;
  std::unique_ptr<ScopedEnv> env_;
  ChildProcess holder_;  // Keeps the namespace alive.
  std::unique_ptr<ChildProcess> host_;
  std::unique_ptr<ChildProcess> hal_;
  std::string earlier_hal_output_;
  int earlier_registrations_ = 0;
};

}  // namespace zivera::test

#endif  // TESTING_ANDROID_CONTAINER_H_
