// Copyright 2026 The ZiveraOS Authors
// A UinputIo for tests: records, per opened handle, the device set-up and
// every input_event written, and can be told to fail. Handles are real
// pipes, so closing them is real and can be observed.

#ifndef INPUT_TESTING_FAKE_UINPUT_IO_H_
#define INPUT_TESTING_FAKE_UINPUT_IO_H_

#include <linux/input.h>
#include <linux/uinput.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "input/uinput_io.h"

namespace zivera::vnc::input {

class FakeUinputIo : public UinputIo {
 public:
  struct Device {
    std::string path;
    int flags = 0;
    int fd = -1;
    base::ScopedFD peer;  // read end; hangs up once `fd` is closed
    std::vector<unsigned long> requests;  // every ioctl, in order
    std::set<int> ev_bits, key_bits, abs_bits, rel_bits;
    std::map<int, input_absinfo> abs;
    bool setup_done = false;
    uinput_setup setup{};
    bool created = false;
    bool destroyed = false;
    std::vector<input_event> events;

    std::string name() const { return setup.name; }
    bool closed() const;
  };

  FakeUinputIo();
  ~FakeUinputIo() override;

  // Opens with this index (0-based) fail with `errno_value`.
  void FailOpen(size_t index, int errno_value) {
    open_failures_[index] = errno_value;
  }
  // Every `request` on the handle of open `index` fails with `errno_value`.
  void FailIoctl(size_t index, unsigned long request, int errno_value) {
    ioctl_failures_[{index, request}] = errno_value;
  }
  // The next `count` ioctls fail with EINTR first.
  void InterruptIoctls(int count) { pending_eintr_ = count; }
  // Writes fail with `errno_value` (0: they succeed again).
  void FailWrites(int errno_value) { write_errno_ = errno_value; }

  // Handles opened so far, in order (including failed opens: null).
  const std::vector<std::unique_ptr<Device>>& devices() const {
    return devices_;
  }
  const Device* device(size_t index) const {
    return index < devices_.size() ? devices_[index].get() : nullptr;
  }
  int ioctl_calls() const { return ioctl_calls_; }

  // UinputIo:
  base::ScopedFD Open(const char* path, int flags) override;
  int Ioctl(int fd, unsigned long request, unsigned long arg) override;
  ssize_t Write(int fd, const void* data, size_t size) override;

 private:
  Device* Find(int fd, size_t* index);

  std::vector<std::unique_ptr<Device>> devices_;
  std::map<size_t, int> open_failures_;
  std::map<std::pair<size_t, unsigned long>, int> ioctl_failures_;
  int pending_eintr_ = 0;
  int write_errno_ = 0;
  int ioctl_calls_ = 0;
};

}  // namespace zivera::vnc::input

#endif  // INPUT_TESTING_FAKE_UINPUT_IO_H_
