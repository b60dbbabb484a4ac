#ifndef MOJO_CORE_DEFERRED_SIGNALS_H_
#define MOJO_CORE_DEFERRED_SIGNALS_H_

#include <vector>

#include "base/functional/callback.h"

namespace mojo::core {

// While a channel delivers what it read, watchers on the same thread are
// not sent through the task queue: their callbacks are collected here and
// run as soon as the channel has released the core lock. This saves a loop
// iteration per message.
class DeferredSignalScope {
 public:
  DeferredSignalScope();
  DeferredSignalScope(const DeferredSignalScope&) = delete;
  DeferredSignalScope& operator=(const DeferredSignalScope&) = delete;
  // Runs what was collected (the core lock must not be held).
  ~DeferredSignalScope();

  // Collects |closure| if a scope is open on this thread; false otherwise.
  static bool Defer(base::OnceClosure& closure);

 private:
  std::vector<base::OnceClosure> closures_;
  DeferredSignalScope* previous_;
};

}  // namespace mojo::core

#endif  // MOJO_CORE_DEFERRED_SIGNALS_H_
