#ifndef HIDL_HIDLPASSTHROUGHSUPPORT_H_
#define HIDL_HIDLPASSTHROUGHSUPPORT_H_

#include <android/hidl/base/1.0/IBase.h>

namespace android {
namespace hardware {
namespace details {

void logPassthroughRefused();

// Passthrough (same-process, dlopen'ed) implementations are not supported:
// logs why and returns null, which the generated wrappers turn into
// EX_TRANSACTION_FAILED.
template <typename IType>
sp<IType> wrapPassthrough(sp<IType> iface) {
  if (iface != nullptr)
    logPassthroughRefused();
  return nullptr;
}

}  // namespace details
}  // namespace hardware
}  // namespace android

#endif  // HIDL_HIDLPASSTHROUGHSUPPORT_H_
