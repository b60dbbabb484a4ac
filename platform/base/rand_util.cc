/*
 * Fills a 64-bit value from getrandom, looping until all eight bytes arrive, retrying on EINTR and
 * aborting on other failures.
 */
#include "base/rand_util.h"

#include <errno.h>
#include <sys/random.h>

#include "base/logging.h"

namespace base {

uint64_t RandUint64() {
  uint64_t value = 0;
  auto* bytes = reinterpret_cast<uint8_t*>(&value);
  size_t filled = 0;
  while (filled < sizeof(value)) {
    ssize_t got = getrandom(bytes + filled, sizeof(value) - filled, 0);
    if (got < 0 && errno == EINTR)
      continue;
    PCHECK(got > 0) << "getrandom";
    filled += static_cast<size_t>(got);
  }
  return value;
}

}  // namespace base
