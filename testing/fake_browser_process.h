#ifndef TESTING_FAKE_BROWSER_PROCESS_H_
#define TESTING_FAKE_BROWSER_PROCESS_H_

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/memory/scoped_refptr.h"

namespace dbus {
class Bus;
}

namespace zivera::test {

// The stand-in browser (tools/fake_browser) as a child process on the
// system bus that DBUS_SYSTEM_BUS_ADDRESS names (a ScopedDBusDaemon), with
// calls to its control interface org.zivera.FakeBrowser. Destruction, or
// Kill(), ends it by its PID. Use on the thread that runs the task loop.
class FakeBrowserProcess {
 public:
  // `path` is the fake_browser executable.
  explicit FakeBrowserProcess(std::string path);
  FakeBrowserProcess(const FakeBrowserProcess&) = delete;
  FakeBrowserProcess& operator=(const FakeBrowserProcess&) = delete;
  ~FakeBrowserProcess();

  // Starts it with `args` and waits until it owns its bus names. False
  // (with the reason in `error`, when given) if it did not get there.
  bool Start(const std::vector<std::string>& args = {},
             std::string* error = nullptr);
  // SIGKILL and reap, as a crash would end it. Fine when not running.
  void Kill();

  bool running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // Everything the browser recorded so far, in order (empty on failure).
  std::vector<std::string> Events();
  // How often `event` occurs in Events().
  int CountEvents(const std::string& event);
  // Runs the task loop until `event` has been recorded; false if it never
  // was within the safety bound.
  bool WaitForEvent(const std::string& event);
  // Events() from the first `event` on; empty when it never occurred.
  std::vector<std::string> EventsFrom(const std::string& event);

  // The control methods; each returns whether the browser answered.
  bool SetClipboard(const std::string& text);
  bool AddDisplay(int64_t id,
                  const std::string& name,
                  int32_t width,
                  int32_t height,
                  bool primary);
  bool RemoveDisplay(int64_t id);
  bool CloseConnections();
  bool SetCaptureResult(int32_t result);
  bool StopStream(int64_t id);
  bool HoldFrames(bool hold);

 private:
  dbus::Bus* bus();

  const std::string path_;
  pid_t pid_ = -1;
  scoped_refptr<dbus::Bus> bus_;
};

}  // namespace zivera::test

#endif  // TESTING_FAKE_BROWSER_PROCESS_H_
