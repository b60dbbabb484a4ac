// Copyright 2026 The ZiveraOS Authors

#include "vendor/c2-service-mojo/testing/video_browser.h"

#include "base/time/time.h"

namespace android::testing {
namespace {

constexpr base::TimeDelta kPromptly = base::Seconds(20);

}  // namespace

VideoBrowser::VideoBrowser()
    : container_({ARCBRIDGE_HAL_PATH, FAKE_ARC_HOST_PATH,
                  ARCBRIDGE_HAL_MANIFEST_PATH}) {}

bool VideoBrowser::Start(std::string* reason) {
  // Only these two steps are given |reason|; a host that fails to start or never reports
  // video-registered returns false without it.
  if (!container_.MakeServiceDirectory(reason) ||
      !container_.EnterNamespace(reason)) {
    return false;
  }
  return container_.StartHost() && Sees("video-registered");
}

bool VideoBrowser::Command(const std::string& command,
                           const std::string& done) {
  const std::string& ack = done.empty() ? command : done;
  // The acknowledgement, by default the command itself, is counted before sending so an earlier
  // identical line cannot satisfy the wait: with 2 already seen, Sees() waits for a count of 3.
  const int before = Count(ack);
  return container_.host().Send(command) && Sees(ack, before + 1);
}

bool VideoBrowser::Sees(const std::string& event, int count, bool substring) {
  return container_.host().WaitFor(event, kPromptly, substring, count);
}

int VideoBrowser::Count(const std::string& event, bool substring) {
  return container_.host().Count(event, substring);
}

std::string VideoBrowser::Transcript() {
  return container_.host().Transcript();
}

}  // namespace android::testing
