// FrameSinkCaptureSource against a browser end in this process, over real
// message pipes and real shared buffers.

#include "capture/framesink_capture_source.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/functional/bind.h"
#include "base/logging.h"
#include "base/run_loop.h"
#include "base/task/single_thread_task_executor.h"
#include "capture/testing/scripted_frame_sink_service.h"
#include "mojo/core/embedder/scoped_ipc_support.h"
#include "mojo/public/cpp/system/buffer.h"

namespace zivera::vnc::capture {
namespace {

// Prefix of the warning logged when a buffer cannot be mapped; the tests append the size and the
// closing parenthesis.
constexpr char kMapFailed[] = "FrameSink: shmem map failed (need ";

// A frame as it arrived; pixels copied during the callback.
struct ReceivedFrame {
  // Set for the end-of-stream signal, which carries no frame.
  bool null = false;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t stride = 0;
  std::vector<DamageRect> damage;
  std::vector<uint8_t> rows;  // 4 * width bytes of each row
};

// Counts the mappings made, and makes them for real.
class CountingMapper : public SharedMemoryMapper {
 public:
  // Counts before delegating, so the tests can tell kept mappings from new ones.
  std::unique_ptr<ReadOnlyMapping> Map(int fd, size_t size) override {
    ++maps;
    return SharedMemoryMapper::System()->Map(fd, size);
  }
  int maps = 0;
};

// Byte i holds the low byte of i * 7 + seed. With seed 1, byte 0 is 1 and byte 1 is 8.
mojo::ScopedSharedBufferHandle PatternBuffer(uint64_t size, uint8_t seed) {
  mojo::ScopedSharedBufferHandle buffer =
      mojo::SharedBufferHandle::Create(size);
  mojo::ScopedSharedBufferMapping mapping = buffer->Map(size);
  auto* bytes = static_cast<uint8_t*>(mapping->get());
  for (uint64_t i = 0; i < size; ++i)
    bytes[i] = static_cast<uint8_t>(i * 7 + seed);
  return buffer;
}

class FrameSinkCaptureSourceTest : public testing::Test {
 protected:
  FrameSinkCaptureSourceTest()
      : ipc_(executor_.task_runner(),
             mojo::core::ScopedIPCSupport::ShutdownPolicy::CLEAN) {}

  // Destroys the source first, then drains the tasks it queued while the executor and IPC support
  // still exist.
  void TearDown() override {
    source_.reset();
    Flush();
  }

  void StartSource(int64_t display = 1) {
    source_ =
        std::make_unique<FrameSinkCaptureSource>(&browser_, display, &mapper_);
    // The flush delivers the browser's StartCapture reply.
    ASSERT_TRUE(source_->Start(Callback()));
    Flush();
  }

  FrameCallback Callback() {
    return base::BindRepeating(&FrameSinkCaptureSourceTest::OnFrame,
                               base::Unretained(this));
  }

  // Frame data is borrowed, so the rows are copied here during the call.
  void OnFrame(std::unique_ptr<Frame> frame) {
    ReceivedFrame received;
    if (!frame) {
      received.null = true;
    } else {
      received.width = frame->width;
      received.height = frame->height;
      received.stride = frame->stride;
      received.damage = frame->damage;
      for (uint32_t y = 0; y < frame->height; ++y) {
        const uint8_t* row = frame->data + uint64_t{y} * frame->stride;
        received.rows.insert(received.rows.end(), row, row + 4 * frame->width);
      }
    }
    frames_.push_back(std::move(received));
  }

  // Delivers everything queued on the in-process pipes.
  void Flush() {
    // RunUntilIdle is repeated so that tasks posted while handling delivered messages also run.
    for (int i = 0; i < 5; ++i)
      base::RunLoop().RunUntilIdle();
  }

  // Sends a well-formed width x height frame and delivers it.
  void SendFrame(uint32_t width, uint32_t height, uint8_t seed = 0) {
    // Rows are packed: the stride is exactly width * 4, and the size is exactly width * height *
    // 4.
    const uint64_t size = uint64_t{width} * height * 4;
    browser_.SendFrame(PatternBuffer(size, seed).get(), size, width, height,
                       width * 4);
    Flush();
  }

