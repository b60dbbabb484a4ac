// Copyright 2026 The ZiveraOS Authors
// A VNC client for tests and benchmarks: blocking TCP with OpenSSL for the
// VeNCrypt TLS sub-types, driven byte by byte through the RFB handshake.

#ifndef NET_TESTING_VNC_TEST_CLIENT_H_
#define NET_TESTING_VNC_TEST_CLIENT_H_

#include <openssl/ssl.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/files/scoped_file.h"
#include "net/tls.h"

namespace zivera::vnc::net {

class VncTestClient {
 public:
  // What the end of a connection looked like from the client.
  enum class Close {
    kCleanTls,   // close_notify, then the end of the stream
    kCleanTcp,   // the end of the stream (no TLS)
    kTruncated,  // TLS stream ended without close_notify
    kReset,      // the connection was reset
    kMoreData,   // unexpected bytes arrived instead
    kTimedOut,
  };

  struct TlsOptions {
    int min_version = TLS1_2_VERSION;
    int max_version = 0;  // no maximum
  };

  // `address` is an IPv4 or IPv6 literal.
  static std::unique_ptr<VncTestClient> Connect(const std::string& address,
                                                uint16_t port);
  ~VncTestClient();

  // Reads exactly `length` bytes (through TLS once it is up).
  std::optional<std::vector<uint8_t>> Read(size_t length);
  std::optional<uint8_t> ReadU8();
  std::optional<uint32_t> ReadU32();
  bool Write(std::string_view bytes);
  bool Write(const std::vector<uint8_t>& bytes);
  bool WriteU8(uint8_t value);
  bool WriteU32(uint32_t value);

  // The client side of the TLS handshake; false when it fails.
  bool StartTls(const TlsOptions& options);
  bool StartTls() { return StartTls(TlsOptions()); }
  bool tls() const { return ssl_ != nullptr; }

  // Reads until the connection ends and says how it ended.
  Close WaitForClose();

  // Reads raw bytes, whatever they are, until the stream ends; false when it
  // is reset or times out instead.
  bool ReadsToEnd();

  // Sends close_notify (TLS) and shuts the sending side.
  void CloseWrite();

  // The TLS records that would carry `bytes`, made but not sent, so that a
  // test can put them on the wire in pieces of its choosing.
  std::optional<std::string> SealWithoutSending(std::string_view bytes);

  // Handshake pieces, each checking what the server sends.
  bool ExchangeVersions();
  // Reads the security type list and picks `choice`.
  bool ReadSecurityTypes(std::vector<uint8_t>* types);
  // VeNCrypt 0.2 up to the offered sub-type, which is returned.
  std::optional<uint32_t> NegotiateVencrypt();
  bool SendPlainCredentials(std::string_view user, std::string_view password);

  int fd() const { return fd_.get(); }

 private:
  explicit VncTestClient(base::ScopedFD fd);

  base::ScopedFD fd_;
  ScopedSslCtx ctx_;
  ScopedSsl ssl_;
};

std::string_view CloseName(VncTestClient::Close close);

}  // namespace zivera::vnc::net

#endif  // NET_TESTING_VNC_TEST_CLIENT_H_
