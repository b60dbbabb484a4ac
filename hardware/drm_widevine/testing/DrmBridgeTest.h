// Copyright 2026 The ZiveraOS Authors

#ifndef HARDWARE_DRM_WIDEVINE_TESTING_DRMBRIDGETEST_H_
#define HARDWARE_DRM_WIDEVINE_TESTING_DRMBRIDGETEST_H_

#include <android/binder_auto_utils.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <aidl/android/hardware/drm/ICryptoPlugin.h>
#include <aidl/android/hardware/drm/IDrmPlugin.h>
#include <aidl/android/hardware/drm/KeyType.h>
#include <aidl/android/hardware/drm/SharedBuffer.h>
#include <utils/StrongPointer.h>

#include "android/testing/log_capture.h"
#include "gtest/gtest.h"
#include "hardware/drm_widevine/CdmBridge.h"
#include "hardware/drm_widevine/DrmFactory.h"
#include "hardware/drm_widevine/testing/RecordingListener.h"
#include "testing/android_container.h"

namespace arc::test {

// How long a test waits for anything that should happen promptly.
inline constexpr std::chrono::seconds kPromptly{20};
// What arcbridge-hal logs once it knows the browser takes CDM registrations.
inline constexpr char kBrowserVersionKnown[] =
    "Chrome OS ArcBridgeHost version: 71";

// A key of the fake CDM's licenses: 16-byte id, 16-byte AES key, and the
// status (a CdmKeyStatus value) the license gives it.
struct LicenseKey {
  std::vector<uint8_t> id;
  std::vector<uint8_t> key;
  uint8_t status = 0;
};
std::vector<uint8_t> License(const std::vector<LicenseKey>& keys);
std::vector<uint8_t> Bytes(const std::string& text);

// A shared-memory buffer as a codec hands one to a crypto plugin.
class SharedMemory {
 public:
  // |file_size| may be smaller than |size|, as a broken client's may.
  SharedMemory(int32_t id, size_t size, size_t file_size);
  SharedMemory(int32_t id, size_t size) : SharedMemory(id, size, size) {}
  ~SharedMemory();

  // The registration, with a new descriptor of the buffer.
  ::aidl::android::hardware::drm::SharedBuffer Registration() const;
  // A range of it, as the source or destination of a sample.
  ::aidl::android::hardware::drm::SharedBuffer Range(int64_t offset,
                                                     int64_t size) const;
  uint8_t* data() const { return data_; }

 private:
  const int32_t id_;
  const size_t size_;
  ::ndk::ScopedFileDescriptor fd_;
  uint8_t* data_ = nullptr;
};

// The DRM service's plugins in this process, as the framework calls them,
// with the browser's fake CDM behind the real arcbridge-hal in an Android
// container. SetUp starts both and the bridge, and waits until the browser
// has answered Init.
class DrmBridgeTest : public testing::Test {
 protected:
  DrmBridgeTest();
  ~DrmBridgeTest() override;

  void SetUp() override;

  // Sends the fake CDM a command and waits for its "<command> ok".
  bool Browser(const std::string& command);
  bool BrowserSees(const std::string& event, int count = 1);
  int BrowserCount(const std::string& event);
  // Waits for a log line of this process containing |text|.
  bool Logged(const std::string& text, size_t count = 1);

  std::shared_ptr<::aidl::android::hardware::drm::IDrmPlugin> NewDrmPlugin(
      std::shared_ptr<RecordingListener> listener = nullptr);
  std::shared_ptr<::aidl::android::hardware::drm::ICryptoPlugin>
  NewCryptoPlugin(const std::vector<uint8_t>& session_id = {});
  std::vector<uint8_t> OpenSession(
      ::aidl::android::hardware::drm::IDrmPlugin* plugin);
  // getKeyRequest then provideKeyResponse with |keys|: the key-set id.
  std::vector<uint8_t> Provision(
      ::aidl::android::hardware::drm::IDrmPlugin* plugin,
      const std::vector<uint8_t>& session_id,
      const std::vector<LicenseKey>& keys,
      ::aidl::android::hardware::drm::KeyType type =
          ::aidl::android::hardware::drm::KeyType::STREAMING);

  zivera::test::AndroidContainer container_;
  android::testing::ScopedAndroidLogCapture log_;
  android::sp<CdmBridge> bridge_;
  std::shared_ptr<DrmFactory> factory_;
};

// The service-specific error of |status| and its message, "OK" when it is
// fine, for comparisons: "4 no Widevine CDM on the Chrome side".
std::string Describe(const ::ndk::ScopedAStatus& status);

}  // namespace arc::test

#endif  // HARDWARE_DRM_WIDEVINE_TESTING_DRMBRIDGETEST_H_
