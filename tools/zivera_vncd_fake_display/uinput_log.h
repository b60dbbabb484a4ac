// Copyright 2026 The ZiveraOS Authors
// The uinput I/O of the fake-display daemon: records like FakeUinputIo and
// writes each device it creates and each event to a text log, one line
// each, so that tests and people can follow what KMS-mode input would send
// to the kernel:
//   create <name> <abs_x_max> <abs_y_max>
//   event <name> <type> <code> <value>

#ifndef TOOLS_ZIVERA_VNCD_FAKE_DISPLAY_UINPUT_LOG_H_
#define TOOLS_ZIVERA_VNCD_FAKE_DISPLAY_UINPUT_LOG_H_

#include <filesystem>
#include <mutex>

#include "base/files/scoped_file.h"
#include "input/testing/fake_uinput_io.h"

namespace zivera::vnc::tools {

class UinputLog : public input::FakeUinputIo {
 public:
  // Appends to `path` (created when missing); an empty path logs nothing.
  explicit UinputLog(const std::filesystem::path& path);
  ~UinputLog() override;

  bool ok() const { return path_empty_ || log_.is_valid(); }

  // input::UinputIo:
  int Ioctl(int fd, unsigned long request, unsigned long arg) override;
  ssize_t Write(int fd, const void* data, size_t size) override;

 private:
  const Device* FindDevice(int fd) const;
  void Append(const std::string& line);

  const bool path_empty_;
  base::ScopedFD log_;
  std::mutex mutex_;
};

}  // namespace zivera::vnc::tools

#endif  // TOOLS_ZIVERA_VNCD_FAKE_DISPLAY_UINPUT_LOG_H_
