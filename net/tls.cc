// Copyright 2026 The ZiveraOS Authors

#include "net/tls.h"

#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <array>
#include <cstdint>

#include "base/files/file_util.h"
#include "base/files/scoped_file.h"
#include "base/logging.h"
#include "base/posix/eintr_wrapper.h"
#include "net/files_together.h"

namespace zivera::vnc::net {
namespace {

constexpr unsigned int kRsaKeyBits = 4096;
constexpr long kValiditySeconds = 315360000;  // 3650 days
constexpr size_t kSerialBytes = 8;
constexpr char kFallbackHostName[] = "zivera";

template <typename T, void (*Free)(T*)>
struct OpenSslDeleter {
  void operator()(T* object) const { Free(object); }
};
template <typename T, void (*Free)(T*)>
using OpenSslPtr = std::unique_ptr<T, OpenSslDeleter<T, Free>>;

using ScopedPkey = OpenSslPtr<EVP_PKEY, EVP_PKEY_free>;
using ScopedX509 = OpenSslPtr<X509, X509_free>;
using ScopedAsn1Integer = OpenSslPtr<ASN1_INTEGER, ASN1_INTEGER_free>;
using ScopedBignum = OpenSslPtr<BIGNUM, BN_free>;
using ScopedExtension = OpenSslPtr<X509_EXTENSION, X509_EXTENSION_free>;

struct BioDeleter {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
using ScopedBio = std::unique_ptr<BIO, BioDeleter>;

std::string BioContents(BIO* bio) {
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio, &data);
  return length > 0 ? std::string(data, static_cast<size_t>(length))
                    : std::string();
}

bool ReadSerial(std::array<uint8_t, kSerialBytes>* serial) {
  base::ScopedFD fd(HANDLE_EINTR(open("/dev/urandom", O_RDONLY | O_CLOEXEC)));
  if (!fd.is_valid()) {
    return false;
  }
  size_t got = 0;
  while (got < serial->size()) {
    const ssize_t n = HANDLE_EINTR(
        read(fd.get(), serial->data() + got, serial->size() - got));
    if (n <= 0) {
      return false;
    }
    got += static_cast<size_t>(n);
  }
  return true;
}

// Builds and signs the certificate; null on failure (logged).
ScopedX509 MakeCertificate(EVP_PKEY* key, const std::string& host_name) {
  ScopedX509 cert(X509_new());
  if (!cert || X509_set_version(cert.get(), 2) != 1) {
    LogOpenSslErrors("X509_new");
    return nullptr;
  }

  std::array<uint8_t, kSerialBytes> serial_bytes;
  if (!ReadSerial(&serial_bytes)) {
    LOG(ERROR) << "Failed to read /dev/urandom for cert serial";
    return nullptr;
  }
  // Positive, so it fits in 63 bits.
  serial_bytes[0] &= 0x7f;
  ScopedBignum serial_number(
      BN_bin2bn(serial_bytes.data(), serial_bytes.size(), nullptr));
  ScopedAsn1Integer serial(
      serial_number ? BN_to_ASN1_INTEGER(serial_number.get(), nullptr)
                    : nullptr);
  if (!serial || X509_set_serialNumber(cert.get(), serial.get()) != 1) {
    LogOpenSslErrors("X509_set_serialNumber");
    return nullptr;
  }

  X509_NAME* name = X509_get_subject_name(cert.get());
  if (!X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0) ||
      !X509_gmtime_adj(X509_getm_notAfter(cert.get()), kValiditySeconds) ||
      X509_set_pubkey(cert.get(), key) != 1 ||
      X509_NAME_add_entry_by_txt(
          name, "CN", MBSTRING_ASC,
          reinterpret_cast<const unsigned char*>(host_name.c_str()), -1, -1,
          0) != 1 ||
      X509_set_issuer_name(cert.get(), name) != 1) {
    LogOpenSslErrors("X509 fields");
    return nullptr;
  }

  const std::string san = "DNS:" + host_name;
  ScopedExtension extension(
      X509V3_EXT_conf_nid(nullptr, nullptr, NID_subject_alt_name, san.c_str()));
  if (!extension) {
    LogOpenSslErrors("X509V3_EXT_conf_nid SAN");
    return nullptr;
  }
  if (X509_add_ext(cert.get(), extension.get(), -1) != 1) {
    return nullptr;
  }

  if (X509_sign(cert.get(), key, EVP_sha256()) <= 0) {
    LogOpenSslErrors("X509_sign");
    return nullptr;
  }
  return cert;
}

}  // namespace

std::string LocalHostName() {
  char buffer[256] = {};
  if (gethostname(buffer, sizeof(buffer) - 1) != 0) {
    return kFallbackHostName;
  }
  return buffer;
}

