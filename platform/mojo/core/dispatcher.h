#ifndef MOJO_CORE_DISPATCHER_H_
#define MOJO_CORE_DISPATCHER_H_

#include <memory>

#include "mojo/public/c/system/types.h"

namespace mojo::core {

// The object behind a MojoHandle. All state is guarded by the core lock;
// methods ending in Locked expect it held.
class Dispatcher : public std::enable_shared_from_this<Dispatcher> {
 public:
  enum class Type { kMessagePipe, kPlatformHandle, kSharedBuffer };

  Dispatcher() = default;
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;
  virtual ~Dispatcher() = default;

  virtual Type type() const = 0;
  // Releases what the handle holds; the dispatcher is dead afterwards.
  virtual void CloseLocked() {}
  virtual MojoHandleSignals SatisfiedSignalsLocked() const { return 0; }
  virtual MojoHandleSignals SatisfiableSignalsLocked() const { return 0; }
};

}  // namespace mojo::core

#endif  // MOJO_CORE_DISPATCHER_H_
