// Copyright 2026 The ZiveraOS Authors
// One RSA 4096 certificate for all tests of a test binary: generating one
// takes seconds, and every test runs in a process of its own, so the pair is
// cached in a directory beside the binary.

#ifndef NET_TEST_CERTIFICATE_H_
#define NET_TEST_CERTIFICATE_H_

#include <filesystem>

namespace zivera::vnc::net {

struct TestCertificate {
  std::filesystem::path cert;
  std::filesystem::path key;
};

// Paths of the cached pair, generated on first use; empty paths on failure.
const TestCertificate& SharedTestCertificate();

}  // namespace zivera::vnc::net

#endif  // NET_TEST_CERTIFICATE_H_
