#ifndef MOJO_CORE_DEFERRED_SIGNALS_H_
#define MOJO_CORE_DEFERRED_SIGNALS_H_

#include <array>
#include <cstddef>
#include <memory>
#include <vector>

namespace mojo::core {

// Work a watcher does when its pipe's signals change.
class DeferredSignal {
 public:
  virtual void Run() = 0;

 protected:
  ~DeferredSignal() = default;
};

// While a channel delivers what it read, watchers on the same thread are
// not sent through the task queue: their signals are collected here and run
// as soon as the channel has released the core lock. This saves a loop
// iteration per message, and an allocation.
class DeferredSignalScope {
 public:
  DeferredSignalScope();
  DeferredSignalScope(const DeferredSignalScope&) = delete;
  DeferredSignalScope& operator=(const DeferredSignalScope&) = delete;
  // Runs what was collected (the core lock must not be held).
  ~DeferredSignalScope();

  // Collects |signal| if a scope is open on this thread; false otherwise.
  static bool Defer(std::shared_ptr<DeferredSignal> signal);

 private:
  // A read rarely signals more than a few pipes: those need no allocation.
  static constexpr size_t kInlineSignals = 4;
  std::array<std::shared_ptr<DeferredSignal>, kInlineSignals> inline_signals_;
  size_t inline_count_ = 0;
  std::vector<std::shared_ptr<DeferredSignal>> more_signals_;
  DeferredSignalScope* previous_;
};

}  // namespace mojo::core

#endif  // MOJO_CORE_DEFERRED_SIGNALS_H_
