// Transactions as another Android process may send them: the parcel
// parser, then the reads the generated code makes for the bridge's two
// structures. The first byte says how many descriptors came along.

#include <fcntl.h>
#include <hwbinder/Parcel.h>
#include <unistd.h>
#include <vendor/hostlink/bridge/1.0/hwtypes.h>
#include <vendor/hostlink/videobridge/1.0/hwtypes.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

template <typename Struct>
void ReadStruct(const android::hardware::Parcel& parcel) {
  size_t parent = 0;
  const Struct* value = nullptr;
  if (parcel.readBuffer(sizeof(Struct), &parent,
                        reinterpret_cast<const void**>(&value)) !=
      android::OK) {
    return;
  }
  if (readEmbeddedFromParcel(*value, parcel, parent, 0) != android::OK)
    return;
  // Walk every member the reads vouched for.
  volatile size_t length = toString(*value).size();
  (void)length;
}

// The parcel of one transaction, with |count| descriptors.
template <typename Struct>
void ParseAndRead(const uint8_t* data, size_t size, int count) {
  std::vector<android::base::unique_fd> fds;
  for (int i = 0; i < count; ++i)
    fds.emplace_back(open("/dev/null", O_RDONLY | O_CLOEXEC));
  android::hardware::Parcel parcel;
  if (parcel.deserialize(data, size, std::move(fds)) == android::OK)
    ReadStruct<Struct>(parcel);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1)
    return 0;
  const int count = data[0] % 4;
  ParseAndRead<vendor::hostlink::bridge::V1_0::MojoBootstrapChannel>(
      data + 1, size - 1, count);
  ParseAndRead<vendor::hostlink::videobridge::V1_0::MojoBootstrapResult>(
      data + 1, size - 1, count);
  return 0;
}
