// Copyright 2026 The ZiveraOS Authors

#include "net/byte_stream.h"

#include <openssl/err.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/posix/eintr_wrapper.h"

namespace zivera::vnc::net {
namespace {

// OpenSSL counts in int.
int Clamp(size_t size) {
  // Sizes above 1 << 30 are capped so the int cannot overflow; a larger request then moves at most
  // that many bytes and the caller loops for the rest.
  return static_cast<int>(std::min<size_t>(size, 1 << 30));
}

// Reads errno, so it must run straight after the call whose result it maps: a positive count is
// kOk, zero is an orderly close, and -1 becomes kWouldBlock or kFailed.
ByteStream::Result FromSystemCall(ssize_t n) {
  if (n > 0) {
    return {ByteStream::Status::kOk, static_cast<size_t>(n)};
  }
  if (n == 0) {
    return {ByteStream::Status::kClosed};
  }
  return {errno == EAGAIN || errno == EWOULDBLOCK
              ? ByteStream::Status::kWouldBlock
              : ByteStream::Status::kFailed};
}

}  // namespace

ByteStream::Result PlainStream::Read(uint8_t* buffer, size_t size) {
  return FromSystemCall(HANDLE_EINTR(read(fd_, buffer, size)));
}

ByteStream::Result PlainStream::Write(const uint8_t* data, size_t size) {
  // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error, mapped to kFailed, instead of
  // raising SIGPIPE.
  const ssize_t n = HANDLE_EINTR(send(fd_, data, size, MSG_NOSIGNAL));
  // A write of nothing is no close.
  return n == 0 ? Result{Status::kOk, 0} : FromSystemCall(n);
}

TlsStream::TlsStream(SSL* ssl) : ByteStream(SSL_get_fd(ssl)), ssl_(ssl) {}

ByteStream::Result TlsStream::Read(uint8_t* buffer, size_t size) {
  // SSL_get_error() consults the thread's error queue, so entries left by earlier calls would
  // misclassify this call's outcome.
  ERR_clear_error();
  record_incomplete_ = false;
  return Finish(SSL_read(ssl_, buffer, Clamp(size)), /*reading=*/true);
}

ByteStream::Result TlsStream::Write(const uint8_t* data, size_t size) {
  ERR_clear_error();
  return Finish(SSL_write(ssl_, data, Clamp(size)), /*reading=*/false);
}

bool TlsStream::HasBuffered() const {
  // While record_incomplete_ is set, the pending bytes cannot finish a read, so reporting none
  // sends the caller back to poll() instead of spinning on reads that would block.
  return !record_incomplete_ && SSL_has_pending(ssl_) == 1;
}

ByteStream::Result TlsStream::Finish(int result, bool reading) {
  // Only the wants of the direction that made the call change; a read may come to wait for POLLOUT
  // and a write for POLLIN.
  short& wants = reading ? read_wants_ : write_wants_;
  if (result > 0) {
    wants = reading ? POLLIN : POLLOUT;
    return {Status::kOk, static_cast<size_t>(result)};
  }
  last_error_ = SSL_get_error(ssl_, result);
  switch (last_error_) {
    case SSL_ERROR_WANT_READ:
      wants = POLLIN;
      if (reading) {
        record_incomplete_ = true;
      }
      return {Status::kWouldBlock};
    case SSL_ERROR_WANT_WRITE:
      wants = POLLOUT;
      return {Status::kWouldBlock};
    case SSL_ERROR_ZERO_RETURN:
      // The peer's close_notify ends what it sends; for a write it is as
      // fatal as any other error.
      if (reading) {
        return {Status::kClosed};
      }
      [[fallthrough]];
    default:
      // Once set, failed_ is never cleared.
      failed_ = true;
      return {Status::kFailed};
  }
}

}  // namespace zivera::vnc::net
