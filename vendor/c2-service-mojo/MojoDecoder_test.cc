// Copyright 2026 The ZiveraOS Authors
// The decode back end against the stand-in browser's toy accelerator,
// driven as the decode component drives it.

#include "vendor/c2-service-mojo/MojoDecoder.h"

#include <chrono>
#include <memory>
#include <string>

#include "android/testing/log_capture.h"
#include "base/functional/bind.h"
#include "base/synchronization/waitable_event.h"
#include "bridgesupport/MojoProcessSupport.h"
#include "gtest/gtest.h"
#include "vendor/c2-service-mojo/VideoHost.h"
#include "vendor/c2-service-mojo/testing/decoder_harness.h"
#include "vendor/c2-service-mojo/testing/toy_stream.h"
#include "vendor/c2-service-mojo/testing/video_browser.h"

namespace android {
namespace {

using testing::DecoderHarness;
using testing::ScopedAndroidLogCapture;
using testing::VideoBrowser;
using Status = VideoDecoder::DecodeStatus;

constexpr auto kPromptly = std::chrono::seconds(20);
constexpr base::TimeDelta kCreateBound = base::Seconds(20);
// Well inside the back end's own 10 s bound: a wait for a reply that can no
// longer come must end at once.
constexpr base::TimeDelta kAtOnce = base::Seconds(5);

void RunOnMojoThread(base::OnceClosure task) {
  base::WaitableEvent done;
  arc::MojoProcessSupport::GetInstance()->getThread()->getTaskRunner()->PostTask(
      FROM_HERE, base::BindOnce(
                     [](base::OnceClosure task, base::WaitableEvent* done) {
                       std::move(task).Run();
                       done->Signal();
                     },
                     std::move(task), &done));
  done.Wait();
}

class MojoDecoderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test has a browser of its own: forget the last one's host.
    RunOnMojoThread(base::BindOnce([] { GetVideoHost()->reset(); }));
    std::string reason;
    if (!browser_.Start(&reason)) {
      if (!reason.empty())
        GTEST_SKIP() << reason;
      FAIL() << "the browser did not come up:\n" << browser_.Transcript();
    }
  }

  // A harness whose back end is up.
  std::unique_ptr<DecoderHarness> Started(VideoCodec codec = VideoCodec::H264) {
    auto harness = std::make_unique<DecoderHarness>();
    const std::optional<bool> made =
        harness->Create(&MojoDecoder::Create, kCreateBound, codec);
    EXPECT_EQ(made, std::optional<bool>(true)) << browser_.Transcript();
    return made == std::optional<bool>(true) ? std::move(harness) : nullptr;
  }

  // Decodes toy frame |index| as bitstream |id| and waits for its picture.
  std::unique_ptr<VideoFrame> DecodeOne(DecoderHarness* harness,
                                        int32_t id,
                                        uint32_t index,
                                        uint32_t width = 64,
                                        uint32_t height = 36) {
    harness->Run([&](VideoDecoder* decoder) {
      harness->Decode(decoder, id, index, width, height);
    });
    EXPECT_EQ(harness->WaitForStatus("decode " + std::to_string(id)),
              Status::kOk);
    if (!harness->WaitForOutputs(1)) {
      ADD_FAILURE() << "no picture for bitstream " << id << "\n"
                    << browser_.Transcript();
      return nullptr;
    }
    auto outputs = harness->TakeOutputs();
    EXPECT_EQ(outputs.size(), 1u);
    return std::move(outputs.front());
  }

  ScopedAndroidLogCapture log_;
  VideoBrowser browser_;
};

TEST_F(MojoDecoderTest, PicturesShowTheirFramesCroppedToTheVisibleSize) {
  auto harness = Started();
  ASSERT_TRUE(harness);
  for (uint32_t index : {0u, 1u, 2u}) {
    std::unique_ptr<VideoFrame> frame =
        DecodeOne(harness.get(), static_cast<int32_t>(index + 10), index);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->getBitstreamId(), static_cast<int32_t>(index + 10));
    EXPECT_EQ(frame->getVisibleRect(), (Rect{0, 0, 64, 36}));
    EXPECT_TRUE(testing::ShowsToyFrame(frame->getGraphicBlock(), index))
        << "frame " << index;
  }
  // The pool is at the macroblock-aligned coded size.
  ASSERT_EQ(harness->pools().size(), 1u);
  EXPECT_EQ(harness->pools()[0].size, (ui::Size{64, 48}));
}

