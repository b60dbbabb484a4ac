// Copyright 2026 The ZiveraOS Authors
// The three system calls the uinput sink makes on /dev/uinput, behind an
// interface so that tests can read back what would reach the kernel.

#ifndef INPUT_UINPUT_IO_H_
#define INPUT_UINPUT_IO_H_

#include <sys/types.h>

#include <cstddef>

#include "base/files/scoped_file.h"

namespace zivera::vnc::input {

class UinputIo {
 public:
  virtual ~UinputIo() = default;

  // Each behaves as the system call of the same name: -1 and errno on
  // failure. `arg` carries an integer or a pointer, as the request needs.
  virtual base::ScopedFD Open(const char* path, int flags) = 0;
  virtual int Ioctl(int fd, unsigned long request, unsigned long arg) = 0;
  virtual ssize_t Write(int fd, const void* data, size_t size) = 0;

  // The real system calls; lives for the whole process.
  static UinputIo* System();
};

}  // namespace zivera::vnc::input

#endif  // INPUT_UINPUT_IO_H_
