// Copyright 2026 The ZiveraOS Authors

#include "net/testing/vnc_test_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/posix/eintr_wrapper.h"

namespace zivera::vnc::net {
namespace {

// Only a safety net against a hung test; nothing waits for it on purpose.
constexpr int kSocketTimeoutSeconds = 60;

}  // namespace

// A readable name for a Close value, for test failure messages. "?" covers values outside the
// enum.
std::string_view CloseName(VncTestClient::Close close) {
  switch (close) {
    case VncTestClient::Close::kCleanTls:
      return "clean TLS close";
    case VncTestClient::Close::kCleanTcp:
      return "clean TCP close";
    case VncTestClient::Close::kTruncated:
      return "TLS truncated";
    case VncTestClient::Close::kReset:
      return "reset";
    case VncTestClient::Close::kMoreData:
      return "more data";
    case VncTestClient::Close::kTimedOut:
      return "timed out";
  }
  return "?";
}

VncTestClient::VncTestClient(base::ScopedFD fd) : fd_(std::move(fd)) {}

VncTestClient::~VncTestClient() = default;

std::unique_ptr<VncTestClient> VncTestClient::Connect(
    const std::string& address,
    uint16_t port) {
  sockaddr_storage storage = {};
  socklen_t length = 0;
  auto* sin = reinterpret_cast<sockaddr_in*>(&storage);
  auto* sin6 = reinterpret_cast<sockaddr_in6*>(&storage);
  // IPv4 text is tried first and IPv6 second; for example, "::1" fails the IPv4 parse and lands in
  // the sockaddr_in6 view of the same storage. Text that is neither gives null.
  if (inet_pton(AF_INET, address.c_str(), &sin->sin_addr) == 1) {
    sin->sin_family = AF_INET;
    sin->sin_port = htons(port);
    length = sizeof(*sin);
  } else if (inet_pton(AF_INET6, address.c_str(), &sin6->sin6_addr) == 1) {
    sin6->sin6_family = AF_INET6;
    sin6->sin6_port = htons(port);
    length = sizeof(*sin6);
  } else {
    return nullptr;
  }
  base::ScopedFD fd(socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.is_valid()) {
    return nullptr;
  }
  // With these time-outs, a blocking read or write that stalls fails with EAGAIN after 60 s.
  // WaitForClose reports that as kTimedOut.
  timeval timeout = {kSocketTimeoutSeconds, 0};
  setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
  setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
  const int one = 1;
  setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  if (HANDLE_EINTR(connect(fd.get(), reinterpret_cast<sockaddr*>(&storage),
                           length)) != 0) {
    return nullptr;
  }
  return std::unique_ptr<VncTestClient>(new VncTestClient(std::move(fd)));
}

// Goes through TLS once StartTls() has succeeded, and through the raw socket before that. The read
// must be complete: EOF or an error partway gives nullopt and drops the partial bytes.
std::optional<std::vector<uint8_t>> VncTestClient::Read(size_t length) {
  std::vector<uint8_t> bytes(length);
  size_t done = 0;
  while (done < length) {
    if (ssl_) {
      const int n = SSL_read(ssl_.get(), bytes.data() + done,
                             static_cast<int>(length - done));
      if (n <= 0) {
        // The error queue is cleared so a failure here cannot show up in a later OpenSSL call's
        // error checks.
        ERR_clear_error();
        return std::nullopt;
      }
      done += static_cast<size_t>(n);
    } else {
      const ssize_t n =
          HANDLE_EINTR(recv(fd_.get(), bytes.data() + done, length - done, 0));
      if (n <= 0) {
        return std::nullopt;
      }
      done += static_cast<size_t>(n);
    }
  }
  return bytes;
}

std::optional<uint8_t> VncTestClient::ReadU8() {
  auto bytes = Read(1);
  if (!bytes) {
    return std::nullopt;
  }
  return (*bytes)[0];
}

// Big-endian: the bytes 00 00 01 02 give 258.
std::optional<uint32_t> VncTestClient::ReadU32() {
  auto bytes = Read(4);
  if (!bytes) {
    return std::nullopt;
  }
  const auto& b = *bytes;
  return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) |
         (uint32_t{b[2]} << 8) | uint32_t{b[3]};
}

