#include "mojo/core/deferred_signals.h"

#include <utility>

namespace mojo::core {

namespace {
thread_local DeferredSignalScope* g_current_scope = nullptr;
}  // namespace

DeferredSignalScope::DeferredSignalScope() : previous_(g_current_scope) {
  g_current_scope = this;
}

DeferredSignalScope::~DeferredSignalScope() {
  // Signals raised by the callbacks below take the ordinary route.
  g_current_scope = previous_;
  std::vector<base::OnceClosure> closures = std::move(closures_);
  for (auto& closure : closures)
    std::move(closure).Run();
}

// static
bool DeferredSignalScope::Defer(base::OnceClosure& closure) {
  if (!g_current_scope)
    return false;
  g_current_scope->closures_.push_back(std::move(closure));
  return true;
}

}  // namespace mojo::core
