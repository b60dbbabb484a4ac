/*
 * Runs a daemon's lifecycle on a single-thread executor: OnInit(), then OnEventLoopStarted() as
 * the first task, the run loop until Quit(), then OnShutdown() and a final drain of pending tasks.
 * Signals arrive as sd-event sources on the executor's event loop; each registered signal is
 * blocked with pthread_sigmask, kept in handlers_ with its earlier blocked state, and restored
 * when unregistered. A callback returning true is unregistered after it runs. The default OnInit()
 * routes SIGTERM and SIGINT to Quit() and SIGHUP to OnRestart().
 */
#include "brillo/daemons/daemon.h"

#include <pthread.h>
#include <string.h>
#include <sysexits.h>

#include <utility>

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/task/single_thread_task_runner.h"

namespace brillo {

Daemon::Daemon() = default;

Daemon::~Daemon() {
  // UnregisterHandler() erases the entry, so looping on begin() removes each handler and restores
  // each mask while the executor is still alive.
  while (!handlers_.empty())
    UnregisterHandler(handlers_.begin()->first);
}

int Daemon::Run() {
  int exit_code = OnInit();
  // A failing OnInit() returns its code without running the loop or OnShutdown().
  if (exit_code != EX_OK)
    return exit_code;
  executor_.task_runner()->PostTask(FROM_HERE, base::OnceClosure([this] {
                                      // A daemon told to quit during OnInit()
                                      // never starts.
                                      if (quitting_)
                                        return;
                                      int code = OnEventLoopStarted();
                                      if (code != EX_OK)
                                        QuitWithExitCode(code);
                                    }));
  run_loop_.Run();
  // OnShutdown() may change the code that QuitWithExitCode() stored.
  OnShutdown(&exit_code_);
  // Tasks that shutdown posted (replies, releases) still run.
  base::RunLoop().RunUntilIdle();
  return exit_code_;
}

void Daemon::Quit() {
  // Lets the start task skip OnEventLoopStarted() if Quit() ran before the loop began.
  quitting_ = true;
  run_loop_.Quit();
}

void Daemon::QuitWithExitCode(int exit_code) {
  exit_code_ = exit_code;
  Quit();
}

int Daemon::OnInit() {
  RegisterHandler(
      SIGTERM, base::BindRepeating(&Daemon::Shutdown, base::Unretained(this)));
  RegisterHandler(
      SIGINT, base::BindRepeating(&Daemon::Shutdown, base::Unretained(this)));
  RegisterHandler(
      SIGHUP, base::BindRepeating(&Daemon::Restart, base::Unretained(this)));
  return EX_OK;
}

int Daemon::OnEventLoopStarted() {
  return EX_OK;
}

void Daemon::OnShutdown(int* /*exit_code*/) {}

bool Daemon::OnRestart() {
  // No configuration to reload by default.
  return true;
}

bool Daemon::Shutdown(const struct signalfd_siginfo& /*info*/) {
  Quit();
  // Returning true unregisters this signal after the first delivery, restoring its earlier mask.
  return true;
}

bool Daemon::Restart(const struct signalfd_siginfo& /*info*/) {
  if (!OnRestart())
    QuitWithExitCode(EX_SOFTWARE);
  // Returning false keeps SIGHUP registered for later reloads; a failed reload quits with
  // EX_SOFTWARE.
  return false;
}

void Daemon::RegisterHandler(int signal, const SignalHandler& callback) {
  // Replaces any earlier handler and source for this signal, so each signal has at most one entry.
  UnregisterHandler(signal);
  // sd-event reads signals through a signalfd, which needs them blocked.
  sigset_t mask;
  sigset_t old_mask;
  sigemptyset(&mask);
  sigaddset(&mask, signal);
  pthread_sigmask(SIG_BLOCK, &mask, &old_mask);

  Handler& handler = handlers_[signal];
  handler.daemon = this;
  handler.callback = callback;
  // Remembers whether the signal was blocked already, so UnregisterHandler() unblocks only signals
  // this class blocked.
  handler.was_blocked = sigismember(&old_mask, signal) == 1;
  int r = sd_event_add_signal(executor_.event(), &handler.source, signal,
                              &Daemon::OnSignal, &handler);
  if (r < 0) {
    LOG(ERROR) << "Cannot handle signal " << signal << ": " << strerror(-r);
    // Cleared before unregistering so no half-created source is disabled; the mask is still
    // restored.
    handler.source = nullptr;
    UnregisterHandler(signal);
  }
}

void Daemon::UnregisterHandler(int signal) {
  auto it = handlers_.find(signal);
  if (it == handlers_.end())
    return;
  sd_event_source_disable_unref(it->second.source);
  if (!it->second.was_blocked) {
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, signal);
    pthread_sigmask(SIG_UNBLOCK, &mask, nullptr);
  }
  handlers_.erase(it);
}

// static
int Daemon::OnSignal(sd_event_source* /*source*/,
                     const struct signalfd_siginfo* info,
                     void* userdata) {
  auto* handler = static_cast<Handler*>(userdata);
  // Read before the callback runs, because a callback that unregisters erases the Handler this
  // points into.
  Daemon* daemon = handler->daemon;
  int signal = static_cast<int>(info->ssi_signo);
  // A copy: the callback may unregister itself.
  SignalHandler callback = handler->callback;
  if (callback.Run(*info))
    daemon->UnregisterHandler(signal);
  return 0;
}

}  // namespace brillo
