// Copyright 2026 The ZiveraOS Authors

#include "vendor/arcbridge/MojoInitData.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace arc {
namespace {

// fcntl(F_GETFD) returns -1 for a descriptor that is not open.
bool IsOpen(int fd) {
  return fcntl(fd, F_GETFD) != -1;
}

// The header is 2 bytes and the token follows from offset 2, so the default size is the minimum of
// 34. The token bytes are letters that vary by position, so reading the wrong 32 bytes would fail
// the comparison.
std::vector<uint8_t> Record(uint8_t version, uint8_t token_length,
                            size_t size = kMojoInitDataMinSize) {
  std::vector<uint8_t> bytes(size, 0);
  bytes[0] = version;
  bytes[1] = token_length;
  for (size_t i = 2; i < size; ++i)
    bytes[i] = static_cast<uint8_t>('a' + i % 26);
  return bytes;
}

// Appends one control message holding |fds| as its data.
void AddControl(std::vector<uint8_t>* control, int level, int type,
                const std::vector<int>& fds) {
  // CMSG_SPACE pads each message to the alignment the reader steps by, while cmsg_len excludes
  // that padding. This lets several calls chain messages back to back.
  const size_t offset = control->size();
  control->resize(offset + CMSG_SPACE(fds.size() * sizeof(int)), 0);
  cmsghdr header = {};
  header.cmsg_len = CMSG_LEN(fds.size() * sizeof(int));
  header.cmsg_level = level;
  header.cmsg_type = type;
  memcpy(control->data() + offset, &header, sizeof(header));
  if (!fds.empty()) {
    memcpy(control->data() + offset + CMSG_LEN(0), fds.data(),
           fds.size() * sizeof(int));
  }
}

// Descriptors the reader may take; checks that it closed all but the one it
// accepted.
class Descriptors {
 public:
  // The read end of a pipe whose write end is closed: a real descriptor the reader can own and
  // close.
  int New() {
    int fds[2];
    EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
    close(fds[1]);
    fds_.push_back(fds[0]);
    return fds[0];
  }
  // A |kept| of -1 matches no descriptor, so every tracked descriptor must be closed.
  void ExpectClosedExcept(int kept) const {
    for (int fd : fds_) {
      if (fd != kept) {
        EXPECT_FALSE(IsOpen(fd)) << "descriptor " << fd << " left open";
      }
    }
  }

