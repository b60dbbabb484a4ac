#ifndef HIDL_MQDESCRIPTOR_H_
#define HIDL_MQDESCRIPTOR_H_

#include <cutils/native_handle.h>
#include <hidl/HidlSupport.h>

namespace android {
namespace hardware {

// Fast message queues are not provided: only the descriptor layout exists,
// because the generated code checks its size.
enum MQFlavor : uint32_t {
  kSynchronizedReadWrite = 0x01,
  kUnsynchronizedWrite = 0x02,
};

struct GrantorDescriptor {
  uint32_t flags;
  uint32_t fdIndex;
  uint32_t offset;
  uint64_t extent;
};

template <typename T, MQFlavor flavor>
struct MQDescriptor {
 private:
  hidl_vec<GrantorDescriptor> grantors_;
  details::hidl_pointer<native_handle_t> handle_;
  uint32_t quantum_ = 0;
  uint32_t flags_ = 0;
};

}  // namespace hardware
}  // namespace android

#endif  // HIDL_MQDESCRIPTOR_H_
