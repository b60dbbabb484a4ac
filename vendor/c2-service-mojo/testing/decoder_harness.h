// Copyright 2026 The ZiveraOS Authors

#ifndef VENDOR_C2_SERVICE_MOJO_TESTING_DECODER_HARNESS_H_
#define VENDOR_C2_SERVICE_MOJO_TESTING_DECODER_HARNESS_H_

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/threading/thread.h"
#include "v4l2_codec2/components/VideoDecoder.h"

namespace android::testing {

// Drives a decode back end the way the decode component does: made on a
// sequence of its own, called only there, with the pool, output and error
// callbacks recording what they see. Waits are bounded.
class DecoderHarness {
 public:
  DecoderHarness();
  DecoderHarness(const DecoderHarness&) = delete;
  DecoderHarness& operator=(const DecoderHarness&) = delete;
  ~DecoderHarness();

  // Makes the back end through |factory|; nullopt if that did not return
  // within |bound|, else whether a back end came back.
  std::optional<bool> Create(const VideoDecoderFactory& factory,
                             base::TimeDelta bound,
                             VideoCodec codec = VideoCodec::H264,
                             size_t min_buffers = 8);
  // Runs |task| with the back end on its sequence and waits for it.
  void Run(std::function<void(VideoDecoder*)> task);

  // Decodes toy frame |index| as bitstream |id|; its status is recorded as
  // "decode <id>". Call inside Run().
  void Decode(VideoDecoder* decoder, int32_t id, uint32_t index,
              uint32_t width = 64, uint32_t height = 36);
  // A callback recording its status under |key|.
  VideoDecoder::DecodeCB Recorder(const std::string& key);

  std::optional<VideoDecoder::DecodeStatus> WaitForStatus(const std::string& key);
  bool WaitForOutputs(size_t count);
  bool WaitForErrors(size_t count);
  bool WaitForPools(size_t count);

  struct PoolRequest {
    ui::Size size;
    size_t count;
  };
  std::vector<PoolRequest> pools();
  // Takes the outputs so far, in order.
  std::vector<std::unique_ptr<VideoFrame>> TakeOutputs();
  size_t errors();

 private:
  bool WaitUntil(const std::function<bool()>& condition);

  base::Thread thread_{"decoder-sequence"};
  std::unique_ptr<VideoDecoder> decoder_;  // Decoder sequence.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, VideoDecoder::DecodeStatus> statuses_;
  std::vector<std::unique_ptr<VideoFrame>> outputs_;
  std::vector<PoolRequest> pools_;
  size_t errors_ = 0;
};

}  // namespace android::testing

#endif  // VENDOR_C2_SERVICE_MOJO_TESTING_DECODER_HARNESS_H_
