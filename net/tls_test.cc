// Copyright 2026 The ZiveraOS Authors

#include "net/tls.h"

#include <openssl/bn.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "base/logging.h"
#include "testing/scoped_temp_dir.h"
#include "testing/test_certificate.h"

namespace zivera::vnc::net {
namespace {

using test::SharedTestCertificate;
using test::TestCertificate;

mode_t Mode(const std::filesystem::path& path) {
  struct stat info = {};
  stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct X509Deleter {
  void operator()(X509* cert) const { X509_free(cert); }
};

std::unique_ptr<X509, X509Deleter> LoadCertificate(
    const std::filesystem::path& path) {
  BIO* bio = BIO_new_file(path.c_str(), "r");
  if (!bio) {
    return nullptr;
  }
  X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  return std::unique_ptr<X509, X509Deleter>(cert);
}

std::string NameEntry(X509_NAME* name, int nid) {
  char text[256] = {};
  X509_NAME_get_text_by_NID(name, nid, text, sizeof(text));
  return text;
}

TEST(TlsTest, GeneratedCertificateHasTheAgreedShape) {
  test::ScopedTempDir dir;
  const TestCertificate pair{dir.path() / kCertificateFileName,
                             dir.path() / kPrivateKeyFileName};
  ASSERT_TRUE(EnsureSelfSignedCertificate(pair.cert, pair.key));
  EXPECT_EQ(Mode(pair.cert), 0644u);
  EXPECT_EQ(Mode(pair.key), 0600u);
  EXPECT_EQ(ReadAll(pair.key).rfind("-----BEGIN PRIVATE KEY-----", 0), 0u);

  auto cert = LoadCertificate(pair.cert);
  ASSERT_TRUE(cert);
  EXPECT_EQ(X509_get_version(cert.get()), 2);

  // Positive, 8 bytes at most.
  BIGNUM* serial =
      ASN1_INTEGER_to_BN(X509_get0_serialNumber(cert.get()), nullptr);
  ASSERT_TRUE(serial);
  EXPECT_FALSE(BN_is_negative(serial));
  EXPECT_LE(BN_num_bits(serial), 63);
  BN_free(serial);

  const std::string host = LocalHostName();
  EXPECT_EQ(NameEntry(X509_get_subject_name(cert.get()), NID_commonName), host);
  EXPECT_EQ(X509_NAME_cmp(X509_get_subject_name(cert.get()),
                          X509_get_issuer_name(cert.get())),
            0);
  EXPECT_EQ(X509_get_ext_count(cert.get()), 1);
  auto* names = static_cast<GENERAL_NAMES*>(
      X509_get_ext_d2i(cert.get(), NID_subject_alt_name, nullptr, nullptr));
  ASSERT_TRUE(names);
  ASSERT_EQ(sk_GENERAL_NAME_num(names), 1);
  const GENERAL_NAME* san = sk_GENERAL_NAME_value(names, 0);
  ASSERT_EQ(san->type, GEN_DNS);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(
                            ASN1_STRING_get0_data(san->d.dNSName)),
                        ASN1_STRING_length(san->d.dNSName)),
            host);
  GENERAL_NAMES_free(names);

  int days = 0;
  int seconds = 0;
  ASSERT_EQ(ASN1_TIME_diff(&days, &seconds, X509_get0_notBefore(cert.get()),
                           X509_get0_notAfter(cert.get())),
            1);
  EXPECT_EQ(days, 3650);
  EXPECT_EQ(seconds, 0);

