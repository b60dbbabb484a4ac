/*
 * Frames one transaction record on a SOCK_SEQPACKET socket. The header and the serialized parcel
 * travel as a single record, and the parcel's descriptors ride along as SCM_RIGHTS. SendRecord
 * serializes the parcel and sends the header and the bytes with one sendmsg over two iovecs.
 * ReceiveRecord first peeks at the record's size, then receives it whole together with its
 * descriptors. It then splits the header from the parcel bytes and hands the descriptors to the
 * parcel. Both sides retry on EINTR and turn peer-gone errors into DEAD_OBJECT.
 */
#include <hwbinder/message_socket.h>

#include <errno.h>
#include <hwbinder/Parcel.h>
#include <log/log.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/uio.h>

#undef LOG_TAG
#define LOG_TAG "hwbinder"

namespace android {
namespace hardware {
namespace details {
namespace {

// The kernel's own limit on descriptors in one SCM_RIGHTS message.
constexpr size_t kMaxRecordFds = 253;

}  // namespace

status_t SendRecord(int fd, const void* header, size_t header_size,
                    const Parcel& parcel) {
  std::vector<uint8_t> bytes;
  std::vector<int> fds;
  status_t status = parcel.serialize(&bytes, &fds);
  if (status != OK)
    return status;
  // Checked before sending, so too many descriptors fail here with BAD_VALUE rather than inside
  // sendmsg.
  if (fds.size() > kMaxRecordFds) {
    ALOGE("A transaction carries %zu descriptors, at most %zu fit", fds.size(),
          kMaxRecordFds);
    return BAD_VALUE;
  }

  // Two iovecs send the header and the parcel as one record without first copying them together.
  // The header is only read; the const_cast exists just to match iovec's field type.
  iovec iov[2] = {{const_cast<void*>(header), header_size},
                  {bytes.data(), bytes.size()}};
  msghdr message{};
  message.msg_iov = iov;
  message.msg_iovlen = 2;
  std::vector<uint8_t> control;
  if (!fds.empty()) {
    // CMSG_SPACE covers the cmsghdr, the descriptor array and trailing padding. cmsg_len below
    // uses CMSG_LEN, which leaves out that padding.
    control.resize(CMSG_SPACE(fds.size() * sizeof(int)));
    message.msg_control = control.data();
    message.msg_controllen = control.size();
    cmsghdr* cmsg = CMSG_FIRSTHDR(&message);
    cmsg->cmsg_level = SOL_SOCKET;
    cmsg->cmsg_type = SCM_RIGHTS;
    cmsg->cmsg_len = CMSG_LEN(fds.size() * sizeof(int));
    memcpy(CMSG_DATA(cmsg), fds.data(), fds.size() * sizeof(int));
  }
  ssize_t sent;
  do {
    // MSG_NOSIGNAL turns a closed peer into EPIPE instead of SIGPIPE, and EPIPE is reported below
    // as DEAD_OBJECT.
    sent = sendmsg(fd, &message, MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  if (sent >= 0)
    return OK;
  if (errno == EPIPE || errno == ECONNRESET || errno == ENOTCONN)
    return DEAD_OBJECT;
  if (errno == EMSGSIZE) {
    ALOGE("A transaction of %zu bytes is too large for the socket",
          bytes.size());
    return FAILED_TRANSACTION;
  }
  ALOGE("sendmsg failed: %s", strerror(errno));
  return FAILED_TRANSACTION;
}

status_t ReceiveRecord(int fd, void* header, size_t header_size,
                       Parcel* parcel) {
  // A seqpacket record arrives whole; peek first to learn its size.
  ssize_t size;
  do {
    // With MSG_TRUNC, a zero-length peek returns the record's full length without consuming the
    // record. A result of 0 is taken to mean the peer has closed.
    size = recv(fd, nullptr, 0, MSG_PEEK | MSG_TRUNC);
  } while (size < 0 && errno == EINTR);
  if (size == 0)
    return DEAD_OBJECT;
  if (size < 0) {
    if (errno == ECONNRESET)
      return DEAD_OBJECT;
    ALOGE("recv failed: %s", strerror(errno));
    return FAILED_TRANSACTION;
  }

  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  // Room for as many descriptors as a sender may attach. alignas is needed because CMSG_FIRSTHDR
  // reads a cmsghdr from the start of this buffer.
  alignas(cmsghdr) uint8_t control[CMSG_SPACE(kMaxRecordFds * sizeof(int))];
  iovec iov = {bytes.data(), bytes.size()};
  msghdr message{};
  message.msg_iov = &iov;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof(control);
  ssize_t received;
  do {
    // MSG_CMSG_CLOEXEC makes every received descriptor close-on-exec from the moment it arrives.
    received = recvmsg(fd, &message, MSG_CMSG_CLOEXEC);
  } while (received < 0 && errno == EINTR);
  if (received == 0)
    return DEAD_OBJECT;
  if (received < 0) {
    if (errno == ECONNRESET)
      return DEAD_OBJECT;
    ALOGE("recvmsg failed: %s", strerror(errno));
    return FAILED_TRANSACTION;
  }

  // Descriptors are wrapped in unique_fd before any validity check, so every early return below
  // closes them.
  std::vector<base::unique_fd> fds;
  for (cmsghdr* cmsg = CMSG_FIRSTHDR(&message); cmsg;
       cmsg = CMSG_NXTHDR(&message, cmsg)) {
    if (cmsg->cmsg_level != SOL_SOCKET || cmsg->cmsg_type != SCM_RIGHTS)
      continue;
    // The count is the payload length divided by the size of an int. For example, cmsg_len equal
    // to CMSG_LEN(8) gives 2 descriptors.
    const size_t count = (cmsg->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (size_t i = 0; i < count; ++i) {
      int received_fd;
      memcpy(&received_fd, CMSG_DATA(cmsg) + i * sizeof(int), sizeof(int));
      fds.emplace_back(received_fd);
    }
  }
  // A record whose data or control part was truncated, or which is shorter than the header, is
  // refused. Its descriptors close when fds goes out of scope.
  if ((message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) ||
      static_cast<size_t>(received) < header_size) {
    ALOGE("Dropping a malformed transaction record");
    return BAD_VALUE;
  }
  memcpy(header, bytes.data(), header_size);
  // The parcel is built only from the bytes actually received after the header, and it takes
  // ownership of the descriptors.
  status_t status = parcel->deserialize(bytes.data() + header_size,
                                        received - header_size, std::move(fds));
  if (status != OK)
    ALOGE("Dropping a transaction whose parcel does not parse");
  return status;
}

}  // namespace details
}  // namespace hardware
}  // namespace android
