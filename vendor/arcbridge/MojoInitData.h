// Copyright 2026 The ZiveraOS Authors
// The bootstrap record the browser sends on arc_bridge.sock: a version byte,
// a token length byte, the 32-byte token naming the root pipe, and the Mojo
// platform channel endpoint as an SCM_RIGHTS descriptor.

#ifndef VENDOR_ARCBRIDGE_MOJOINITDATA_H_
#define VENDOR_ARCBRIDGE_MOJOINITDATA_H_

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "base/files/scoped_file.h"

namespace arc {

inline constexpr size_t kMojoInitDataBufferSize = 256;
inline constexpr size_t kMojoInitDataMinSize = 34;
// Room for one int descriptor (CMSG_SPACE(sizeof(int)) on 64-bit Linux).
inline constexpr size_t kMojoInitDataControlSize = 24;
inline constexpr uint8_t kMojoInitDataProtocolVersion = 0;
inline constexpr uint8_t kMojoInitDataTokenLength = 32;

struct MojoInitData {
  std::string token;  // 32 raw bytes: the name of the root pipe.
  base::ScopedFD platform_fd;
};

struct MojoInitDataReading {
  // Set whenever the header arrived, also for a record refused later, so
  // the caller can warn about an unexpected version first.
  std::optional<uint8_t> protocol_version;
  std::optional<MojoInitData> data;  // Set when the record is accepted.
  std::string error;                 // Why it was refused, otherwise.
};

// Reads what one recvmsg() returned: |count| bytes of |bytes| (negative for
// an error) and |control_length| bytes of ancillary data at |control|. Takes
// ownership of every descriptor the ancillary data carries: the accepted one
// moves into the record, all others are closed. Never reads past |count| or
// |control_length|.
MojoInitDataReading ReadMojoInitData(const uint8_t* bytes,
                                     ssize_t count,
                                     const void* control,
                                     size_t control_length);

}  // namespace arc

#endif  // VENDOR_ARCBRIDGE_MOJOINITDATA_H_
