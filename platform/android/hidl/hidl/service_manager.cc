/*
 * Implements IServiceManager on this process's directory functions: get makes a single non-waiting
 * lookup, add registers a local object here, and the list calls read the socket tree. getTransport
 * answers from the manifest alone, HWBINDER when the instance is listed even if nothing serves it
 * yet, EMPTY otherwise.
 */
#include <hidl/service_manager.h>

#include <hidl/ServiceManagement.h>
#include <hidl/service_directory.h>
#include <log/log.h>

#undef LOG_TAG
#define LOG_TAG "hidl"

namespace android {
namespace hardware {
namespace details {

Return<sp<hidl::base::V1_0::IBase>> DirectoryServiceManager::get(
    const hidl_string& fqName,
    const hidl_string& name) {
  // retry false keeps get from blocking, even on instances the manifest lists.
  return getRawServiceInternal(fqName, name, /*retry=*/false,
                               /*getStub=*/false);
}

Return<bool> DirectoryServiceManager::add(const hidl_string& name,
                                          const sp<IBase>& service) {
  // Any non-OK registration status, including a null or remote object, becomes false.
  return registerAsServiceInternal(service, name) == OK;
}

Return<DirectoryServiceManager::Transport> DirectoryServiceManager::getTransport(
    const hidl_string& fqName,
    const hidl_string& name) {
  return IsInManifest(fqName, name) ? Transport::HWBINDER : Transport::EMPTY;
}

Return<void> DirectoryServiceManager::list(list_cb callback) {
  std::vector<std::string> instances = ListInstances();
  callback(hidl_vec<hidl_string>(instances.begin(), instances.end()));
  return Void();
}

Return<void> DirectoryServiceManager::listByInterface(
    const hidl_string& fqName,
    listByInterface_cb callback) {
  std::vector<std::string> instances = ListInstancesOf(fqName);
  callback(hidl_vec<hidl_string>(instances.begin(), instances.end()));
  return Void();
}

Return<bool> DirectoryServiceManager::registerForNotifications(
    const hidl_string& fqName,
    const hidl_string& name,
    const sp<IServiceNotification>& /* callback */) {
  ALOGE("Registration notifications are not offered (%s/%s)", fqName.c_str(),
        name.c_str());
  // Nothing is recorded and the call reports failure.
  return false;
}

Return<void> DirectoryServiceManager::debugDump(debugDump_cb callback) {
  callback({});
  return Void();
}

Return<void> DirectoryServiceManager::registerPassthroughClient(
    const hidl_string& /* fqName */,
    const hidl_string& /* name */) {
  // Passthrough clients are not tracked, so this does nothing.
  return Void();
}

}  // namespace details
}  // namespace hardware
}  // namespace android
