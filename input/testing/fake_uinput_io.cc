// Copyright 2026 The ZiveraOS Authors

#include "input/testing/fake_uinput_io.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstring>

namespace zivera::vnc::input {

bool FakeUinputIo::Device::closed() const {
  pollfd p{peer.get(), POLLIN, 0};
  return poll(&p, 1, 0) == 1 && (p.revents & POLLHUP);
}

FakeUinputIo::FakeUinputIo() = default;
FakeUinputIo::~FakeUinputIo() = default;

base::ScopedFD FakeUinputIo::Open(const char* path, int flags) {
  const size_t index = devices_.size();
  auto failure = open_failures_.find(index);
  if (failure != open_failures_.end()) {
    devices_.push_back(nullptr);
    errno = failure->second;
    return base::ScopedFD();
  }
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0)
    return base::ScopedFD();
  auto device = std::make_unique<Device>();
  device->path = path;
  device->flags = flags;
  device->fd = fds[1];
  device->peer.reset(fds[0]);
  devices_.push_back(std::move(device));
  return base::ScopedFD(fds[1]);
}

FakeUinputIo::Device* FakeUinputIo::Find(int fd, size_t* index) {
  // The newest handle wins: numbers of closed pipes are reused.
  for (size_t i = devices_.size(); i-- > 0;) {
    if (devices_[i] && devices_[i]->fd == fd && !devices_[i]->closed()) {
      *index = i;
      return devices_[i].get();
    }
  }
  return nullptr;
}

int FakeUinputIo::Ioctl(int fd, unsigned long request, unsigned long arg) {
  ++ioctl_calls_;
  if (pending_eintr_ > 0) {
    --pending_eintr_;
    errno = EINTR;
    return -1;
  }
  size_t index = 0;
  Device* device = Find(fd, &index);
  if (!device) {
    errno = EBADF;
    return -1;
  }
  device->requests.push_back(request);
  auto failure = ioctl_failures_.find({index, request});
  if (failure != ioctl_failures_.end()) {
    errno = failure->second;
    return -1;
  }
  const int value = static_cast<int>(arg);
  switch (request) {
    case UI_SET_EVBIT:
      device->ev_bits.insert(value);
      break;
    case UI_SET_KEYBIT:
      device->key_bits.insert(value);
      break;
    case UI_SET_ABSBIT:
      device->abs_bits.insert(value);
      break;
    case UI_SET_RELBIT:
      device->rel_bits.insert(value);
      break;
    case UI_ABS_SETUP: {
      const auto* setup = reinterpret_cast<const uinput_abs_setup*>(arg);
      device->abs[setup->code] = setup->absinfo;
      break;
    }
    case UI_DEV_SETUP:
      memcpy(&device->setup, reinterpret_cast<const void*>(arg),
             sizeof(uinput_setup));
      device->setup_done = true;
      break;
    case UI_DEV_CREATE:
      if (!device->setup_done || device->created) {
        errno = EINVAL;
        return -1;
      }
      device->created = true;
      break;
    case UI_DEV_DESTROY:
      if (!device->created) {
        errno = EINVAL;
        return -1;
      }
      device->destroyed = true;
      break;
    default:
      errno = ENOTTY;
      return -1;
  }
  return 0;
}

ssize_t FakeUinputIo::Write(int fd, const void* data, size_t size) {
  size_t index = 0;
  Device* device = Find(fd, &index);
  if (!device) {
    errno = EBADF;
    return -1;
  }
  if (write_errno_ != 0) {
    errno = write_errno_;
    return -1;
  }
  // The kernel takes whole events only, and only on a created device.
  if (!device->created || size % sizeof(input_event) != 0) {
    errno = EINVAL;
    return -1;
  }
  const auto* events = static_cast<const input_event*>(data);
  device->events.insert(device->events.end(), events,
                        events + size / sizeof(input_event));
  return static_cast<ssize_t>(size);
}

}  // namespace zivera::vnc::input