bool WriteFileWithMode(const std::filesystem::path& path,
                       mode_t mode,
                       std::string_view bytes) {
  if (!base::WriteFileAtomically(path, bytes, mode)) {
    PLOG(ERROR) << "write " << path.string();
    return false;
  }
  return true;
}

bool EnsureSelfSignedCertificate(const std::filesystem::path& cert_path,
                                 const std::filesystem::path& key_path) {
  std::error_code error;
  if (std::filesystem::exists(cert_path, error) &&
      std::filesystem::exists(key_path, error)) {
    return true;
  }

  ScopedPkey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA",
                                   static_cast<size_t>(kRsaKeyBits)));
  if (!key) {
    LogOpenSslErrors("EVP_RSA_gen");
    return false;
  }
  const std::string host_name = LocalHostName();
  ScopedX509 cert = MakeCertificate(key.get(), host_name);
  if (!cert) {
    return false;
  }

  ScopedBio cert_bio(BIO_new(BIO_s_mem()));
  ScopedBio key_bio(BIO_new(BIO_s_mem()));
  if (!cert_bio || !key_bio) {
    return false;
  }
  if (PEM_write_bio_X509(cert_bio.get(), cert.get()) != 1) {
    LogOpenSslErrors("PEM_write_bio_X509");
    return false;
  }
  if (PEM_write_bio_PrivateKey(key_bio.get(), key.get(), nullptr, nullptr, 0,
                               nullptr, nullptr) != 1) {
    LogOpenSslErrors("PEM_write_bio_PrivateKey");
    return false;
  }

  if (cert_path.has_parent_path()) {
    base::CreateDirectory(cert_path.parent_path());
  }
  // The key goes into place first: a certificate is never seen beside a key
  // older than itself.
  const std::string cert_pem = BioContents(cert_bio.get());
  const std::string key_pem = BioContents(key_bio.get());
  const FileContents pair[] = {{key_path, 0600, key_pem},
                               {cert_path, 0644, cert_pem}};
  if (!WriteFilesTogether(pair)) {
    return false;
  }
  LOG(INFO) << "Generated self-signed cert for " << host_name << " at "
            << cert_path.string();
  return true;
}

ScopedSslCtx MakeServerSSLContext(const std::filesystem::path& cert_path,
                                  const std::filesystem::path& key_path) {
  ScopedSslCtx ctx(SSL_CTX_new(TLS_server_method()));
  if (!ctx) {
    LogOpenSslErrors("SSL_CTX_new");
    return nullptr;
  }
  const char* failed = nullptr;
  if (SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION) != 1) {
    failed = "SSL_CTX_set_min_proto_version";
  } else {
    SSL_CTX_set_session_cache_mode(ctx.get(), SSL_SESS_CACHE_OFF);
    SSL_CTX_set_options(
        ctx.get(), SSL_OP_NO_COMPRESSION | SSL_OP_CIPHER_SERVER_PREFERENCE);
    if (SSL_CTX_use_certificate_file(ctx.get(), cert_path.c_str(),
                                     SSL_FILETYPE_PEM) != 1) {
      failed = "SSL_CTX_use_certificate_file";
    } else if (SSL_CTX_use_PrivateKey_file(ctx.get(), key_path.c_str(),
                                           SSL_FILETYPE_PEM) != 1) {
      failed = "SSL_CTX_use_PrivateKey_file";
    } else if (SSL_CTX_check_private_key(ctx.get()) != 1) {
      failed = "SSL_CTX_check_private_key";
    }
  }
  if (failed) {
    LogOpenSslErrors(failed);
    return nullptr;
  }
  return ctx;
}

std::string CertificateFingerprint(const std::filesystem::path& cert_path) {
  ScopedBio bio(BIO_new_file(cert_path.c_str(), "r"));
  if (!bio) {
    ERR_clear_error();
    return std::string();
  }
  ScopedX509 cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
  if (!cert) {
    LogOpenSslErrors("PEM_read_bio_X509");
    return std::string();
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_length = 0;
  if (X509_digest(cert.get(), EVP_sha256(), digest, &digest_length) != 1) {
    LogOpenSslErrors("X509_digest");
    return std::string();
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(digest_length * 3);
  for (unsigned int i = 0; i < digest_length; ++i) {
    if (i > 0) {
      text.push_back(':');
    }
    text.push_back(kHex[digest[i] >> 4]);
    text.push_back(kHex[digest[i] & 0x0f]);
  }
  return text;
}

void LogOpenSslErrors(std::string_view label) {
  while (const unsigned long error = ERR_get_error()) {
    char text[256] = {};
    ERR_error_string_n(error, text, sizeof(text));
    LOG(ERROR) << label << ": " << text;
  }
}

}  // namespace zivera::vnc::net
