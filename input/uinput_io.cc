// Copyright 2026 The ZiveraOS Authors

#include "input/uinput_io.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace zivera::vnc::input {

namespace {

class SystemUinputIo : public UinputIo {
 public:
  base::ScopedFD Open(const char* path, int flags) override {
    return base::ScopedFD(open(path, flags));
  }
  int Ioctl(int fd, unsigned long request, unsigned long arg) override {
    return ioctl(fd, request, arg);
  }
  ssize_t Write(int fd, const void* data, size_t size) override {
    return write(fd, data, size);
  }
};

}  // namespace

UinputIo* UinputIo::System() {
  // Built on the first call and never deleted, so the returned pointer stays valid until the
  // process exits, even during other static destructors.
  static SystemUinputIo* const io = new SystemUinputIo();
  return io;
}

}  // namespace zivera::vnc::input
