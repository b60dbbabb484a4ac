// Copyright 2026 The ZiveraOS Authors
// One virtual input device: an open /dev/uinput handle and, once created,
// the kernel device behind it, destroyed and closed with this object.

#ifndef INPUT_UINPUT_DEVICE_H_
#define INPUT_UINPUT_DEVICE_H_

#include <cstdint>

#include "base/files/scoped_file.h"
#include "input/uinput_io.h"

namespace zivera::vnc::input {

// ioctl() that retries EINTR up to 100 more times; other failures are
// logged as "ioctl(<request>) failed".
bool IoctlRetrying(UinputIo* io,
                   int fd,
                   unsigned long request,
                   unsigned long arg);

class UinputDevice {
 public:
  UinputDevice() = default;
  UinputDevice(UinputIo* io, base::ScopedFD fd);
  // Leaves `other` empty: it neither destroys nor closes anything.
  UinputDevice(UinputDevice&& other) noexcept;
  UinputDevice& operator=(UinputDevice&& other) noexcept;
  UinputDevice(const UinputDevice&) = delete;
  UinputDevice& operator=(const UinputDevice&) = delete;
  ~UinputDevice();

  bool is_open() const { return fd_.is_valid(); }
  bool created() const { return created_; }
  int fd() const { return fd_.get(); }

  bool Ioctl(unsigned long request, unsigned long arg) {
    return IoctlRetrying(io_, fd_.get(), request, arg);
  }
  // UI_DEV_SETUP with `name` and UI_DEV_CREATE; true once the kernel device
  // exists.
  bool Create(const char* name);
  // Writes one input_event; a failed or short write loses it (logged).
  void EmitEvent(uint16_t type, uint16_t code, int32_t value);

  // Destroys the kernel device (if created) and closes the handle.
  void Reset();

 private:
  UinputIo* io_ = nullptr;
  base::ScopedFD fd_;
  bool created_ = false;
};

}  // namespace zivera::vnc::input

#endif  // INPUT_UINPUT_DEVICE_H_
