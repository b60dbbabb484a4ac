// Copyright 2026 The ZiveraOS Authors

#ifndef HARDWARE_DRM_WIDEVINE_TESTING_RECORDINGLISTENER_H_
#define HARDWARE_DRM_WIDEVINE_TESTING_RECORDINGLISTENER_H_

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <aidl/android/hardware/drm/BnDrmPluginListener.h>

namespace arc::test {

// A plugin listener as the framework has one: it writes down each call as a
// line ("event 1 <session>", "expiry <session> 1500", "keys <session> new=1
// <key>:<status> ...", "lost <session>"), sessions and keys as text.
class RecordingListener
    : public ::aidl::android::hardware::drm::BnDrmPluginListener {
 public:
  ::ndk::ScopedAStatus onEvent(
      ::aidl::android::hardware::drm::EventType in_eventType,
      const std::vector<uint8_t>& in_sessionId,
      const std::vector<uint8_t>& in_data) override;
  ::ndk::ScopedAStatus onExpirationUpdate(const std::vector<uint8_t>& in_sessionId,
                                          int64_t in_expiryTimeInMS) override;
  ::ndk::ScopedAStatus onKeysChange(
      const std::vector<uint8_t>& in_sessionId,
      const std::vector<::aidl::android::hardware::drm::KeyStatus>&
          in_keyStatusList,
      bool in_hasNewUsableKey) override;
  ::ndk::ScopedAStatus onSessionLostState(
      const std::vector<uint8_t>& in_sessionId) override;

  // Waits up to 20 s for |count| lines equal to |line|; false, with what
  // was heard recorded as a test failure, otherwise.
  bool WaitFor(const std::string& line, size_t count = 1);
  std::vector<std::string> Lines();

 private:
  void Add(std::string line);

  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> lines_;
};

// Bytes as the text the listener writes: printable as they are, others as
// two hex digits each.
std::string Text(const std::vector<uint8_t>& bytes);

}  // namespace arc::test

#endif  // HARDWARE_DRM_WIDEVINE_TESTING_RECORDINGLISTENER_H_
