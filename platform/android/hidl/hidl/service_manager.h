/*
 * Declares DirectoryServiceManager, the IServiceManager behind defaultServiceManager(), which
 * answers each call within the calling process from the socket directory and manifest.
 */
#ifndef HIDL_SERVICE_MANAGER_H_
#define HIDL_SERVICE_MANAGER_H_

#include <android/hidl/manager/1.0/IServiceManager.h>

namespace android {
namespace hardware {
namespace details {

// The in-process service manager over the service directory. Lookups never
// wait; notifications are not offered.
class DirectoryServiceManager : public hidl::manager::V1_0::IServiceManager {
 public:
  using IBase = hidl::base::V1_0::IBase;
  using IServiceNotification = hidl::manager::V1_0::IServiceNotification;

  // Connects once and returns null at once when nothing serves the instance.
  Return<sp<IBase>> get(const hidl_string& fqName,
                        const hidl_string& name) override;
  // Registers |service| in this process under |name|; the interface name comes from the object.
  Return<bool> add(const hidl_string& name, const sp<IBase>& service) override;
  // HWBINDER for manifest-listed instances, EMPTY for all others.
  Return<Transport> getTransport(const hidl_string& fqName,
                                 const hidl_string& name) override;
  Return<void> list(list_cb callback) override;
  Return<void> listByInterface(const hidl_string& fqName,
                               listByInterface_cb callback) override;
  Return<bool> registerForNotifications(
      const hidl_string& fqName,
      const hidl_string& name,
      const sp<IServiceNotification>& callback) override;
  Return<void> debugDump(debugDump_cb callback) override;
  // Accepted and ignored.
  Return<void> registerPassthroughClient(const hidl_string& fqName,
                                         const hidl_string& name) override;
};

}  // namespace details
}  // namespace hardware
}  // namespace android

#endif  // HIDL_SERVICE_MANAGER_H_
