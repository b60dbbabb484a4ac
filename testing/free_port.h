#ifndef TESTING_FREE_PORT_H_
#define TESTING_FREE_PORT_H_

#include <cstdint>

namespace zivera::test {

// A TCP port the kernel just handed out on the IPv6 wildcard address, so a
// server under test can listen on every family without colliding with
// another test. 0 when none could be had.
uint16_t FreeTcpPort();

}  // namespace zivera::test

#endif  // TESTING_FREE_PORT_H_
