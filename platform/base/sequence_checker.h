#ifndef BASE_SEQUENCE_CHECKER_H_
#define BASE_SEQUENCE_CHECKER_H_

#include <atomic>
#include <thread>

#include "base/logging.h"

namespace base {

// Checks that an object is used on one sequence. Every task runner here is
// single-threaded, so a sequence is a thread. Binds to the constructing
// thread, or, after DetachFromSequence(), to the next thread that checks.
class SequenceChecker {
 public:
  SequenceChecker() : owner_(std::this_thread::get_id()) {}
  SequenceChecker(const SequenceChecker&) = delete;
  SequenceChecker& operator=(const SequenceChecker&) = delete;

  bool CalledOnValidSequence() const {
    std::thread::id current = std::this_thread::get_id();
    std::thread::id expected;  // Unbound.
    if (owner_.compare_exchange_strong(expected, current))
      return true;
    return expected == current;
  }

  void DetachFromSequence() { owner_.store(std::thread::id()); }

 private:
  mutable std::atomic<std::thread::id> owner_;
};

}  // namespace base

#define SEQUENCE_CHECKER(name) ::base::SequenceChecker name
#define DCHECK_CALLED_ON_VALID_SEQUENCE(name) \
  DCHECK((name).CalledOnValidSequence())
#define DETACH_FROM_SEQUENCE(name) (name).DetachFromSequence()

#endif  // BASE_SEQUENCE_CHECKER_H_
