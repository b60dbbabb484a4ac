// Copyright 2026 The ZiveraOS Authors
// One non-blocking connection as the session's relay and handshake move
// bytes over it: a socket read and written as it is, or TLS over a socket.
// A call that cannot go on says which poll() events it waits for, so one
// loop serves both.

#ifndef NET_BYTE_STREAM_H_
#define NET_BYTE_STREAM_H_

#include <openssl/ssl.h>
#include <poll.h>

#include <cstddef>
#include <cstdint>

namespace zivera::vnc::net {

class ByteStream {
 public:
  enum class Status {
    kOk,          // `bytes` were moved
    kWouldBlock,  // wait for wants() on fd(), then call again
    kClosed,      // the peer closed in an orderly way
    kFailed,      // anything else; errno or OpenSSL's queue says what
  };
  struct Result {
    Status status;
    size_t bytes = 0;
  };

  virtual ~ByteStream() = default;

  virtual Result Read(uint8_t* buffer, size_t size) = 0;
  virtual Result Write(const uint8_t* data, size_t size) = 0;
  // Bytes read from the socket and held inside the stream, which poll()
  // on the socket does not show.
  virtual bool HasBuffered() const { return false; }

  int fd() const { return fd_; }
  // What the last Read() and Write() that would block wait for.
  short read_wants() const { return read_wants_; }
  short write_wants() const { return write_wants_; }

 protected:
  explicit ByteStream(int fd) : fd_(fd) {}

  const int fd_;
  short read_wants_ = POLLIN;
  short write_wants_ = POLLOUT;
};

// The socket itself. Does not own `fd`.
class PlainStream : public ByteStream {
 public:
  explicit PlainStream(int fd) : ByteStream(fd) {}

  Result Read(uint8_t* buffer, size_t size) override;
  Result Write(const uint8_t* data, size_t size) override;
};

// TLS on an established connection; reads and writes may each wait for
// either direction of the socket. Does not own `ssl`.
class TlsStream : public ByteStream {
 public:
  explicit TlsStream(SSL* ssl);

  Result Read(uint8_t* buffer, size_t size) override;
  Result Write(const uint8_t* data, size_t size) override;
  bool HasBuffered() const override;

  // A fatal TLS error happened: no close_notify may follow.
  bool failed() const { return failed_; }
  // SSL_get_error() of the last call that did not move bytes.
  int last_error() const { return last_error_; }

 private:
  Result Finish(int result, bool reading);

  SSL* const ssl_;
  bool failed_ = false;
  int last_error_ = SSL_ERROR_NONE;
  // OpenSSL holds only part of a record: only the socket can complete it.
  bool record_incomplete_ = false;
};

}  // namespace zivera::vnc::net

#endif  // NET_BYTE_STREAM_H_