bool VncTestClient::Write(std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    if (ssl_) {
      const int n = SSL_write(ssl_.get(), bytes.data() + done,
                              static_cast<int>(bytes.size() - done));
      if (n <= 0) {
        ERR_clear_error();
        return false;
      }
      done += static_cast<size_t>(n);
    } else {
      const ssize_t n = HANDLE_EINTR(send(fd_.get(), bytes.data() + done,
                                          bytes.size() - done, MSG_NOSIGNAL));
      if (n <= 0) {
        return false;
      }
      done += static_cast<size_t>(n);
    }
  }
  return true;
}

bool VncTestClient::Write(const std::vector<uint8_t>& bytes) {
  return Write(std::string_view(reinterpret_cast<const char*>(bytes.data()),
                                bytes.size()));
}

bool VncTestClient::WriteU8(uint8_t value) {
  return Write(std::vector<uint8_t>{value});
}

// Big-endian, matching ReadU32: 0x01020304 is sent as 01 02 03 04.
bool VncTestClient::WriteU32(uint32_t value) {
  return Write(std::vector<uint8_t>{
      static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
      static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)});
}

// Must follow the plain-text negotiation on the same socket. From then on, Read() and Write() go
// through ssl_. Each call replaces any earlier context.
bool VncTestClient::StartTls(const TlsOptions& options) {
  ctx_.reset(SSL_CTX_new(TLS_client_method()));
  if (!ctx_) {
    return false;
  }
  SSL_CTX_set_min_proto_version(ctx_.get(), options.min_version);
  // A zero max_version leaves the library's upper bound in place.
  if (options.max_version) {
    SSL_CTX_set_max_proto_version(ctx_.get(), options.max_version);
  }
  if (options.min_version < TLS1_2_VERSION) {
    // Without this OpenSSL refuses to offer the old versions at all.
    SSL_CTX_set_cipher_list(ctx_.get(), "DEFAULT:@SECLEVEL=0");
  }
  // The server's certificate is self-signed; clients pin its fingerprint.
  SSL_CTX_set_verify(ctx_.get(), SSL_VERIFY_NONE, nullptr);
  ssl_.reset(SSL_new(ctx_.get()));
  if (!ssl_ || SSL_set_fd(ssl_.get(), fd_.get()) != 1) {
    ssl_.reset();
    return false;
  }
  // Blocking handshake, bounded by the socket time-outs set in Connect().
  if (SSL_connect(ssl_.get()) != 1) {
    ERR_clear_error();
    ssl_.reset();
    return false;
  }
  return true;
}

// Reads once and sorts the outcome: any data gives kMoreData, a close_notify followed by EOF gives
// kCleanTls, and a plain EOF before TLS gives kCleanTcp. ECONNRESET gives kReset, and an expired
// receive time-out gives kTimedOut.
VncTestClient::Close VncTestClient::WaitForClose() {
  uint8_t buffer[4096];
  if (ssl_) {
    const int n = SSL_read(ssl_.get(), buffer, sizeof(buffer));
    if (n > 0) {
      return Close::kMoreData;
    }
    const int error = SSL_get_error(ssl_.get(), n);
    // errno is saved before ERR_clear_error() so the reset and time-out checks below see the value
    // that the failed read set.
    const int saved_errno = errno;
    ERR_clear_error();
    if (error != SSL_ERROR_ZERO_RETURN) {
      if (error == SSL_ERROR_SYSCALL && saved_errno == ECONNRESET) {
        return Close::kReset;
      }
      if (error == SSL_ERROR_SYSCALL &&
          (saved_errno == EAGAIN || saved_errno == EWOULDBLOCK)) {
        return Close::kTimedOut;
      }
      // Any other failure, including EOF without a close_notify, counts as a truncated TLS stream.
      return Close::kTruncated;
    }
    // close_notify came; the stream itself must end next.
    const ssize_t tail =
        HANDLE_EINTR(recv(fd_.get(), buffer, sizeof(buffer), 0));
    if (tail == 0) {
      return Close::kCleanTls;
    }
    return tail > 0 ? Close::kMoreData
                    : (errno == ECONNRESET ? Close::kReset : Close::kTimedOut);
  }
  // Without TLS, a single recv() decides the outcome.
  const ssize_t n = HANDLE_EINTR(recv(fd_.get(), buffer, sizeof(buffer), 0));
  if (n == 0) {
    return Close::kCleanTcp;
  }
  if (n > 0) {
    return Close::kMoreData;
  }
  return errno == ECONNRESET ? Close::kReset : Close::kTimedOut;
}

