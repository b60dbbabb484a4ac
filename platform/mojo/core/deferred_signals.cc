/*
 * Keeps a per-thread chain of open scopes. Defer hands a signal to the innermost scope. That
 * scope's destructor runs the signals in the order they arrived: the first four come from a fixed
 * array, the rest from a vector.
 */
#include "mojo/core/deferred_signals.h"

#include <utility>

namespace mojo::core {

namespace {
// Each scope links to the one it shadows through previous_, so nested scopes unwind in order.
thread_local DeferredSignalScope* g_current_scope = nullptr;
}  // namespace

DeferredSignalScope::DeferredSignalScope() : previous_(g_current_scope) {
  g_current_scope = this;
}

DeferredSignalScope::~DeferredSignalScope() {
  // Signals raised by the work below take the ordinary route.
  g_current_scope = previous_;
  for (size_t i = 0; i < inline_count_; ++i) {
    // Moving the signal out drops the scope's reference before Run starts.
    std::shared_ptr<DeferredSignal> signal = std::move(inline_signals_[i]);
    signal->Run();
  }
  std::vector<std::shared_ptr<DeferredSignal>> more = std::move(more_signals_);
  for (auto& signal : more)
    signal->Run();
}

// static
bool DeferredSignalScope::Defer(std::shared_ptr<DeferredSignal> signal) {
  if (!g_current_scope)
    return false;
  DeferredSignalScope* scope = g_current_scope;
  if (scope->inline_count_ < kInlineSignals)
    scope->inline_signals_[scope->inline_count_++] = std::move(signal);
  else
    scope->more_signals_.push_back(std::move(signal));
  return true;
}

}  // namespace mojo::core
