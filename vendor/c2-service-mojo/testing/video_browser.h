// Copyright 2026 The ZiveraOS Authors

#ifndef VENDOR_C2_SERVICE_MOJO_TESTING_VIDEO_BROWSER_H_
#define VENDOR_C2_SERVICE_MOJO_TESTING_VIDEO_BROWSER_H_

#include <string>

#include "testing/android_container.h"

namespace android::testing {

// The stand-in browser in an Android container, serving
// IArcVideoBridgeService/default in this process's service directory, and
// the toy accelerators behind it. Steered by its command lines.
class VideoBrowser {
 public:
  VideoBrowser();
  VideoBrowser(const VideoBrowser&) = delete;
  VideoBrowser& operator=(const VideoBrowser&) = delete;

  // False with |reason| when the container cannot be made (tests skip);
  // a browser that does not come up fails the test.
  bool Start(std::string* reason);
  // Sends |command| and waits until the browser has taken it: until it
  // echoes the command, or says |done|.
  bool Command(const std::string& command, const std::string& done = {});
  // Waits for the |count|th event line equal to (or, with |substring|,
  // containing) |event|.
  bool Sees(const std::string& event, int count = 1, bool substring = false);
  int Count(const std::string& event, bool substring = false);
  std::string Transcript();

 private:
  zivera::test::AndroidContainer container_;
};

}  // namespace android::testing

#endif  // VENDOR_C2_SERVICE_MOJO_TESTING_VIDEO_BROWSER_H_
