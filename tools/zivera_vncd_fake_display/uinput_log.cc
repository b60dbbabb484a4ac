// Copyright 2026 The ZiveraOS Authors

#include "tools/zivera_vncd_fake_display/uinput_log.h"

#include <fcntl.h>
#include <linux/input.h>
#include <linux/uinput.h>
#include <unistd.h>

#include <string>

#include "base/posix/eintr_wrapper.h"

namespace zivera::vnc::tools {

// An empty path opens nothing and ok() stays true, while a failed open leaves log_ invalid and
// ok() false. O_APPEND keeps the lines of earlier runs.
UinputLog::UinputLog(const std::filesystem::path& path)
    : path_empty_(path.empty()) {
  if (!path_empty_) {
    log_.reset(HANDLE_EINTR(open(path.c_str(),
                                 O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC,
                                 0644)));
  }
}

UinputLog::~UinputLog() = default;

// Linear search over the recorded devices that skips empty slots; returns null when fd belongs to
// no device.
const UinputLog::Device* UinputLog::FindDevice(int fd) const {
  for (const auto& device : devices()) {
    if (device && device->fd == fd)
      return device.get();
  }
  return nullptr;
}

void UinputLog::Append(const std::string& line) {
  if (!log_.is_valid())
    return;
  // The lock keeps lines from separate Append calls from interleaving.
  std::lock_guard<std::mutex> lock(mutex_);
  // One write per line: readers never see half a line.
  const std::string text = line + "\n";
  (void)HANDLE_EINTR(write(log_.get(), text.data(), text.size()));
}

int UinputLog::Ioctl(int fd, unsigned long request, unsigned long arg) {
  const int result = FakeUinputIo::Ioctl(fd, request, arg);
  // Only a successful UI_DEV_CREATE is logged, after the base class has recorded the device. An
  // axis never set up reports 0, so such a line ends "0 0".
  if (result == 0 && request == UI_DEV_CREATE) {
    if (const Device* device = FindDevice(fd)) {
      auto max = [device](int axis) {
        auto it = device->abs.find(axis);
        return it == device->abs.end() ? 0 : it->second.maximum;
      };
      Append("create " + device->name() + " " + std::to_string(max(ABS_X)) +
             " " + std::to_string(max(ABS_Y)));
    }
  }
  return result;
}

ssize_t UinputLog::Write(int fd, const void* data, size_t size) {
  const ssize_t result = FakeUinputIo::Write(fd, data, size);
  const Device* device = FindDevice(fd);
  if (result > 0 && device) {
    const auto* events = static_cast<const input_event*>(data);
    // Only whole input_event records in the written byte count are logged, one line each. A
    // trailing partial record is skipped, and a failed or empty write logs nothing.
    for (size_t i = 0; i < static_cast<size_t>(result) / sizeof(input_event);
         ++i) {
      Append("event " + device->name() + " " + std::to_string(events[i].type) +
             " " + std::to_string(events[i].code) + " " +
             std::to_string(events[i].value));
    }
  }
  return result;
}

}  // namespace zivera::vnc::tools