  size_t NullFrames() const {
    size_t count = 0;
    for (const ReceivedFrame& frame : frames_)
      count += frame.null;
    return count;
  }

  base::SingleThreadTaskExecutor executor_;
  mojo::core::ScopedIPCSupport ipc_;
  ScriptedFrameSinkService browser_;
  CountingMapper mapper_;
  std::unique_ptr<FrameSinkCaptureSource> source_;
  std::vector<ReceivedFrame> frames_;
};

TEST_F(FrameSinkCaptureSourceTest, FramesArriveWithPixelsAndDamageUnchanged) {
  logging::ScopedLogCapture capture;
  StartSource(3);
  EXPECT_EQ(browser_.calls(), std::vector<std::string>{"start 3"});
  EXPECT_TRUE(capture.Contains("FrameSink StartCapture result=0"));

  // Rows with padding between them; only width * 4 bytes of each are read.
  const uint32_t width = 5, height = 3, stride = 24;
  // 24 * 2 + 20 = 68 bytes, the smallest size the geometry check accepts.
  const uint64_t size = uint64_t{stride} * (height - 1) + width * 4;
  mojo::ScopedSharedBufferHandle buffer = PatternBuffer(size, 1);
  std::vector<mojom::DamageRectPtr> damage;
  damage.push_back(mojom::DamageRect::New(-4, 1, 100, 2));  // reaches out
  damage.push_back(mojom::DamageRect::New(0, 0, 1, 1));
  browser_.SendFrame(buffer.get(), size, width, height, stride,
                     std::move(damage));
  SendFrame(2, 2);  // empty damage: the whole frame
  ASSERT_EQ(frames_.size(), 2u);

  const ReceivedFrame& first = frames_[0];
  EXPECT_EQ(first.width, width);
  EXPECT_EQ(first.height, height);
  EXPECT_EQ(first.stride, stride);
  ASSERT_EQ(first.damage.size(), 2u);
  EXPECT_EQ(first.damage[0].x, -4);
  EXPECT_EQ(first.damage[0].width, 100);
  EXPECT_EQ(first.damage[1].height, 1);
  // Row y, byte i comes from buffer offset y * stride + i, filled by PatternBuffer with seed 1.
  std::vector<uint8_t> expected;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t i = 0; i < width * 4; ++i)
      expected.push_back(static_cast<uint8_t>((y * stride + i) * 7 + 1));
  }
  EXPECT_EQ(first.rows, expected);
  EXPECT_TRUE(frames_[1].damage.empty());
  // No SetTargetFps call was made, so the default of 30 is reported.
  EXPECT_EQ(source_->target_fps(), 30);
}

TEST_F(FrameSinkCaptureSourceTest, UnreadableGeometriesAreDropped) {
  struct Case {
    const char* name;
    uint64_t size;
    uint32_t width, height, stride;
  };
  // Traces: 4 * 15 bytes is below the 16-byte row; 3 * 16 + 16 = 64 exceeds 63; 2 * 0xFFFFFFF0 + 8
  // in 64 bits far exceeds 4096; 1 * 16 + 16 = 32 exceeds 27.
  const Case cases[] = {
      {"zero width", 64, 0, 4, 16},
      {"zero height", 64, 4, 0, 16},
      {"too wide for RFB", 4 * 65536, 65536, 1, 4 * 65536},
      {"too tall for RFB", 4 * 65536, 1, 65536, 4},
      {"stride below a row", 64, 4, 4, 15},
      {"rows past the end", 63, 4, 4, 16},
      {"stride overflowing 32 bits", 4096, 2, 3, 0xFFFFFFF0u},
      {"last row past the end", 4 * 3 + 4 * 4 - 1, 4, 2, 12 + 4},
  };
  StartSource();
  for (const Case& c : cases) {
    logging::ScopedLogCapture capture;
    mojo::ScopedSharedBufferHandle buffer = PatternBuffer(c.size, 0);
    browser_.SendFrame(buffer.get(), c.size, c.width, c.height, c.stride);
    Flush();
    EXPECT_TRUE(frames_.empty()) << c.name;
    EXPECT_TRUE(
        capture.ContainsSubstring("FrameSink: dropping frame with unreadable"))
        << c.name;
  }
  // The stream goes on.
  SendFrame(65535, 1);
  // 65535 is the largest side accepted.
  SendFrame(1, 1);
  EXPECT_EQ(frames_.size(), 2u);
}

