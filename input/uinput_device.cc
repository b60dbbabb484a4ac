// Copyright 2026 The ZiveraOS Authors

#include "input/uinput_device.h"

#include <errno.h>
#include <linux/input.h>
#include <linux/uinput.h>
#include <sys/time.h>

#include <cstring>
#include <utility>

#include "base/logging.h"

namespace zivera::vnc::input {

namespace {
// Counts retries after the first call, so an ioctl or write is attempted at most 101 times in all.
constexpr int kMaxEintrRetries = 100;
}  // namespace

// Only EINTR is retried; any other failure stops at once. errno is read straight after each call,
// so PLOG reports the errno of the last attempt. The result is false only when that last attempt
// failed.
bool IoctlRetrying(UinputIo* io,
                   int fd,
                   unsigned long request,
                   unsigned long arg) {
  int rc = io->Ioctl(fd, request, arg);
  for (int retries = 0;
       rc == -1 && errno == EINTR && retries < kMaxEintrRetries; ++retries) {
    rc = io->Ioctl(fd, request, arg);
  }
  if (rc == -1) {
    PLOG(ERROR) << "ioctl(" << request << ") failed";
    return false;
  }
  return true;
}

UinputDevice::UinputDevice(UinputIo* io, base::ScopedFD fd)
    : io_(io), fd_(std::move(fd)) {}

UinputDevice::UinputDevice(UinputDevice&& other) noexcept
    : io_(other.io_),
      fd_(std::move(other.fd_)),
      created_(std::exchange(other.created_, false)) {}

UinputDevice& UinputDevice::operator=(UinputDevice&& other) noexcept {
  if (this != &other) {
    // Reset runs first so that the device this object held is destroyed and closed before being
    // overwritten. The self check keeps Reset from tearing down the very device that would be
    // kept.
    Reset();
    io_ = other.io_;
    fd_ = std::move(other.fd_);
    created_ = std::exchange(other.created_, false);
  }
  return *this;
}

UinputDevice::~UinputDevice() {
  Reset();
}

bool UinputDevice::Create(const char* name) {
  uinput_setup setup;
  memset(&setup, 0, sizeof(setup));
  setup.id.bustype = BUS_USB;
  // setup was zeroed and at most UINPUT_MAX_NAME_SIZE - 1 bytes are copied, so the name always
  // ends in a zero byte; longer names are cut.
  strncpy(setup.name, name, UINPUT_MAX_NAME_SIZE - 1);
  if (!Ioctl(UI_DEV_SETUP, reinterpret_cast<unsigned long>(&setup)))
    return false;
  if (!Ioctl(UI_DEV_CREATE, 0))
    return false;
  // Set only after UI_DEV_CREATE succeeds, so Reset sends UI_DEV_DESTROY only for a device the
  // kernel actually made.
  created_ = true;
  return true;
}

void UinputDevice::EmitEvent(uint16_t type, uint16_t code, int32_t value) {
  input_event event;
  memset(&event, 0, sizeof(event));
  gettimeofday(&event.time, nullptr);
  event.type = type;
  event.code = code;
  event.value = value;
  ssize_t written = io_->Write(fd_.get(), &event, sizeof(event));
  for (int retries = 0;
       written == -1 && errno == EINTR && retries < kMaxEintrRetries;
       ++retries) {
    written = io_->Write(fd_.get(), &event, sizeof(event));
  }
  // A short write counts as a failure, just like -1.
  if (written != static_cast<ssize_t>(sizeof(event)))
    PLOG(ERROR) << "write(uinput) failed";
}

void UinputDevice::Reset() {
  // The kernel device is destroyed while the handle is still open; the handle is closed
  // afterwards.
  if (created_)
    Ioctl(UI_DEV_DESTROY, 0);
  created_ = false;
  fd_.reset();
}

}  // namespace zivera::vnc::input
