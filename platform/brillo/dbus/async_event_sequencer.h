#ifndef BRILLO_DBUS_ASYNC_EVENT_SEQUENCER_H_
#define BRILLO_DBUS_ASYNC_EVENT_SEQUENCER_H_

#include <memory>
#include <string>

#include "base/functional/callback.h"

namespace brillo::dbus_utils {

// Collects the outcomes of several asynchronous steps (such as exporting
// objects) and runs one completion action once every handler it gave out
// has been called. Handlers keep the shared state alive, so the sequencer
// itself may go away first.
class AsyncEventSequencer {
 public:
  using Handler = base::OnceCallback<void(bool success)>;
  using ExportHandler =
      base::OnceCallback<void(const std::string& interface_name,
                              const std::string& method_name,
                              bool success)>;
  using CompletionAction = base::OnceCallback<void(bool all_succeeded)>;
  using CompletionTask = base::OnceCallback<void()>;

  AsyncEventSequencer();
  AsyncEventSequencer(const AsyncEventSequencer&) = delete;
  AsyncEventSequencer& operator=(const AsyncEventSequencer&) = delete;
  ~AsyncEventSequencer();

  // A handler for one step. With |failure_is_fatal|, a failure ends the
  // process with |descriptive_message|.
  Handler GetHandler(const std::string& descriptive_message,
                     bool failure_is_fatal);
  ExportHandler GetExportHandler(const std::string& interface_name,
                                 const std::string& method_name,
                                 const std::string& descriptive_message,
                                 bool failure_is_fatal);

  // Runs |action| once all handlers have been called (at once if they all
  // have been already). Call it once, after the last GetHandler().
  void OnAllTasksCompletedCall(CompletionAction action);

  // A completion action that ignores the outcome and runs |task|.
  static CompletionAction WrapCompletionTask(CompletionTask task);
  // A completion action that does nothing.
  static CompletionAction GetDefaultCompletionAction();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace brillo::dbus_utils

#endif  // BRILLO_DBUS_ASYNC_EVENT_SEQUENCER_H_
