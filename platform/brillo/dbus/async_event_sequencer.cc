/*
 * Implements the sequencer around one shared State. Each GetHandler() or GetExportHandler() call
 * raises the outstanding count and returns a callback holding its own reference to State. Each
 * callback lowers the count again, and the completion action runs once it has been set and the
 * count is zero.
 */
#include "brillo/dbus/async_event_sequencer.h"

#include <utility>

#include "base/logging.h"

namespace brillo::dbus_utils {

struct AsyncEventSequencer::State {
  int outstanding = 0;
  bool all_succeeded = true;
  bool action_set = false;
  CompletionAction action;

  // After the action runs it is moved-from and null, so later calls return here and the action
  // fires at most once.
  void MaybeFinish() {
    if (!action_set || outstanding > 0 || action.is_null())
      return;
    std::move(action).Run(all_succeeded);
  }

  void HandleFinish(const std::string& message, bool fatal, bool success) {
    if (!success) {
      // A fatal failure aborts with the message; a non-fatal one is logged, makes the final result
      // false and still counts as finished.
      CHECK(!fatal) << message;
      LOG(ERROR) << message;
      all_succeeded = false;
    }
    --outstanding;
    MaybeFinish();
  }
};

AsyncEventSequencer::AsyncEventSequencer()
    : state_(std::make_shared<State>()) {}

AsyncEventSequencer::~AsyncEventSequencer() = default;

AsyncEventSequencer::Handler AsyncEventSequencer::GetHandler(
    const std::string& descriptive_message,
    bool failure_is_fatal) {
  ++state_->outstanding;
  return Handler(
      [state = state_, descriptive_message, failure_is_fatal](bool success) {
        state->HandleFinish(descriptive_message, failure_is_fatal, success);
      });
}

AsyncEventSequencer::ExportHandler AsyncEventSequencer::GetExportHandler(
    const std::string& /*interface_name*/,
    const std::string& /*method_name*/,
    const std::string& descriptive_message,
    bool failure_is_fatal) {
  ++state_->outstanding;
  return ExportHandler([state = state_, descriptive_message, failure_is_fatal](
                           const std::string& interface,
                           const std::string& method, bool success) {
    // For example, "Failed to export" with interface org.x.Y and method Ping logs "Failed to
    // export: org.x.Y.Ping".
    state->HandleFinish(descriptive_message + ": " + interface + "." + method,
                        failure_is_fatal, success);
  });
}

void AsyncEventSequencer::OnAllTasksCompletedCall(CompletionAction action) {
  CHECK(!state_->action_set) << "completion action set twice";
  state_->action_set = true;
  state_->action = std::move(action);
  // If no handlers are outstanding, whether none were issued or all have run, the action runs
  // right here.
  state_->MaybeFinish();
}

// static
AsyncEventSequencer::CompletionAction AsyncEventSequencer::WrapCompletionTask(
    CompletionTask task) {
  return CompletionAction(
      [task = std::move(task)](bool) mutable { std::move(task).Run(); });
}

// static
AsyncEventSequencer::CompletionAction
AsyncEventSequencer::GetDefaultCompletionAction() {
  return CompletionAction([](bool) {});
}

}  // namespace brillo::dbus_utils
