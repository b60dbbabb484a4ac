// Copyright 2026 The ZiveraOS Authors

#ifndef HARDWARE_DRM_WIDEVINE_CRYPTOPLUGIN_H_
#define HARDWARE_DRM_WIDEVINE_CRYPTOPLUGIN_H_

#include <android/binder_auto_utils.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <aidl/android/hardware/drm/BnCryptoPlugin.h>
#include <utils/StrongPointer.h>

#include "hardware/drm_widevine/CdmBridge.h"

namespace arc {

// Decrypts a codec's samples between shared-memory buffers with the keys of
// one DRM session, through the browser's CDM.
class CryptoPlugin : public ::aidl::android::hardware::drm::BnCryptoPlugin {
 public:
  // |init_data| is the framework's session id of the MediaCrypto; it binds
  // the plugin like setMediaDrmSession() when it names an open session.
  CryptoPlugin(android::sp<CdmBridge> bridge,
               const std::vector<uint8_t>& init_data);

  ::ndk::ScopedAStatus decrypt(
      const ::aidl::android::hardware::drm::DecryptArgs& in_args,
      int32_t* _aidl_return) override;
  ::ndk::ScopedAStatus notifyResolution(int32_t in_width,
                                        int32_t in_height) override;
  ::ndk::ScopedAStatus requiresSecureDecoderComponent(const std::string& in_mime,
                                                      bool* _aidl_return) override;
  ::ndk::ScopedAStatus setMediaDrmSession(
      const std::vector<uint8_t>& in_sessionId) override;
  ::ndk::ScopedAStatus setSharedBufferBase(
      const ::aidl::android::hardware::drm::SharedBuffer& in_base) override;
  ::ndk::ScopedAStatus unsetSharedBufferBase(int32_t in_bufferId) override;

 private:
  // A registered shared buffer and, when mmap worked, its mapping.
  class Mapping {
   public:
    Mapping(::ndk::ScopedFileDescriptor fd, size_t size);
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;
    ~Mapping();

    uint8_t* base() const { return base_; }
    size_t size() const { return size_; }

   private:
    ::ndk::ScopedFileDescriptor fd_;
    uint8_t* base_ = nullptr;
    size_t size_ = 0;
  };

  std::shared_ptr<Mapping> findBuffer(int32_t id);
  // The CDM session to decrypt with: the bound session's current one, or
  // the one it had when bound.
  std::string cdmSession();

  const android::sp<CdmBridge> bridge_;

  std::mutex session_mutex_;
  std::vector<uint8_t> session_id_;
  std::string cdm_session_id_;

  std::mutex buffers_mutex_;
  std::map<int32_t, std::shared_ptr<Mapping>> buffers_;
};

}  // namespace arc

#endif  // HARDWARE_DRM_WIDEVINE_CRYPTOPLUGIN_H_
