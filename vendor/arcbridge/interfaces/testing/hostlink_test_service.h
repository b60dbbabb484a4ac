#ifndef VENDOR_ARCBRIDGE_INTERFACES_TESTING_HOSTLINK_TEST_SERVICE_H_
#define VENDOR_ARCBRIDGE_INTERFACES_TESTING_HOSTLINK_TEST_SERVICE_H_

#include <stdint.h>

namespace hostlink_test {

// getMojoBootstrapChannel(kDieMidCallVersion) kills the serving process
// before it answers.
inline constexpr uint32_t kDieMidCallVersion = 0xdead;

// What the test service's hostVersion() answers.
inline constexpr uint32_t kTestHostVersion = 71;

// The test service answers getMojoBootstrapChannel(version) with a memfd
// holding "bridge:<version>" and the names {version, calling PID}, and
// bootstrapVideoHost() with a memfd holding "video" and a token naming the
// calling PID, padded to kTokenLength characters.
inline constexpr size_t kTokenLength = 300;

}  // namespace hostlink_test

#endif  // VENDOR_ARCBRIDGE_INTERFACES_TESTING_HOSTLINK_TEST_SERVICE_H_