TEST_F(FrameSinkCaptureSourceTest, ABufferSmallerThanItsSizeIsNotMapped) {
  StartSource();
  logging::ScopedLogCapture capture;
  mojo::ScopedSharedBufferHandle buffer = PatternBuffer(4096, 0);
  // The 4096-byte buffer claims 8192 bytes, so it is refused after unwrapping and before the
  // mapper, which leaves maps at 0.
  browser_.SendFrame(buffer.get(), 8192, 32, 64, 128);
  Flush();
  EXPECT_TRUE(frames_.empty());
  EXPECT_TRUE(capture.Contains(std::string(kMapFailed) + "8192 bytes)"));
  EXPECT_EQ(mapper_.maps, 0);
  SendFrame(4, 4);
  EXPECT_EQ(frames_.size(), 1u);
}

TEST_F(FrameSinkCaptureSourceTest, PooledBuffersAreMappedOnce) {
  StartSource();
  const uint32_t width = 16, height = 8;
  const uint64_t size = width * height * 4;
  std::vector<mojo::ScopedSharedBufferHandle> pool;
  for (uint8_t i = 0; i < 3; ++i)
    pool.push_back(PatternBuffer(size, i));
  for (int frame = 0; frame < 12; ++frame) {
    // Three buffers rotate. Only each buffer's first use maps, because all three fit in the four
    // kept mappings.
    browser_.SendFrame(pool[frame % 3].get(), size, width, height, width * 4);
    Flush();
  }
  ASSERT_EQ(frames_.size(), 12u);
  EXPECT_EQ(mapper_.maps, 3);
  // Each frame still shows its own buffer.
  EXPECT_EQ(frames_[4].rows[0], 1);
  EXPECT_EQ(frames_[5].rows[0], 2);

  // A fresh buffer for every frame: each is mapped, at most four are kept.
  for (uint8_t i = 0; i < 6; ++i)
    SendFrame(width, height, i);
  // 3 pooled mappings plus 6 fresh ones give 9, and the list is capped at four entries.
  EXPECT_EQ(mapper_.maps, 9);
  EXPECT_EQ(source_->kept_mappings(), FrameBufferMappings::kCapacity);

  // The same memory with another size is another mapping.
  browser_.SendFrame(pool[0].get(), size / 2, width, height / 2, width * 4);
  Flush();
  EXPECT_EQ(mapper_.maps, 10);

  source_->Stop();
  // Stop clears the kept mappings.
  EXPECT_EQ(source_->kept_mappings(), 0u);
}

TEST_F(FrameSinkCaptureSourceTest, StartWhileStreamingKeepsTheStream) {
  StartSource();
  int other_calls = 0;
  // The refused Start must not replace the callback, so the lambda's counter stays 0.
  EXPECT_FALSE(source_->Start(base::BindRepeating(
      [](int* calls, std::unique_ptr<Frame>) { ++*calls; }, &other_calls)));
  Flush();
  EXPECT_EQ(browser_.calls(), std::vector<std::string>{"start 1"});
  SendFrame(2, 2);
  EXPECT_EQ(frames_.size(), 1u);
  EXPECT_EQ(other_calls, 0);
}

TEST_F(FrameSinkCaptureSourceTest, StartWithoutTheBrowserFails) {
  browser_.set_available(false);
  source_ = std::make_unique<FrameSinkCaptureSource>(&browser_, 1, &mapper_);
  logging::ScopedLogCapture capture;
  EXPECT_FALSE(source_->Start(Callback()));
  EXPECT_TRUE(capture.Contains("FrameSink unavailable; cannot start"));
  // Start failed, so the source is not streaming and the switch is refused as well.
  EXPECT_FALSE(source_->SwitchDisplay(2));
  Flush();
  EXPECT_TRUE(browser_.calls().empty());
}

