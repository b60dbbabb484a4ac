/*
 * Makes a P-256 key and a self-signed certificate with OpenSSL, then writes both as PEM files
 * under the state directory's file names. MakeCertificate fills in the fields, adds the subject
 * alternative names and signs with the key; WritePem opens one file and runs one PEM writer on it.
 * SharedTestCertificate does this once per process into a ScopedTempDir. Each OpenSSL object is
 * owned by a unique_ptr with its matching free function.
 */
#include "testing/test_certificate.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "net/tls.h"
#include "testing/network_namespace.h"
#include "testing/scoped_temp_dir.h"

namespace zivera::test {
namespace {

struct PkeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct X509Deleter {
  void operator()(X509* cert) const { X509_free(cert); }
};
struct ExtensionDeleter {
  void operator()(X509_EXTENSION* extension) const {
    X509_EXTENSION_free(extension);
  }
};
struct FileCloser {
  void operator()(FILE* file) const { fclose(file); }
};

std::unique_ptr<X509, X509Deleter> MakeCertificate(EVP_PKEY* key) {
  std::unique_ptr<X509, X509Deleter> cert(X509_new());
  // Version value 2 means X.509 v3, which extensions need. The validity runs from an hour back to
  // two days ahead so that small clock differences do not matter.
  if (!cert || X509_set_version(cert.get(), 2) != 1 ||
      ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1) != 1 ||
      !X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600) ||
      !X509_gmtime_adj(X509_getm_notAfter(cert.get()), 2 * 24 * 3600) ||
      X509_set_pubkey(cert.get(), key) != 1) {
    return nullptr;
  }
  X509_NAME* name = X509_get_subject_name(cert.get());
  if (X509_NAME_add_entry_by_txt(
          name, "CN", MBSTRING_ASC,
          reinterpret_cast<const unsigned char*>("localhost"), -1, -1,
          0) != 1 ||
      X509_set_issuer_name(cert.get(), name) != 1) {
    return nullptr;
  }
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  // The certificate serves as both issuer and subject for the extension context.
  X509V3_set_ctx(&context, cert.get(), cert.get(), nullptr, nullptr, 0);
  const std::string alt_names =
      std::string("IP:::1,IP:127.0.0.1,DNS:localhost,IP:") + kLanAddress;
  std::unique_ptr<X509_EXTENSION, ExtensionDeleter> names(
      X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name,
                          alt_names.c_str()));
  if (!names || X509_add_ext(cert.get(), names.get(), -1) != 1 ||
      X509_sign(cert.get(), key, EVP_sha256()) == 0) {
    return nullptr;
  }
  return cert;
}

bool WritePem(const std::filesystem::path& path,
              const std::function<int(FILE*)>& write) {
  std::unique_ptr<FILE, FileCloser> file(fopen(path.c_str(), "w"));
  // True only when the PEM writer returns 1; the file is closed when the unique_ptr goes out of
  // scope.
  return file && write(file.get()) == 1;
}

}  // namespace

bool WriteTestCertificate(const std::filesystem::path& dir) {
  std::unique_ptr<EVP_PKEY, PkeyDeleter> key(EVP_EC_gen("P-256"));
  if (!key) {
    return false;
  }
  auto cert = MakeCertificate(key.get());
  // The certificate is written before the key; any failure stops the chain and returns false.
  return cert &&
         WritePem(
             dir / vnc::net::kCertificateFileName,
             [&](FILE* file) { return PEM_write_X509(file, cert.get()); }) &&
         WritePem(dir / vnc::net::kPrivateKeyFileName, [&](FILE* file) {
           return PEM_write_PrivateKey(file, key.get(), nullptr, nullptr, 0,
                                       nullptr, nullptr);
         });
}

const TestCertificate& SharedTestCertificate() {
  // dir is constructed before pair and so destroyed after it. C++ initialises these function-local
  // statics once, even with concurrent callers. A failure is cached as empty paths and is never
  // retried.
  static const ScopedTempDir dir;
  static const TestCertificate pair = [] {
    if (!dir.IsValid() || !WriteTestCertificate(dir.path())) {
      return TestCertificate{};
    }
    return TestCertificate{dir.path() / vnc::net::kCertificateFileName,
                           dir.path() / vnc::net::kPrivateKeyFileName};
  }();
  return pair;
}

}  // namespace zivera::test
