#ifndef BASE_POSIX_EINTR_WRAPPER_H_
#define BASE_POSIX_EINTR_WRAPPER_H_

#include <errno.h>

namespace base::internal {

// Repeats |fn| while it fails with EINTR.
template <typename Fn>
auto HandleEintr(Fn fn) {
  auto result = fn();
  while (result == -1 && errno == EINTR)
    result = fn();
  return result;
}

// Runs |fn| once; an EINTR failure counts as success (close() must never be
// retried on Linux: the descriptor is already gone).
template <typename Fn>
auto IgnoreEintr(Fn fn) {
  auto result = fn();
  if (result == -1 && errno == EINTR)
    return decltype(result){0};
  return result;
}

}  // namespace base::internal

#define HANDLE_EINTR(x) ::base::internal::HandleEintr([&]() { return (x); })
#define IGNORE_EINTR(x) ::base::internal::IgnoreEintr([&]() { return (x); })

#endif  // BASE_POSIX_EINTR_WRAPPER_H_
