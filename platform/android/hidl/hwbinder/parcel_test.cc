// Parcels on their own: what the generated code writes comes back in place
// on the far side, descriptors travel and close with the parcel, and records
// a peer could forge are refused.

#include <fcntl.h>
#include <hidl/HidlBinderSupport.h>
#include <hwbinder/Parcel.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "gtest/gtest.h"

namespace android {
namespace hardware {
namespace {

// Mirrors a struct argument with one embedded member of each kind: a handle carrying a descriptor,
// a string and a vector, each written as a child of the struct's own buffer.
struct Record {
  hidl_handle fd;
  hidl_string name;
  hidl_vec<uint64_t> values;
};

// Writes |record| as the generated code writes a struct argument.
status_t WriteRecord(const Record& record, Parcel* parcel) {
  size_t parent;
  // The struct's bytes go first as a top-level buffer, and |parent| names that buffer so each
  // member can be attached at its offsetof() position. Each later step runs only while the earlier
  // ones returned OK, so the first failure is what gets returned.
  status_t status = parcel->writeBuffer(&record, sizeof(record), &parent);
  if (status == OK)
    status = writeEmbeddedToParcel(record.fd, parcel, parent,
                                   offsetof(Record, fd));
  if (status == OK)
    status = writeEmbeddedToParcel(record.name, parcel, parent,
                                   offsetof(Record, name));
  // Receives the index of the vector's data buffer, which could itself parent embedded elements.
  size_t child;
  if (status == OK)
    status = writeEmbeddedToParcel(record.values, parcel, parent,
                                   offsetof(Record, values), &child);
  return status;
}

// Reads in exactly the order WriteRecord() wrote. |*record| is set to the struct's bytes inside
// |parent| rather than a copy, and the embedded reads resolve its members there, so the result
// must not outlive |parcel|.
status_t ReadRecord(const Parcel& parcel, const Record** record) {
  size_t parent;
  status_t status = parcel.readBuffer(sizeof(Record), &parent,
                                      reinterpret_cast<const void**>(record));
  if (status == OK)
    status = readEmbeddedFromParcel((*record)->fd, parcel, parent,
                                    offsetof(Record, fd));
  if (status == OK)
    status = readEmbeddedFromParcel((*record)->name, parcel, parent,
                                    offsetof(Record, name));
  size_t child;
  if (status == OK)
    status = readEmbeddedFromParcel((*record)->values, parcel, parent,
                                    offsetof(Record, values), &child);
  return status;
}

// Moves |from| to |to| as the socket would, descriptors dup'ed.
status_t Transfer(const Parcel& from, Parcel* to, std::vector<uint8_t>* bytes) {
  std::vector<int> fds;
  // serialize() flattens the parcel into |bytes| and lists the descriptors it carries, in order,
  // in |fds|.
  status_t status = from.serialize(bytes, &fds);
  if (status != OK)
    return status;
  std::vector<base::unique_fd> received;
  // Each descriptor is dup'ed because the receiving parcel takes ownership through unique_fd,
  // while the sender's originals stay open as they would after a real send.
  for (int fd : fds)
    received.emplace_back(fcntl(fd, F_DUPFD_CLOEXEC, 0));
  return to->deserialize(bytes->data(), bytes->size(), std::move(received));
}

bool IsOpen(int fd) {
  // F_GETFD fails only for a number that is not an open descriptor.
  return fcntl(fd, F_GETFD) != -1;
}

class ParcelTest : public ::testing::Test {
 protected:
  // Each test gets a fresh pipe. Its write end is the descriptor the record carries.
  void SetUp() override { ASSERT_EQ(pipe2(pipe_, O_CLOEXEC), 0); }
  void TearDown() override {
    close(pipe_[0]);
    close(pipe_[1]);
  }

  Record MakeRecord() {
    // Builds one descriptor and two ints. As native_handle lays them out, data[0] is the fd and
    // data[1] and data[2] are the ints.
    native_handle_t* handle = native_handle_create(1, 2);
    handle->data[0] = pipe_[1];
    handle->data[1] = 11;
    handle->data[2] = 22;
    Record record;
    // With shouldOwn false, the hidl_handle won't free or close the handle. Tests free it through
    // |owned_| with native_handle_delete(), which frees only the struct, so pipe_[1] is still open
    // for TearDown().
    record.fd.setTo(handle, /*shouldOwn=*/false);
    record.name = "a name";
    // The last value has all 64 bits set, so a round trip that cut values to 32 bits would show.
    record.values = {1, 2, 0xffffffffffffffff};
    owned_ = handle;
    return record;
  }