TEST_F(FrameSinkCaptureSourceTest, PauseAndResumeRestartOnAFreshPipe) {
  logging::ScopedLogCapture capture;
  StartSource();
  source_->Pause();
  source_->Pause();  // once only
  Flush();
  // A frame already on its way on the old pipe is still delivered.
  ASSERT_EQ(browser_.consumers().size(), 1u);
  SendFrame(2, 2);
  EXPECT_EQ(frames_.size(), 1u);

  source_->Resume();
  Flush();
  EXPECT_EQ(browser_.calls(),
            (std::vector<std::string>{"start 1", "stop 1", "start 1"}));
  EXPECT_TRUE(capture.Contains("FrameSink Resume StartCapture result=0"));
  ASSERT_EQ(browser_.consumers().size(), 2u);
  EXPECT_FALSE(browser_.consumers()[0].is_connected());
  SendFrame(2, 2);
  EXPECT_EQ(frames_.size(), 2u);
  // Pause and Resume never end the stream.
  EXPECT_EQ(NullFrames(), 0u);
}

TEST_F(FrameSinkCaptureSourceTest,
       SwitchWhilePausedStartsTheNewDisplayOnResume) {
  StartSource(1);
  source_->Pause();
  logging::ScopedLogCapture capture;
  EXPECT_TRUE(source_->SwitchDisplay(2));
  Flush();
  EXPECT_TRUE(capture.Contains("FrameSink switching display 1 -> 2"));
  // One stop comes from Pause, the other from the switch, which stops the old display even while
  // paused.
  EXPECT_EQ(browser_.calls(),
            (std::vector<std::string>{"start 1", "stop 1", "stop 1"}));
  source_->Resume();
  Flush();
  // The switch only recorded display 2; Resume is what requests it.
  EXPECT_EQ(browser_.calls().back(), "start 2");
  EXPECT_EQ(source_->display_id(), 2);
}

TEST_F(FrameSinkCaptureSourceTest, SwitchStopsTheOldDisplayAndStartsTheNew) {
  StartSource(1);
  logging::ScopedLogCapture capture;
  EXPECT_TRUE(source_->SwitchDisplay(5));
  Flush();
  EXPECT_EQ(browser_.calls(),
            (std::vector<std::string>{"start 1", "stop 1", "start 5"}));
  EXPECT_TRUE(capture.Contains("FrameSink switch StartCapture ok display=5"));
  SendFrame(3, 3);
  EXPECT_EQ(frames_.size(), 1u);
}

TEST_F(FrameSinkCaptureSourceTest, ARefusedSwitchEndsTheStreamOnce) {
  for (auto result :
       {mojom::CaptureResult::kInvalidDisplay, mojom::CaptureResult::kFailed}) {
    frames_.clear();
    browser_.set_capture_result(mojom::CaptureResult::kOk);
    // Only the switch's StartCapture gets the refusing result.
    StartSource(1);
    browser_.set_capture_result(result);
    logging::ScopedLogCapture capture;
    EXPECT_TRUE(source_->SwitchDisplay(9));
    Flush();
    EXPECT_TRUE(capture.Contains(
        "FrameSink switch StartCapture failed result=" +
        std::to_string(static_cast<int>(result)) + "; dropping stream"));
    ASSERT_EQ(frames_.size(), 1u);
    // The single null frame comes from EndStream.
    EXPECT_TRUE(frames_[0].null);
    EXPECT_FALSE(source_->streaming());
    // The refused pipe is closed; nothing more arrives.
    EXPECT_FALSE(browser_.consumers().back().is_connected());
  }
}

