#ifndef ANDROID_TESTING_LOG_CAPTURE_H_
#define ANDROID_TESTING_LOG_CAPTURE_H_

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace android {
namespace testing {

struct AndroidLogLine {
  int priority;  // android_LogPriority
  std::string tag;
  std::string message;
};

// Collects every line written through liblog in this process (ALOG*, and
// LOG() of the Android side's libchrome under the tag "chromium") while it
// lives, from any thread. The lines still reach stderr. Captures nest.
class ScopedAndroidLogCapture {
 public:
  ScopedAndroidLogCapture();
  ScopedAndroidLogCapture(const ScopedAndroidLogCapture&) = delete;
  ScopedAndroidLogCapture& operator=(const ScopedAndroidLogCapture&) = delete;
  ~ScopedAndroidLogCapture();

  std::vector<AndroidLogLine> Lines() const;
  // Lines whose message contains |text|.
  size_t Count(std::string_view text) const;
  // Blocks until |count| lines contain |text| or |timeout| passed; returns
  // whether they were seen.
  bool WaitFor(std::string_view text,
               std::chrono::milliseconds timeout,
               size_t count = 1) const;

  // Called by the logger hook.
  void Add(AndroidLogLine line);

 private:
  struct State;
  State* const state_;
};

}  // namespace testing
}  // namespace android

#endif  // ANDROID_TESTING_LOG_CAPTURE_H_
