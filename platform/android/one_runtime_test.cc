// The Android side's shared runtime: one Mojo core however many libraries
// use it, and LOG() lines in the Android log.

#include <android/log.h>

#include <string>
#include <vector>

#include "android/testing/log_capture.h"
#include "android/testing/pipe_maker.h"
#include "android/testing/pipe_writer.h"
#include "base/logging.h"
#include "gtest/gtest.h"
#include "mojo/core/embedder/embedder.h"
#include "mojo/public/cpp/system/message_pipe.h"

namespace {

// The pipe is made in one library, written through another and read here. That works only if all
// three share one Mojo core.
TEST(OneRuntimeTest, PipeMadeInOneLibraryWorksThroughAnother) {
  mojo::core::Init();
  MojoHandle end0 = 0;
  MojoHandle end1 = 0;
  MakeMessagePipe(&end0, &end1);
  // Both raw handles are adopted by scoped handles, so they close when the test ends.
  mojo::ScopedMessagePipeHandle reader{mojo::MessagePipeHandle(end1)};
  mojo::ScopedMessagePipeHandle writer{mojo::MessagePipeHandle(end0)};

  ASSERT_EQ(WriteText(writer.get().value(), "through the other library"),
            MOJO_RESULT_OK);
  std::vector<uint8_t> bytes;
  std::vector<mojo::ScopedHandle> handles;
  ASSERT_EQ(mojo::ReadMessageRaw(reader.get(), &bytes, &handles),
            MOJO_RESULT_OK);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
            "through the other library");
}

TEST(OneRuntimeTest, LogLinesGoToTheAndroidLogAndToCaptures) {
  logging::ScopedLogCapture capture;
  android::testing::ScopedAndroidLogCapture android_log;
  // One LOG() line must reach both the base log capture and liblog.
  LOG(WARNING) << "a warning from base";

  EXPECT_TRUE(capture.Contains("a warning from base"));
  std::vector<android::testing::AndroidLogLine> lines = android_log.Lines();
  // Exactly one liblog line must arrive, showing the message isn't duplicated on the way. It
  // carries the tag "chromium" and the warning priority.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].tag, "chromium");
  EXPECT_EQ(lines[0].priority, ANDROID_LOG_WARN);
  EXPECT_NE(lines[0].message.find("a warning from base"), std::string::npos);
}

TEST(OneRuntimeTest, AndroidLogCaptureSeesAlogLines) {
  android::testing::ScopedAndroidLogCapture android_log;
  __android_log_print(ANDROID_LOG_ERROR, "some-tag", "value %d", 7);
  // Lines written straight through liblog are counted after formatting, so "value %d" with 7
  // matches "value 7".
  ASSERT_EQ(android_log.Count("value 7"), 1u);
  EXPECT_EQ(android_log.Lines()[0].tag, "some-tag");
}

}  // namespace