TEST_F(MojoDecoderTest, AllocatesTheLargerCountPlusExtraAndKeepsItOnSmallerRepeats) {
  auto harness = Started();
  ASSERT_TRUE(harness);
  ASSERT_TRUE(DecodeOne(harness.get(), 1, 0));
  ASSERT_EQ(harness->pools().size(), 1u);
  EXPECT_EQ(harness->pools()[0].count, 12u);  // max(6, 8) + 4
  EXPECT_EQ(log_.Count("Allocating 12 output buffers (6 + 4 extra), coded "
                       "64x48, visible [0,0,64,36]"),
            1u);

  // More buffers at the same size: the pool grows.
  ASSERT_TRUE(browser_.Command("vda-rerequest 12"));
  ASSERT_TRUE(harness->WaitForPools(2));
  EXPECT_EQ(harness->pools()[1].count, 16u);
  // Fewer: the count stays.
  ASSERT_TRUE(browser_.Command("vda-rerequest 2"));
  ASSERT_TRUE(harness->WaitForPools(3));
  EXPECT_EQ(harness->pools()[2].count, 16u);
  EXPECT_EQ(log_.Count("VDA re-requested 12 buffers at same 64x48; "
                       "keeping existing 16"),
            1u);
  ASSERT_TRUE(DecodeOne(harness.get(), 2, 1));

  // A new size mid-stream reallocates at that size.
  std::unique_ptr<VideoFrame> larger = DecodeOne(harness.get(), 3, 2, 100, 70);
  ASSERT_TRUE(larger);
  ASSERT_EQ(harness->pools().size(), 4u);
  EXPECT_EQ(harness->pools()[3].size, (ui::Size{112, 80}));
  EXPECT_EQ(harness->pools()[3].count, 12u);
  EXPECT_EQ(larger->getVisibleRect(), (Rect{0, 0, 100, 70}));
  EXPECT_TRUE(testing::ShowsToyFrame(larger->getGraphicBlock(), 2));
}

TEST_F(MojoDecoderTest, DrainAndFlushFollowTheState) {
  auto harness = Started();
  ASSERT_TRUE(harness);
  // Idle: a drain has nothing to wait for, a flush nothing to abandon.
  harness->Run([&](VideoDecoder* decoder) {
    decoder->drain(harness->Recorder("idle drain"));
    decoder->flush();
  });
  EXPECT_EQ(harness->WaitForStatus("idle drain"), Status::kOk);
  EXPECT_EQ(log_.Count("=> Flushing"), 0u);

  ASSERT_TRUE(DecodeOne(harness.get(), 1, 0));
  harness->Run([&](VideoDecoder* decoder) {
    decoder->drain(harness->Recorder("drain"));
  });
  EXPECT_EQ(harness->WaitForStatus("drain"), Status::kOk);

  // A flush while draining abandons the drain.
  harness->Run([&](VideoDecoder* decoder) {
    harness->Decode(decoder, 2, 1);
    decoder->drain(harness->Recorder("aborted drain"));
    decoder->flush();
  });
  EXPECT_EQ(harness->WaitForStatus("aborted drain"), Status::kAborted);
  EXPECT_EQ(harness->WaitForStatus("decode 2"), Status::kAborted);
  // The accelerator still finishes the buffer it was given.
  EXPECT_TRUE(log_.WaitFor("DecodeCB for bitstreamId 2 already abandoned",
                           kPromptly))
      << browser_.Transcript();
  EXPECT_TRUE(log_.WaitFor("MojoDecoder state Flushing => Idle", kPromptly));
  EXPECT_EQ(harness->errors(), 0u);
}

TEST_F(MojoDecoderTest, AcceleratorErrorIsFinal) {
  ASSERT_TRUE(browser_.Command("vda-error-at 1"));
  auto harness = Started();
  ASSERT_TRUE(harness);
  ASSERT_TRUE(DecodeOne(harness.get(), 1, 0));
  harness->Run([&](VideoDecoder* decoder) { harness->Decode(decoder, 2, 1); });
  ASSERT_TRUE(harness->WaitForErrors(1));
  EXPECT_TRUE(log_.WaitFor("VdaClient::NotifyError(4)", kPromptly));
  harness->Run([&](VideoDecoder* decoder) {
    harness->Decode(decoder, 3, 2);
    decoder->drain(harness->Recorder("drain"));
  });
  EXPECT_EQ(harness->WaitForStatus("decode 3"), Status::kError);
  EXPECT_EQ(harness->WaitForStatus("drain"), Status::kError);
  EXPECT_EQ(harness->errors(), 1u);
}

