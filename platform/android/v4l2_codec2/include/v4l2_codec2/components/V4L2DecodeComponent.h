// Copyright 2026 The ZiveraOS Authors

#ifndef PLATFORM_ANDROID_V4L2_CODEC2_COMPONENTS_V4L2DECODECOMPONENT_H_
#define PLATFORM_ANDROID_V4L2_CODEC2_COMPONENTS_V4L2DECODECOMPONENT_H_

#include <C2Component.h>
#include <C2ComponentFactory.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "base/memory/weak_ptr.h"
#include "base/threading/thread.h"
#include "v4l2_codec2/common/VideoTypes.h"
#include "v4l2_codec2/components/VideoDecoder.h"

namespace android {

// The decoder's interface: its name, id and codec.
class V4L2DecodeInterface : public C2ComponentInterface {
 public:
  V4L2DecodeInterface(std::string name, c2_node_id_t id, VideoCodec codec)
      : name_(std::move(name)), id_(id), codec_(codec) {}
  C2String getName() const override { return name_; }
  c2_node_id_t getId() const override { return id_; }
  VideoCodec getVideoCodec() const { return codec_; }

 private:
  const std::string name_;
  const c2_node_id_t id_;
  const VideoCodec codec_;
};

// A Codec2 video decoder over a VideoDecoder back end made by the factory
// the back end registered. Queued work is decoded on the component's own
// thread; each work is done once its input is consumed and its picture
// is out. Work flagged end-of-stream drains the back end.
class V4L2DecodeComponent
    : public C2Component,
      public std::enable_shared_from_this<V4L2DecodeComponent> {
 public:
  // Minimum number of output buffers asked of the back end.
  static constexpr size_t kMinNumOutputBuffers = 8;
  static constexpr size_t kInputBufferSize = 1024 * 1024;

  static void SetDecoderFactory(VideoDecoderFactory factory);

  static std::shared_ptr<C2Component> create(
      const std::string& name,
      c2_node_id_t id,
      C2ComponentFactory::ComponentDeleter deleter);
  V4L2DecodeComponent(const V4L2DecodeComponent&) = delete;
  V4L2DecodeComponent& operator=(const V4L2DecodeComponent&) = delete;
  ~V4L2DecodeComponent() override;

  c2_status_t setListener_vb(const std::shared_ptr<Listener>& listener,
                             c2_blocking_t mayBlock) override;
  c2_status_t queue_nb(std::list<std::unique_ptr<C2Work>>* const items) override;
  c2_status_t announce_nb(const std::vector<C2WorkOrdinalStruct>& items) override;
  c2_status_t flush_sm(flush_mode_t mode,
                       std::list<std::unique_ptr<C2Work>>* const flushedWork) override;
  c2_status_t drain_nb(drain_mode_t mode) override;
  c2_status_t start() override;
  c2_status_t stop() override;
  c2_status_t reset() override;
  c2_status_t release() override;
  std::shared_ptr<C2ComponentInterface> intf() override { return intf_; }

 private:
  enum class State { kStopped, kRunning, kError, kReleased };
  struct PendingWork {
    std::unique_ptr<C2Work> work;
    bool decoded = false;
    bool output = false;
  };

  explicit V4L2DecodeComponent(std::shared_ptr<V4L2DecodeInterface> intf);

  // Runs |task| on the component thread and waits for it.
  void runOnThread(base::OnceClosure task);
  void startTask(bool* ok);
  void stopTask();
  void queueTask(std::unique_ptr<C2Work> work);
  void flushTask(std::list<std::unique_ptr<C2Work>>* flushed);
  void onDecodeDone(int32_t bitstreamId, VideoDecoder::DecodeStatus status);
  void onDrainDone(VideoDecoder::DecodeStatus status);
  void onOutputFrame(std::unique_ptr<VideoFrame> frame);
  void reportDoneWorks(bool drained);
  void reportError(c2_status_t error);

  const std::shared_ptr<V4L2DecodeInterface> intf_;
  // Held by start, stop and flush while they wait for the component
  // thread, which itself only ever takes |mutex_|.
  std::mutex control_mutex_;
  std::mutex mutex_;  // Guards state_, listener_ and weak_this_.
  State state_ = State::kStopped;
  std::shared_ptr<Listener> listener_;
  base::WeakPtr<V4L2DecodeComponent> weak_this_;
  std::unique_ptr<base::Thread> thread_;

  // Component thread.
  std::unique_ptr<VideoDecoder> decoder_;
  std::shared_ptr<C2BlockPool> graphic_pool_;
  std::map<int32_t, PendingWork> works_;  // By bitstream id.
  base::WeakPtrFactory<V4L2DecodeComponent> weak_factory_{this};
};

}  // namespace android

#endif  // PLATFORM_ANDROID_V4L2_CODEC2_COMPONENTS_V4L2DECODECOMPONENT_H_