  int pipe_[2];
  native_handle_t* owned_ = nullptr;
};

TEST_F(ParcelTest, StructReadsInPlaceWithItsEmbeddedObjects) {
  Record record = MakeRecord();
  Parcel sent;
  ASSERT_EQ(WriteRecord(record, &sent), OK);
  Parcel received;
  std::vector<uint8_t> bytes;
  ASSERT_EQ(Transfer(sent, &received, &bytes), OK);

  // No address of the sender travels.
  for (const void* pointer : {static_cast<const void*>(record.name.c_str()),
                              static_cast<const void*>(record.values.data())}) {
    // Each sender pointer is searched for as its 8 native-order bytes anywhere in the flattened
    // parcel. A hit would mean the receiver sees an address from the sender's memory.
    uint64_t value = reinterpret_cast<uintptr_t>(pointer);
    EXPECT_EQ(std::search(bytes.begin(), bytes.end(),
                          reinterpret_cast<uint8_t*>(&value),
                          reinterpret_cast<uint8_t*>(&value) + 8),
              bytes.end());
  }

  const Record* read = nullptr;
  ASSERT_EQ(ReadRecord(received, &read), OK);
  EXPECT_EQ(read->name, "a name");
  EXPECT_EQ(std::vector<uint64_t>(read->values),
            (std::vector<uint64_t>{1, 2, 0xffffffffffffffff}));
  // The handle is rebuilt on the receiving side. Its data[0] is the dup'ed descriptor, so its
  // number is checked by use rather than compared with pipe_[1].
  const native_handle_t* handle = read->fd.getNativeHandle();
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(handle->numFds, 1);
  ASSERT_EQ(handle->numInts, 2);
  EXPECT_EQ(handle->data[1], 11);
  EXPECT_EQ(handle->data[2], 22);
  // The received descriptor is the pipe's write end.
  ASSERT_EQ(write(handle->data[0], "x", 1), 1);
  char byte = 0;
  ASSERT_EQ(::read(pipe_[0], &byte, 1), 1);
  EXPECT_EQ(byte, 'x');
  // Frees only the handle struct MakeRecord() built; pipe_[1] itself is closed in TearDown().
  native_handle_delete(owned_);
}

TEST_F(ParcelTest, ReceivedDescriptorsCloseWithTheParcel) {
  Record record = MakeRecord();
  Parcel sent;
  ASSERT_EQ(WriteRecord(record, &sent), OK);
  int received_fd = -1;
  {
    Parcel received;
    std::vector<uint8_t> bytes;
    ASSERT_EQ(Transfer(sent, &received, &bytes), OK);
    const Record* read = nullptr;
    ASSERT_EQ(ReadRecord(received, &read), OK);
    // Kept only as a number. Once the block ends, |received| is destroyed and this number must no
    // longer be open.
    received_fd = read->fd.getNativeHandle()->data[0];
    EXPECT_TRUE(IsOpen(received_fd));
  }
  EXPECT_FALSE(IsOpen(received_fd));
  native_handle_delete(owned_);
}

TEST_F(ParcelTest, EmptyAndNullMembersRoundTrip) {
  Record record;  // null handle, empty string, empty vector
  Parcel sent;
  ASSERT_EQ(WriteRecord(record, &sent), OK);
  Parcel received;
  std::vector<uint8_t> bytes;
  ASSERT_EQ(Transfer(sent, &received, &bytes), OK);
  const Record* read = nullptr;
  ASSERT_EQ(ReadRecord(received, &read), OK);
  // A null handle comes back as nullptr, not as a handle with zero descriptors.
  EXPECT_EQ(read->fd.getNativeHandle(), nullptr);
  EXPECT_EQ(read->name.size(), 0u);
  // An empty received string still gives a terminated empty C string, not null.
  EXPECT_STREQ(read->name.c_str(), "");
  EXPECT_EQ(read->values.size(), 0u);
}

TEST_F(ParcelTest, ForgedRecordsAreRefused) {
  Record record = MakeRecord();
  Parcel sent;
  ASSERT_EQ(WriteRecord(record, &sent), OK);
  std::vector<uint8_t> good;
  std::vector<int> fds;
  // The genuine flattened bytes are the baseline. Each case forges its own copy, so the cases
  // can't affect one another.
  ASSERT_EQ(sent.serialize(&good, &fds), OK);
  native_handle_delete(owned_);

  // Offsets into the record: header (16), the Record buffer's object header
  // (32) and bytes (48), then the native handle's object header.
  const size_t kFirstObject = 16;
  // Works out to 16 + 32 + sizeof(Record). With the 48-byte Record the comment above assumes, that
  // is byte 96.
  const size_t kHandleObject = kFirstObject + 32 + sizeof(Record);
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>*)> forge;
    // The number of descriptors handed over with the bytes. The genuine record carries exactly
    // one, so 0 and 2 test a count mismatch with the bytes left untouched.
    size_t fds;
  } cases[] = {
      {"truncated", [](auto* b) { b->resize(b->size() - 8); }, 1},
      {"descriptor missing", [](auto*) {}, 0},
      {"descriptor too many", [](auto*) {}, 2},
      {"object count beyond the record",
       [](auto* b) { (*b)[8] = 0xff; }, 1},
      {"child pointer slot past its parent's end",
       [&](auto* b) {
         // This offset lies inside the parent but leaves too little room for an 8-byte pointer.
         // With a 48-byte Record, 44 + 8 ends at 52.
         uint64_t offset = sizeof(Record) - 4;
         memcpy(b->data() + kHandleObject + 24, &offset, 8);
       },
       1},
      {"child naming a later parent",
       [&](auto* b) {
         // Stored at +16 of the handle's object header, which is the field the case label treats
         // as the parent index.
         uint64_t parent = 3;
         memcpy(b->data() + kHandleObject + 16, &parent, 8);
       },
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bytes = good;
    c.forge(&bytes);
    std::vector<base::unique_fd> received;
    for (size_t i = 0; i < c.fds; ++i)
      received.emplace_back(fcntl(pipe_[1], F_DUPFD_CLOEXEC, 0));
    Parcel parcel;
    EXPECT_NE(parcel.deserialize(bytes.data(), bytes.size(), std::move(received)),
              OK);
  }
}

TEST_F(ParcelTest, ReadsThatDoNotMatchTheWritesFail) {
  Record record = MakeRecord();
  Parcel sent;
  ASSERT_EQ(WriteRecord(record, &sent), OK);
  Parcel received;
  std::vector<uint8_t> bytes;
  ASSERT_EQ(Transfer(sent, &received, &bytes), OK);
  native_handle_delete(owned_);

  const void* out = nullptr;
  size_t parent;
  // A buffer read must ask for exactly the size that was written. Asking for 8 bytes more is
  // refused with BAD_VALUE.
  EXPECT_EQ(received.readBuffer(sizeof(Record) + 8, &parent, &out), BAD_VALUE);
  // Rewinds, so the next read starts at the first object wherever the failed read left the
  // position.
  received.setDataPosition(0);
  ASSERT_EQ(received.readBuffer(sizeof(Record), &parent, &out), OK);
  // The next object is the handle at offset 0, not a buffer at offset 16.
  EXPECT_NE(received.readEmbeddedBuffer(7, nullptr, parent, 16, &out), OK);
}

TEST_F(ParcelTest, UnterminatedStringIsRefused) {
  struct Holder {
    hidl_string text;
  } holder;
  char raw[4] = {'a', 'b', 'c', 'd'};
  // The byte after the claimed length travels as the terminator slot, and here it holds 'd'
  // instead of '\0'.
  holder.text.setToExternal(raw, 3);  // claims 3, so 4 bytes travel: "abcd"
  Parcel sent;
  size_t parent;
  ASSERT_EQ(sent.writeBuffer(&holder, sizeof(holder), &parent), OK);
  ASSERT_EQ(writeEmbeddedToParcel(holder.text, &sent, parent, 0), OK);
  Parcel received;
  std::vector<uint8_t> bytes;
  ASSERT_EQ(Transfer(sent, &received, &bytes), OK);
  const Holder* read = nullptr;
  ASSERT_EQ(received.readBuffer(sizeof(Holder), &parent,
                                reinterpret_cast<const void**>(&read)),
            OK);
  // The read checks that slot and refuses the string with BAD_VALUE rather than handing out
  // unterminated text.
  EXPECT_EQ(readEmbeddedFromParcel(read->text, received, parent, 0), BAD_VALUE);
}

TEST_F(ParcelTest, InterfaceObjectsDoNotCrossProcesses) {
  Parcel parcel;
  // A local binder object is refused with INVALID_OPERATION. Only null can be written.
  EXPECT_EQ(parcel.writeStrongBinder(new BHwBinder()), INVALID_OPERATION);
  ASSERT_EQ(parcel.writeStrongBinder(nullptr), OK);
  Parcel received;
  std::vector<uint8_t> bytes;
  ASSERT_EQ(Transfer(parcel, &received, &bytes), OK);
  // Preset to non-null, so the check below shows the read really stored null.
  sp<IBinder> binder = new BHwBinder();
  ASSERT_EQ(received.readNullableStrongBinder(&binder), OK);
  EXPECT_EQ(binder, nullptr);
}

}  // namespace
}  // namespace hardware
}  // namespace android