TEST_F(FrameSinkCaptureSourceTest, AStaleSwitchRefusalEndsNothing) {
  // Holds the StartCapture replies, so both switch replies are pending together.
  browser_.set_defer_replies(true);
  StartSource(1);
  browser_.set_capture_result(mojom::CaptureResult::kFailed);
  EXPECT_TRUE(source_->SwitchDisplay(2));
  EXPECT_TRUE(source_->SwitchDisplay(3));
  Flush();
  // The refusal of display 2 comes after display 3 was asked for.
  browser_.AnswerPendingStarts();
  Flush();
  ASSERT_EQ(NullFrames(), 1u);  // display 3's own refusal only
}

TEST_F(FrameSinkCaptureSourceTest, TheStreamEndsOnceWhenTheBrowserStopsIt) {
  StartSource();
  logging::ScopedLogCapture capture;
  browser_.latest_consumer()->OnStreamStopped();
  // The second call finds streaming_ false and sends nothing.
  browser_.latest_consumer()->OnStreamStopped();
  Flush();
  EXPECT_TRUE(capture.Contains("FrameSink stream stopped by Chrome"));
  ASSERT_EQ(frames_.size(), 1u);
  EXPECT_TRUE(frames_[0].null);
  // No StopCapture for a stream the browser ended.
  EXPECT_EQ(browser_.calls(), std::vector<std::string>{"start 1"});
}

TEST_F(FrameSinkCaptureSourceTest, AClosedConsumerPipeEndsTheStream) {
  StartSource();
  logging::ScopedLogCapture capture;
  // Closing the browser's end runs the source's disconnect handler.
  browser_.consumers().back().reset();
  Flush();
  EXPECT_TRUE(
      capture.Contains("FrameSink consumer pipe disconnected (Chrome gone?)"));
  ASSERT_EQ(frames_.size(), 1u);
  EXPECT_TRUE(frames_[0].null);
}

TEST_F(FrameSinkCaptureSourceTest, NothingArrivesAfterStop) {
  StartSource();
  const uint64_t size = 64;
  mojo::ScopedSharedBufferHandle buffer = PatternBuffer(size, 0);
  // The frame is queued before Stop resets the receiver, so it is never delivered and never
  // mapped.
  browser_.SendFrame(buffer.get(), size, 4, 4, 16);
  source_->Stop();
  // The second Stop finds streaming_ false and sends no further StopCapture.
  source_->Stop();
  Flush();
  EXPECT_TRUE(frames_.empty());
  EXPECT_EQ(browser_.calls(), (std::vector<std::string>{"start 1", "stop 1"}));
  EXPECT_FALSE(browser_.consumers().back().is_connected());
  EXPECT_EQ(mapper_.maps, 0);
}

TEST_F(FrameSinkCaptureSourceTest, DestructionStopsAndOutlivesItsReplies) {
  browser_.set_defer_replies(true);
  StartSource();
  EXPECT_TRUE(source_->SwitchDisplay(2));
  Flush();
  // Destruction runs Stop, whose StopCapture names the current display, 2.
  source_.reset();
  Flush();
  EXPECT_EQ(browser_.calls().back(), "stop 2");
  browser_.set_capture_result(mojom::CaptureResult::kFailed);
  // Replies answered after destruction reach no handler through the weak pointer, so even a
  // refused switch adds no frame.
  browser_.AnswerPendingStarts();
  Flush();
  EXPECT_TRUE(frames_.empty());
}

TEST_F(FrameSinkCaptureSourceTest, TargetFpsIsStoredAtLeastOne) {
  FrameSinkCaptureSource source(&browser_, 1, &mapper_);
  // 0 and -5 are stored as 1; 12 is kept.
  for (auto [fps, stored] : {std::pair{0, 1}, {-5, 1}, {12, 12}}) {
    source.SetTargetFps(fps);
    EXPECT_EQ(source.target_fps(), stored);
  }
}

TEST(FrameSinkCaptureSourceDeathTest, NeedsTheBrowserLink) {
  // The failing CHECK's message includes the checked expression, so the death message is matched
  // on its text.
  EXPECT_DEATH(FrameSinkCaptureSource(nullptr, 1), "chrome_");
}

}  // namespace
}  // namespace zivera::vnc::capture