  EVP_PKEY* key = X509_get0_pubkey(cert.get());
  EXPECT_EQ(EVP_PKEY_get_base_id(key), EVP_PKEY_RSA);
  EXPECT_EQ(EVP_PKEY_get_bits(key), 4096);
  EXPECT_EQ(X509_get_signature_nid(cert.get()), NID_sha256WithRSAEncryption);
}

TEST(TlsTest, FingerprintIsUpperCaseHexPairs) {
  const TestCertificate& pair = SharedTestCertificate();
  const std::string fingerprint = CertificateFingerprint(pair.cert);
  EXPECT_EQ(fingerprint.size(), 95u);
  EXPECT_TRUE(std::regex_match(fingerprint,
                               std::regex("([0-9A-F]{2}:){31}[0-9A-F]{2}")))
      << fingerprint;
}

TEST(TlsTest, FingerprintOfMissingCertificateIsEmptyAndQuiet) {
  test::ScopedTempDir dir;
  logging::ScopedLogCapture capture;
  EXPECT_EQ(CertificateFingerprint(dir.path() / "cert.pem"), "");
  EXPECT_TRUE(capture.Lines().empty());
}

TEST(TlsTest, ExistingFilesAreKeptEvenIfTheyAreNoPair) {
  test::ScopedTempDir dir;
  const auto cert = dir.path() / kCertificateFileName;
  const auto key = dir.path() / kPrivateKeyFileName;
  std::ofstream(cert) << "not a certificate";
  std::ofstream(key) << "not a key";
  EXPECT_TRUE(EnsureSelfSignedCertificate(cert, key));
  EXPECT_EQ(ReadAll(cert), "not a certificate");
  EXPECT_EQ(ReadAll(key), "not a key");

  // The context is where an unusable pair shows up.
  logging::ScopedLogCapture capture;
  EXPECT_FALSE(MakeServerSSLContext(cert, key));
  EXPECT_TRUE(capture.ContainsSubstring("SSL_CTX_use_certificate_file: "));
}

TEST(TlsTest, CertificateAndForeignKeyMakeNoContext) {
  const TestCertificate& pair = SharedTestCertificate();
  test::ScopedTempDir dir;
  const auto key_path = dir.path() / kPrivateKeyFileName;
  EVP_PKEY* other = EVP_RSA_gen(1024);
  ASSERT_TRUE(other);
  BIO* bio = BIO_new_file(key_path.c_str(), "w");
  ASSERT_TRUE(bio);
  PEM_write_bio_PrivateKey(bio, other, nullptr, nullptr, 0, nullptr, nullptr);
  BIO_free(bio);
  EVP_PKEY_free(other);

  logging::ScopedLogCapture capture;
  EXPECT_FALSE(MakeServerSSLContext(pair.cert, key_path));
  EXPECT_FALSE(capture.Lines().empty());
}

TEST(TlsTest, ServerContextRequiresTls12) {
  const TestCertificate& pair = SharedTestCertificate();
  ScopedSslCtx ctx = MakeServerSSLContext(pair.cert, pair.key);
  ASSERT_TRUE(ctx);
  EXPECT_EQ(SSL_CTX_get_min_proto_version(ctx.get()), TLS1_2_VERSION);
  EXPECT_EQ(SSL_CTX_get_max_proto_version(ctx.get()), 0);
  EXPECT_EQ(SSL_CTX_get_session_cache_mode(ctx.get()), SSL_SESS_CACHE_OFF);
  const uint64_t options = SSL_CTX_get_options(ctx.get());
  EXPECT_TRUE(options & SSL_OP_NO_COMPRESSION);
  EXPECT_TRUE(options & SSL_OP_CIPHER_SERVER_PREFERENCE);
}

TEST(TlsTest, MissingHalfRegeneratesBothWithTheRightModes) {
  const TestCertificate& pair = SharedTestCertificate();
  test::ScopedTempDir dir;
  const auto cert = dir.path() / "sub" / kCertificateFileName;
  const auto key = dir.path() / "sub" / kPrivateKeyFileName;
  std::filesystem::create_directories(cert.parent_path());
  // Only the key is left, and it is world-readable.
  std::filesystem::copy_file(pair.key, key);
  ASSERT_EQ(chmod(key.c_str(), 0644), 0);
  const std::string old_key = ReadAll(key);

  logging::ScopedLogCapture capture;
  ASSERT_TRUE(EnsureSelfSignedCertificate(cert, key));
  EXPECT_TRUE(capture.Contains("Generated self-signed cert for " +
                               LocalHostName() + " at " + cert.string()));
  EXPECT_NE(ReadAll(key), old_key);
  EXPECT_EQ(Mode(cert), 0644u);
  EXPECT_EQ(Mode(key), 0600u);
  EXPECT_NE(CertificateFingerprint(cert), CertificateFingerprint(pair.cert));
  EXPECT_TRUE(MakeServerSSLContext(cert, key));
}

}  // namespace
}  // namespace zivera::vnc::net
