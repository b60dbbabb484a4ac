// Copyright 2026 The ZiveraOS Authors

#include "net/test_certificate.h"

#include <unistd.h>

#include <cstdio>
#include <string>
#include <system_error>

#include "net/tls.h"

namespace zivera::vnc::net {
namespace {

std::filesystem::path CacheDirectory() {
  std::error_code error;
  const std::filesystem::path binary =
      std::filesystem::read_symlink("/proc/self/exe", error);
  const std::filesystem::path base =
      error ? std::filesystem::temp_directory_path() : binary.parent_path();
  return base / (binary.filename().string() + ".certs");
}

TestCertificate Generate() {
  const std::filesystem::path cache = CacheDirectory();
  TestCertificate pair{cache / kCertificateFileName,
                       cache / kPrivateKeyFileName};
  std::error_code error;
  if (std::filesystem::exists(pair.cert, error) &&
      std::filesystem::exists(pair.key, error)) {
    return pair;
  }
  // Tests run side by side: build the pair in a private directory and move
  // it into place in one step; whoever comes second uses the first pair.
  const std::filesystem::path scratch =
      cache.parent_path() /
      (cache.filename().string() + ".tmp" + std::to_string(getpid()));
  std::filesystem::remove_all(scratch, error);
  if (!EnsureSelfSignedCertificate(scratch / kCertificateFileName,
                                   scratch / kPrivateKeyFileName)) {
    return {};
  }
  if (std::rename(scratch.c_str(), cache.c_str()) != 0) {
    std::filesystem::remove_all(scratch, error);
  }
  if (!std::filesystem::exists(pair.cert, error) ||
      !std::filesystem::exists(pair.key, error)) {
    return {};
  }
  return pair;
}

}  // namespace

const TestCertificate& SharedTestCertificate() {
  static const TestCertificate pair = Generate();
  return pair;
}

}  // namespace zivera::vnc::net
