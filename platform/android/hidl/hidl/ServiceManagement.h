#ifndef HIDL_SERVICEMANAGEMENT_H_
#define HIDL_SERVICEMANAGEMENT_H_

#include <android/hidl/base/1.0/IBase.h>
#include <android/hidl/manager/1.0/IServiceManager.h>
#include <hidl/HidlBinderSupport.h>
#include <sys/types.h>
#include <utils/StrongPointer.h>

#include <string>

namespace android {
namespace hardware {

// Services live in a directory (HWSERVICE_DIR, else /run/hwservices): one
// socket per instance at <dir>/<fqName>/<instance>. <dir>/manifest lists
// the instances this device declares, one "<fqName>/<instance>" a line,
// and getService() waits only for those.
//
// The manager is an in-process object over that directory.
sp<hidl::manager::V1_0::IServiceManager> defaultServiceManager();

namespace details {

// Connects to |descriptor|/|instance|. With |retry|, waits for an instance
// listed in the manifest (logging once a second) and returns null at once
// for any other. A local instance of this process comes back as itself.
// Passthrough (|getStub|) is refused: null and a log line.
sp<hidl::base::V1_0::IBase> getRawServiceInternal(const std::string& descriptor,
                                                  const std::string& instance,
                                                  bool retry,
                                                  bool getStub);

template <typename BpType,
          typename IType = typename BpType::Pure,
          typename = std::enable_if_t<
              std::is_same<i_tag, typename IType::_hidl_tag>::value>,
          typename = std::enable_if_t<
              std::is_same<bphw_tag, typename BpType::_hidl_tag>::value>>
sp<IType> getServiceInternal(const std::string& instance,
                             bool retry,
                             bool getStub) {
  sp<hidl::base::V1_0::IBase> base =
      getRawServiceInternal(IType::descriptor, instance, retry, getStub);
  if (base == nullptr)
    return nullptr;
  if (base->isRemote()) {
    // The socket's path names the interface, so the far end serves it.
    return sp<IType>(new BpType(getOrCreateCachedBinder(base.get())));
  }
  return IType::castFrom(base);
}

// Listens for |service| under its descriptor and |name|, replacing an
// earlier instance of that name, and starts the thread pool.
status_t registerAsServiceInternal(const sp<hidl::base::V1_0::IBase>& service,
                                   const std::string& name);

pid_t getPidIfSharable();
bool debuggable();

}  // namespace details
}  // namespace hardware
}  // namespace android

#endif  // HIDL_SERVICEMANAGEMENT_H_