// Discards whatever arrives until EOF. Returns false on a reset or on the 60 s receive time-out.
bool VncTestClient::ReadsToEnd() {
  uint8_t buffer[4096];
  for (;;) {
    const ssize_t n = HANDLE_EINTR(recv(fd_.get(), buffer, sizeof(buffer), 0));
    if (n == 0) {
      return true;
    }
    if (n < 0) {
      return false;
    }
  }
}

// Produces the TLS records for `bytes` without sending them. The connection's write state still
// advances as if they had been sent, so these records are the ones the peer expects next.
std::optional<std::string> VncTestClient::SealWithoutSending(
    std::string_view bytes) {
  if (!ssl_) {
    return std::nullopt;
  }
  // Records go to memory for this one write; the socket BIO is kept alive by
  // an extra reference and put back afterwards.
  BIO* const socket_bio = SSL_get_wbio(ssl_.get());
  BIO* const memory = BIO_new(BIO_s_mem());
  // On failure the memory BIO is freed and the socket BIO is left in place untouched.
  if (!socket_bio || !memory || BIO_up_ref(socket_bio) != 1) {
    BIO_free(memory);
    return std::nullopt;
  }
  SSL_set0_wbio(ssl_.get(), memory);
  const int written =
      SSL_write(ssl_.get(), bytes.data(), static_cast<int>(bytes.size()));
  char* data = nullptr;
  const long size = BIO_get_mem_data(memory, &data);
  // Copied out now, because restoring the socket BIO on the next line frees the memory BIO and its
  // buffer.
  std::string sealed(data, size > 0 ? static_cast<size_t>(size) : 0);
  SSL_set0_wbio(ssl_.get(), socket_bio);
  // The socket BIO is restored before this check, so a failed write still leaves the connection
  // usable.
  if (written != static_cast<int>(bytes.size())) {
    ERR_clear_error();
    return std::nullopt;
  }
  return sealed;
}

// With TLS, sends close_notify before the TCP half-close. Reading stays possible afterwards, for
// WaitForClose() or ReadsToEnd().
void VncTestClient::CloseWrite() {
  if (ssl_) {
    SSL_shutdown(ssl_.get());
    ERR_clear_error();
  }
  shutdown(fd_.get(), SHUT_WR);
}

// Expects exactly the 12-byte "RFB 003.008\n" from the server and echoes it back. On a mismatch,
// nothing is written.
bool VncTestClient::ExchangeVersions() {
  auto version = Read(12);
  return version && std::memcmp(version->data(), "RFB 003.008\n", 12) == 0 &&
         Write("RFB 003.008\n");
}

bool VncTestClient::ReadSecurityTypes(std::vector<uint8_t>* types) {
  auto count = ReadU8();
  // A zero count is treated as failure, and nothing after it is read.
  if (!count || *count == 0) {
    return false;
  }
  auto list = Read(*count);
  if (!list) {
    return false;
  }
  *types = std::move(*list);
  return true;
}

// Expects VeNCrypt version 0.2, echoes it, then requires status 0 and exactly one subtype. Returns
// that subtype. Nothing is written if the version differs.
std::optional<uint32_t> VncTestClient::NegotiateVencrypt() {
  auto version = Read(2);
  if (!version || (*version)[0] != 0 || (*version)[1] != 2 ||
      !Write(std::vector<uint8_t>{0, 2})) {
    return std::nullopt;
  }
  auto status = ReadU8();
  auto count = ReadU8();
  if (!status || *status != 0 || !count || *count != 1) {
    return std::nullopt;
  }
  return ReadU32();
}

bool VncTestClient::SendPlainCredentials(std::string_view user,
                                         std::string_view password) {
  // Both lengths go out as big-endian U32s before the raw bytes: user "ab" with password "xyz" is
  // sent as 00 00 00 02 00 00 00 03 a b x y z. Sending stops at the first failed write.
  return WriteU32(static_cast<uint32_t>(user.size())) &&
         WriteU32(static_cast<uint32_t>(password.size())) && Write(user) &&
         Write(password);
}

}  // namespace zivera::vnc::net
