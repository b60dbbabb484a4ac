// Copyright 2026 The ZiveraOS Authors
// The daemon's self-signed TLS certificate, the server context built from it
// and the fingerprint clients pin. Runs on the main sequence (or in the
// command-line tool); sessions share the finished context read-only.

#ifndef NET_TLS_H_
#define NET_TLS_H_

#include <openssl/ssl.h>
#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace zivera::vnc::net {

inline constexpr char kCertificateFileName[] = "cert.pem";
inline constexpr char kPrivateKeyFileName[] = "key.pem";

struct SslCtxDeleter {
  void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};
using ScopedSslCtx = std::unique_ptr<SSL_CTX, SslCtxDeleter>;

struct SslDeleter {
  void operator()(SSL* ssl) const { SSL_free(ssl); }
};
using ScopedSsl = std::unique_ptr<SSL, SslDeleter>;

// The host name for the certificate's subject, "zivera" when it is unknown.
std::string LocalHostName();

// Makes sure both files exist, generating a new RSA 4096 key and a ten-year
// self-signed certificate when either is missing. Existing files are not
// examined. True when both exist afterwards.
bool EnsureSelfSignedCertificate(const std::filesystem::path& cert_path,
                                 const std::filesystem::path& key_path);

// A TLS server context (TLS 1.2 at least) with the certificate and key; null
// on any failure, which is logged.
ScopedSslCtx MakeServerSSLContext(const std::filesystem::path& cert_path,
                                  const std::filesystem::path& key_path);

// SHA-256 of the DER certificate as 32 upper-case hex pairs joined by ':';
// empty on any failure.
std::string CertificateFingerprint(const std::filesystem::path& cert_path);

// Logs and drains this thread's OpenSSL error queue, each entry as
// "<label>: <error text>".
void LogOpenSslErrors(std::string_view label);

// Replaces the file atomically; it has `mode` from the moment it appears.
bool WriteFileWithMode(const std::filesystem::path& path,
                       mode_t mode,
                       std::string_view bytes);

}  // namespace zivera::vnc::net

#endif  // NET_TLS_H_
