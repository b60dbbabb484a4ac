// Copyright 2026 The ZiveraOS Authors

#include "vendor/arcbridge/MojoInitData.h"

#include <sys/socket.h>

#include <cstring>
#include <vector>

namespace arc {
namespace {

// Every descriptor of every SCM_RIGHTS message, in order, and how many of
// them came in the first control message if that one is SCM_RIGHTS.
struct ControlDescriptors {
  size_t in_first_rights = 0;
  std::vector<base::ScopedFD> fds;
};

ControlDescriptors TakeDescriptors(const void* control, size_t length) {
  ControlDescriptors result;
  const auto* base = static_cast<const uint8_t*>(control);
  size_t offset = 0;
  bool first = true;
  // Walk by hand rather than with CMSG_NXTHDR: the buffer may come from
  // anywhere, and every step must stay inside |length|.
  while (base && length - offset >= sizeof(cmsghdr)) {
    cmsghdr header;
    memcpy(&header, base + offset, sizeof(header));
    if (header.cmsg_len < sizeof(cmsghdr) ||
        header.cmsg_len > length - offset) {
      break;
    }
    const bool rights = header.cmsg_level == SOL_SOCKET &&
                        header.cmsg_type == SCM_RIGHTS;
    if (rights) {
      size_t data_length = header.cmsg_len - CMSG_LEN(0);
      const uint8_t* data = base + offset + CMSG_LEN(0);
      for (size_t i = 0; i + sizeof(int) <= data_length; i += sizeof(int)) {
        int fd;
        memcpy(&fd, data + i, sizeof(fd));
        result.fds.emplace_back(fd < 0 ? -1 : fd);
        if (first)
          ++result.in_first_rights;
      }
    }
    first = false;
    size_t step = CMSG_ALIGN(header.cmsg_len);
    if (step > length - offset)
      break;
    offset += step;
  }
  return result;
}

}  // namespace

MojoInitDataReading ReadMojoInitData(const uint8_t* bytes,
                                     ssize_t count,
                                     const void* control,
                                     size_t control_length) {
  MojoInitDataReading reading;
  // Taken first, so that every exit below closes what is not handed on.
  ControlDescriptors descriptors = TakeDescriptors(control, control_length);

  if (count < static_cast<ssize_t>(kMojoInitDataMinSize)) {
    reading.error = "recvmsg: got " + std::to_string(count) +
                    " bytes, expected >= " +
                    std::to_string(kMojoInitDataMinSize);
    return reading;
  }
  reading.protocol_version = bytes[0];
  const uint8_t token_length = bytes[1];
  if (token_length != kMojoInitDataTokenLength) {
    reading.error =
        "Unexpected token length " + std::to_string(token_length);
    return reading;
  }
  if (control_length < CMSG_LEN(0) || descriptors.in_first_rights == 0) {
    reading.error = "No SCM_RIGHTS in control message";
    return reading;
  }
  if (!descriptors.fds.front().is_valid()) {
    reading.error = "Invalid platform FD received";
    return reading;
  }
  MojoInitData data;
  data.token.assign(reinterpret_cast<const char*>(bytes + 2),
                    kMojoInitDataTokenLength);
  data.platform_fd = std::move(descriptors.fds.front());
  reading.data = std::move(data);
  return reading;
}

}  // namespace arc
