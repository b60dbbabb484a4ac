// Copyright 2026 The ZiveraOS Authors

#include "hardware/drm_widevine/testing/RecordingListener.h"

#include <algorithm>
#include <cstdio>

#include "gtest/gtest.h"

namespace arc::test {

std::string Text(const std::vector<uint8_t>& bytes) {
  std::string text;
  for (uint8_t byte : bytes) {
    if (byte >= 0x21 && byte < 0x7f) {
      text.push_back(static_cast<char>(byte));
    } else {
      char hex[3];
      snprintf(hex, sizeof(hex), "%02x", byte);
      text += hex;
    }
  }
  return text;
}

::ndk::ScopedAStatus RecordingListener::onEvent(
    ::aidl::android::hardware::drm::EventType in_eventType,
    const std::vector<uint8_t>& in_sessionId,
    const std::vector<uint8_t>& in_data) {
  Add("event " + std::to_string(static_cast<int>(in_eventType)) + " " +
      Text(in_sessionId) + (in_data.empty() ? "" : " " + Text(in_data)));
  return ::ndk::ScopedAStatus::ok();
}

::ndk::ScopedAStatus RecordingListener::onExpirationUpdate(
    const std::vector<uint8_t>& in_sessionId,
    int64_t in_expiryTimeInMS) {
  Add("expiry " + Text(in_sessionId) + " " + std::to_string(in_expiryTimeInMS));
  return ::ndk::ScopedAStatus::ok();
}

::ndk::ScopedAStatus RecordingListener::onKeysChange(
    const std::vector<uint8_t>& in_sessionId,
    const std::vector<::aidl::android::hardware::drm::KeyStatus>& in_keyStatusList,
    bool in_hasNewUsableKey) {
  std::string line = "keys " + Text(in_sessionId) +
                     " new=" + (in_hasNewUsableKey ? "1" : "0");
  for (const auto& key : in_keyStatusList)
    line += " " + Text(key.keyId) + ":" + std::to_string(static_cast<int>(key.type));
  Add(line);
  return ::ndk::ScopedAStatus::ok();
}

::ndk::ScopedAStatus RecordingListener::onSessionLostState(
    const std::vector<uint8_t>& in_sessionId) {
  Add("lost " + Text(in_sessionId));
  return ::ndk::ScopedAStatus::ok();
}

void RecordingListener::Add(std::string line) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(std::move(line));
  }
  cv_.notify_all();
}

bool RecordingListener::WaitFor(const std::string& line, size_t count) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (cv_.wait_for(lock, std::chrono::seconds(20), [&] {
        return static_cast<size_t>(std::count(lines_.begin(), lines_.end(),
                                               line)) >= count;
      })) {
    return true;
  }
  std::string seen;
  for (const auto& l : lines_)
    seen += "  " + l + "\n";
  ADD_FAILURE() << "the listener never heard \"" << line << "\"; it heard:\n"
                << seen;
  return false;
}

std::vector<std::string> RecordingListener::Lines() {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

}  // namespace arc::test
