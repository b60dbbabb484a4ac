#ifndef HIDL_SERVICE_DIRECTORY_H_
#define HIDL_SERVICE_DIRECTORY_H_

#include <android-base/unique_fd.h>
#include <utils/Errors.h>

#include <string>
#include <vector>

namespace android {
namespace hardware {
namespace details {

// The directory of service sockets: $HWSERVICE_DIR, else /run/hwservices.
std::string ServiceDirectory();

// Whether <dir>/manifest lists "<fq_name>/<instance>".
bool IsInManifest(const std::string& fq_name, const std::string& instance);

// A connection to the instance's socket; invalid (errno set) while nobody
// serves it.
base::unique_fd ConnectToInstance(const std::string& fq_name,
                                  const std::string& instance);

// A listening socket at the instance's path, replacing whatever was there.
// The socket appears under its name only once it accepts connections.
status_t ListenAsInstance(const std::string& fq_name,
                          const std::string& instance,
                          base::unique_fd* listener);

// "<fq_name>/<instance>" for every socket in the directory, or only the
// instance names of |fq_name|.
std::vector<std::string> ListInstances();
std::vector<std::string> ListInstancesOf(const std::string& fq_name);

}  // namespace details
}  // namespace hardware
}  // namespace android

#endif  // HIDL_SERVICE_DIRECTORY_H_