TEST_F(MojoDecoderTest, TwoDecodersShareOneVideoHost) {
  auto first = Started();
  auto second = Started(VideoCodec::VP9);
  ASSERT_TRUE(first && second);
  ASSERT_TRUE(DecodeOne(first.get(), 1, 0));
  ASSERT_TRUE(DecodeOne(second.get(), 1, 1));
  EXPECT_EQ(browser_.Count("video-bootstrap", /*substring=*/true), 1);
  EXPECT_EQ(browser_.Count("vda-created"), 2);
}

// Mended: a reply that can no longer come fails the start at once.
TEST_F(MojoDecoderTest, PipeClosedBeforeTheInitializeReplyFailsAtOnce) {
  ASSERT_TRUE(browser_.Command("vda-close-before-init 1"));
  DecoderHarness harness;
  EXPECT_EQ(harness.Create(&MojoDecoder::Create, kAtOnce),
            std::optional<bool>(false));
  EXPECT_EQ(log_.Count("Failed to connect to Chrome's VDA"), 1u);
}

// Mended: a host whose browser went away is bootstrapped again.
TEST_F(MojoDecoderTest, ADroppedVideoHostIsBootstrappedAgain) {
  auto first = Started();
  ASSERT_TRUE(first);
  ASSERT_TRUE(browser_.Command("drop-video-host", "dropped-video-host"));
  ASSERT_TRUE(log_.WaitFor("VideoHost connection lost", kPromptly));
  auto second = Started();
  ASSERT_TRUE(second);
  EXPECT_TRUE(browser_.Sees("video-bootstrap 2"));
  EXPECT_TRUE(DecodeOne(second.get(), 1, 0));
}

// Mended: empty and overlong buffers are answered, never left waiting.
TEST_F(MojoDecoderTest, EmptyAndOverlongBuffersAreAnswered) {
  auto harness = Started();
  ASSERT_TRUE(harness);
  harness->Run([&](VideoDecoder* decoder) {
    std::optional<C2ConstLinearBlock> block = testing::ToyFrameBlock(0, 64, 36);
    decoder->decode(std::make_unique<ConstBitstreamBuffer>(1, *block, 0, 0),
                    harness->Recorder("empty"));
  });
  EXPECT_EQ(harness->WaitForStatus("empty"), Status::kOk);
  ASSERT_TRUE(DecodeOne(harness.get(), 2, 0));
  EXPECT_EQ(browser_.Count("vda-decode", /*substring=*/true), 1);

  harness->Run([&](VideoDecoder* decoder) {
    std::optional<C2ConstLinearBlock> block = testing::ToyFrameBlock(1, 64, 36);
    decoder->decode(
        std::make_unique<ConstBitstreamBuffer>(3, *block, 8, block->size()),
        harness->Recorder("overlong"));
  });
  EXPECT_EQ(harness->WaitForStatus("overlong"), Status::kError);
  EXPECT_TRUE(harness->WaitForErrors(1));
  EXPECT_EQ(browser_.Count("vda-decode", /*substring=*/true), 1);
}

// Mended: input that arrives during a flush is decoded once it completes.
TEST_F(MojoDecoderTest, InputQueuedDuringAFlushIsDecodedAfterTheReset) {
  auto harness = Started();
  ASSERT_TRUE(harness);
  ASSERT_TRUE(DecodeOne(harness.get(), 1, 0));
  harness->Run([&](VideoDecoder* decoder) {
    harness->Decode(decoder, 2, 1);
    decoder->flush();
    harness->Decode(decoder, 3, 2);
  });
  EXPECT_EQ(harness->WaitForStatus("decode 2"), Status::kAborted);
  EXPECT_EQ(harness->WaitForStatus("decode 3"), Status::kOk)
      << browser_.Transcript();
  ASSERT_TRUE(harness->WaitForOutputs(1));
  // Bitstream 2's picture may arrive too; bitstream 3's must.
  bool saw_three = false;
  for (int round = 0; round < 2 && !saw_three; ++round) {
    for (auto& frame : harness->TakeOutputs()) {
      if (frame->getBitstreamId() == 3) {
        saw_three = true;
        EXPECT_TRUE(testing::ShowsToyFrame(frame->getGraphicBlock(), 2));
      }
    }
    if (!saw_three) {
      ASSERT_TRUE(harness->WaitForOutputs(1));
    }
  }
  EXPECT_TRUE(saw_three);
}

}  // namespace
}  // namespace android
