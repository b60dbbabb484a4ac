#ifndef TESTING_TEST_CERTIFICATE_H_
#define TESTING_TEST_CERTIFICATE_H_

#include <filesystem>

namespace zivera::test {

// A self-signed P-256 certificate for "::1", "127.0.0.1", "localhost" and
// the test namespace's LAN address (libvncclient checks the name it
// connected to), made in-process in a few milliseconds.
struct TestCertificate {
  std::filesystem::path cert;
  std::filesystem::path key;
};

// Writes a fresh pair into `dir` under the state directory's names
// (cert.pem, key.pem). False on failure.
bool WriteTestCertificate(const std::filesystem::path& dir);

// One pair for the whole process, in a directory removed at exit; empty
// paths on failure.
const TestCertificate& SharedTestCertificate();

}  // namespace zivera::test

#endif  // TESTING_TEST_CERTIFICATE_H_
