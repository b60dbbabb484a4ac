#ifndef BRILLO_DAEMONS_DAEMON_H_
#define BRILLO_DAEMONS_DAEMON_H_

#include <signal.h>
#include <sys/signalfd.h>
#include <systemd/sd-event.h>

#include <map>

#include "base/functional/callback.h"
#include "base/run_loop.h"
#include "base/task/single_thread_task_executor.h"

namespace brillo {

// A process's main loop: OnInit(), then the task loop until Quit() or a
// termination signal, then OnShutdown(). SIGTERM and SIGINT end the loop;
// SIGHUP calls OnRestart(). Construct it on the main thread before starting
// other threads, so that they inherit the blocked signals.
class Daemon {
 public:
  // Returns true to stop handling the signal after this one.
  using SignalHandler =
      base::RepeatingCallback<bool(const struct signalfd_siginfo& info)>;

  Daemon();
  Daemon(const Daemon&) = delete;
  Daemon& operator=(const Daemon&) = delete;
  virtual ~Daemon();

  // Returns the process exit code: OnInit()'s failure, or the code set by
  // QuitWithExitCode() and OnShutdown().
  virtual int Run();

  void Quit();
  void QuitWithExitCode(int exit_code);

  // Handles |signal| on the task loop instead of its default action.
  void RegisterHandler(int signal, const SignalHandler& callback);
  void UnregisterHandler(int signal);

 protected:
  // Sets up the default signal handlers. Overrides call this first and
  // return its result if it is not EX_OK.
  virtual int OnInit();
  // Runs as the first task on the loop; a non-EX_OK result quits with it.
  virtual int OnEventLoopStarted();
  // After the loop ends; may change the exit code.
  virtual void OnShutdown(int* exit_code);
  // On SIGHUP; returning false quits with EX_SOFTWARE.
  virtual bool OnRestart();

 private:
  struct Handler {
    Daemon* daemon = nullptr;
    sd_event_source* source = nullptr;
    SignalHandler callback;
    bool was_blocked = false;
  };

  static int OnSignal(sd_event_source* source,
                      const struct signalfd_siginfo* info,
                      void* userdata);
  bool Shutdown(const struct signalfd_siginfo& info);
  bool Restart(const struct signalfd_siginfo& info);

  base::SingleThreadTaskExecutor executor_;
  base::RunLoop run_loop_;
  int exit_code_ = 0;
  bool quitting_ = false;
  std::map<int, Handler> handlers_;
};

}  // namespace brillo

#endif  // BRILLO_DAEMONS_DAEMON_H_
