#ifndef HWBINDER_MESSAGE_SOCKET_H_
#define HWBINDER_MESSAGE_SOCKET_H_

#include <android-base/unique_fd.h>
#include <stdint.h>
#include <utils/Errors.h>

#include <vector>

namespace android {
namespace hardware {

class Parcel;

namespace details {

// One record on a SOCK_SEQPACKET connection: a small header, a parcel, and
// the parcel's descriptors as SCM_RIGHTS.
struct TransactionHeader {
  uint32_t code;
  uint32_t flags;
};

struct ReplyHeader {
  int32_t status;
  uint32_t reserved;
};

// DEAD_OBJECT when the peer has gone; BAD_VALUE for a record that is not a
// well-formed parcel.
status_t SendRecord(int fd, const void* header, size_t header_size,
                    const Parcel& parcel);
status_t ReceiveRecord(int fd, void* header, size_t header_size,
                       Parcel* parcel);

}  // namespace details
}  // namespace hardware
}  // namespace android

#endif  // HWBINDER_MESSAGE_SOCKET_H_