 private:
  std::vector<int> fds_;
};

// Version 5 is still accepted with its version reported. A 256-byte record is longer than the
// minimum. The extra descriptors sit after the kept one in the same SCM_RIGHTS message and must be
// closed.
TEST(MojoInitDataTest, AcceptsRecordsAndKeepsOnlyTheirDescriptor) {
  struct Case {
    const char* name;
    uint8_t version;
    size_t size;
    int extra_fds;  // More descriptors in the same control message.
  } cases[] = {
      {"plain", 0, 34, 0},
      {"other version", 5, 34, 0},
      {"longer record", 0, 256, 0},
      {"extra descriptors", 0, 34, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Descriptors descriptors;
    const int fd = descriptors.New();
    std::vector<int> fds = {fd};
    for (int i = 0; i < c.extra_fds; ++i)
      fds.push_back(descriptors.New());
    std::vector<uint8_t> control;
    AddControl(&control, SOL_SOCKET, SCM_RIGHTS, fds);
    const std::vector<uint8_t> bytes = Record(c.version, 32, c.size);

    MojoInitDataReading reading =
        ReadMojoInitData(bytes.data(), bytes.size(), control.data(),
                         control.size());
    ASSERT_TRUE(reading.data) << reading.error;
    EXPECT_EQ(reading.protocol_version, c.version);
    EXPECT_EQ(reading.data->token,
              std::string(reinterpret_cast<const char*>(&bytes[2]), 32));
    EXPECT_EQ(reading.data->platform_fd.get(), fd);
    descriptors.ExpectClosedExcept(fd);
    // Destroying the record must close the descriptor, which shows ownership moved into
    // platform_fd.
    reading.data.reset();
    EXPECT_FALSE(IsOpen(fd));
  }
}

TEST(MojoInitDataTest, RefusedRecordsCloseEveryDescriptor) {
  enum Control { kOneFd, kNone, kWrongType, kShort, kNegative, kEmptyRights };
  struct Case {
    const char* name;
    ssize_t count;
    uint8_t token_length;
    Control control;
    const char* error;
  } cases[] = {
      {"token 31", 34, 31, kOneFd, "Unexpected token length 31"},
      {"token 33", 34, 33, kOneFd, "Unexpected token length 33"},
      {"short", 33, 32, kOneFd, "recvmsg: got 33 bytes, expected >= 34"},
      {"closed", 0, 32, kOneFd, "recvmsg: got 0 bytes, expected >= 34"},
      {"error", -1, 32, kNone, "recvmsg: got -1 bytes, expected >= 34"},
      {"no descriptor", 34, 32, kNone, "No SCM_RIGHTS in control message"},
      {"credentials first", 34, 32, kWrongType,
       "No SCM_RIGHTS in control message"},
      {"truncated control", 34, 32, kShort, "No SCM_RIGHTS in control message"},
      {"negative", 34, 32, kNegative, "Invalid platform FD received"},
      {"rights without fd", 34, 32, kEmptyRights,
       "No SCM_RIGHTS in control message"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Descriptors descriptors;
    std::vector<uint8_t> control;
    switch (c.control) {
      case kOneFd:
        AddControl(&control, SOL_SOCKET, SCM_RIGHTS, {descriptors.New()});
        break;
      case kNone:
        break;
      case kWrongType:
        // The reader only counts descriptors of the first control message. Here that message is
        // SCM_CREDENTIALS, so the SCM_RIGHTS after it does not qualify, yet its descriptor must
        // still be closed.
        AddControl(&control, SOL_SOCKET, SCM_CREDENTIALS, {0, 0, 0});
        AddControl(&control, SOL_SOCKET, SCM_RIGHTS, {descriptors.New()});
        break;
      case kShort:
        // Cut inside the header: the kernel would not have passed the
        // descriptor at all.
        AddControl(&control, SOL_SOCKET, SCM_RIGHTS, {1000});
        // 12 bytes is less than CMSG_LEN(0), so the walk takes nothing and fd 1000 is never taken
        // over.
        control.resize(12);
        break;
      case kNegative:
        // A -1 entry becomes an invalid ScopedFD at the front, giving the invalid-descriptor
        // error. The real descriptor after it is still taken and closed.
        AddControl(&control, SOL_SOCKET, SCM_RIGHTS, {-1, descriptors.New()});
        break;
      case kEmptyRights:
        // The first SCM_RIGHTS message carries no descriptor, so in_first_rights stays 0 and the
        // record is refused despite the second message.
        AddControl(&control, SOL_SOCKET, SCM_RIGHTS, {});
        AddControl(&control, SOL_SOCKET, SCM_RIGHTS, {descriptors.New()});
        break;
    }
    // The buffer always holds 256 bytes, so the short cases prove the reader goes by |count| and
    // not by the buffer.
    const std::vector<uint8_t> bytes = Record(0, c.token_length, 256);
    MojoInitDataReading reading = ReadMojoInitData(
        bytes.data(), c.count, control.empty() ? nullptr : control.data(),
        control.size());
    EXPECT_FALSE(reading.data);
    EXPECT_EQ(reading.error, c.error);
    // The version is reported only when at least the 34-byte minimum arrived.
    EXPECT_EQ(reading.protocol_version.has_value(), c.count >= 34);
    descriptors.ExpectClosedExcept(-1);
  }
}

}  // namespace
}  // namespace arc
