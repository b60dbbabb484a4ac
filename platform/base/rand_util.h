#ifndef BASE_RAND_UTIL_H_
#define BASE_RAND_UTIL_H_

#include <stdint.h>

namespace base {

// A uniformly random 64-bit value from the kernel's generator.
uint64_t RandUint64();

}  // namespace base

#endif  // BASE_RAND_UTIL_H_
