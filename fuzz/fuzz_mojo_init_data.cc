// Copyright 2026 The ZiveraOS Authors
// The MojoInitData reader on arbitrary records with synthetic ancillary data
// holding real descriptors.
// Input: byte 0 = control layout (low 3 bits) and descriptor count (next 2
// bits), byte 1 = how the received count relates to the data (negative,
// shorter, all), the rest = the record bytes.

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "vendor/arcbridge/MojoInitData.h"

namespace {

enum Layout {
  kNoControl,
  kRights,
  kWrongLevel,
  kWrongType,
  kShortLength,
  kCredentialsThenRights,
  kTwoRights,
  kTruncated,
};

void AddMessage(std::vector<uint8_t>* control, int level, int type,
                const std::vector<int>& fds) {
  const size_t offset = control->size();
  control->resize(offset + CMSG_SPACE(fds.size() * sizeof(int)), 0);
  cmsghdr header = {};
  header.cmsg_len = CMSG_LEN(fds.size() * sizeof(int));
  header.cmsg_level = level;
  header.cmsg_type = type;
  memcpy(control->data() + offset, &header, sizeof(header));
  if (!fds.empty())
    memcpy(control->data() + offset + CMSG_LEN(0), fds.data(),
           fds.size() * sizeof(int));
}

bool IsOpen(int fd) {
  return fcntl(fd, F_GETFD) != -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2)
    return 0;
  const Layout layout = static_cast<Layout>(data[0] & 7);
  const size_t fd_count = (data[0] >> 3) & 3;
  const uint8_t count_mode = data[1];
  data += 2;
  size -= 2;
  if (size > arc::kMojoInitDataBufferSize)
    size = arc::kMojoInitDataBufferSize;

  std::vector<int> fds;
  for (size_t i = 0; i < fd_count; ++i) {
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0)
      abort();
    close(pipe_fds[1]);
    fds.push_back(pipe_fds[0]);
  }

  std::vector<uint8_t> control;
  switch (layout) {
    case kNoControl:
      break;
    case kRights:
      AddMessage(&control, SOL_SOCKET, SCM_RIGHTS, fds);
      break;
    case kWrongLevel:
      AddMessage(&control, IPPROTO_IP, SCM_RIGHTS, fds);
      break;
    case kWrongType:
      AddMessage(&control, SOL_SOCKET, SCM_CREDENTIALS, fds);
      break;
    case kShortLength:
      AddMessage(&control, SOL_SOCKET, SCM_RIGHTS, fds);
      control.resize(control.size() / 2);
      break;
    case kCredentialsThenRights:
      AddMessage(&control, SOL_SOCKET, SCM_CREDENTIALS, {1, 2, 3});
      AddMessage(&control, SOL_SOCKET, SCM_RIGHTS, fds);
      break;
    case kTwoRights: {
      std::vector<int> first(fds.begin(), fds.begin() + fds.size() / 2);
      std::vector<int> second(fds.begin() + fds.size() / 2, fds.end());
      AddMessage(&control, SOL_SOCKET, SCM_RIGHTS, first);
      AddMessage(&control, SOL_SOCKET, SCM_RIGHTS, second);
      break;
    }
    case kTruncated:
      AddMessage(&control, SOL_SOCKET, SCM_RIGHTS, fds);
      // Say more than the buffer holds.
      if (!control.empty())
        control[0] = 0xff;
      break;
  }

  // Exact-size copies, so that any read past the counts is caught.
  ssize_t count = static_cast<ssize_t>(size);
  if (count_mode % 3 == 0)
    count = -1;
  else if (count_mode % 3 == 1)
    count = static_cast<ssize_t>(size * (count_mode / 3) / 86);
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[count > 0 ? count : 1]);
  if (count > 0)
    memcpy(bytes.get(), data, count);
  std::unique_ptr<uint8_t[]> control_copy(
      new uint8_t[control.empty() ? 1 : control.size()]);
  if (!control.empty())
    memcpy(control_copy.get(), control.data(), control.size());

  arc::MojoInitDataReading reading = arc::ReadMojoInitData(
      bytes.get(), count, control.empty() ? nullptr : control_copy.get(),
      control.size());

  int kept = -1;
  if (reading.data) {
    kept = reading.data->platform_fd.get();
    if (reading.data->token.size() != arc::kMojoInitDataTokenLength ||
        count < static_cast<ssize_t>(arc::kMojoInitDataMinSize))
      abort();
  } else if (reading.error.empty()) {
    abort();
  }
  // The reader owns every descriptor of every whole SCM_RIGHTS message; the
  // kernel passes descriptors in no other kind, nor in a cut-off one.
  const bool owned = layout == kRights || layout == kCredentialsThenRights ||
                     layout == kTwoRights;
  for (int fd : fds) {
    if (fd == kept)
      continue;
    if (IsOpen(fd)) {
      if (owned)
        abort();
      close(fd);
    }
  }
  return 0;
}
