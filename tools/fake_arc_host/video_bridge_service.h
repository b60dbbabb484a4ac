// Copyright 2026 The ZiveraOS Authors

#ifndef TOOLS_FAKE_ARC_HOST_VIDEO_BRIDGE_SERVICE_H_
#define TOOLS_FAKE_ARC_HOST_VIDEO_BRIDGE_SERVICE_H_

#include <utils/RefBase.h>
#include <vendor/hostlink/videobridge/1.0/IArcVideoBridgeService.h>

#include <atomic>
#include <functional>

#include "base/memory/scoped_refptr.h"
#include "base/task/single_thread_task_runner.h"
#include "mojo/public/cpp/system/message_pipe.h"

namespace arc::fake {

// IArcVideoBridgeService "default", as the platform serves it: each
// bootstrapVideoHost() is a fresh platform channel carrying an invitation
// with one pipe under a fresh token; the pipe is handed to |bind| on the
// host's task loop.
class VideoBridgeService
    : public vendor::hostlink::videobridge::V1_0::IArcVideoBridgeService {
 public:
  using BindCallback =
      std::function<void(int count, mojo::ScopedMessagePipeHandle pipe)>;

  VideoBridgeService(scoped_refptr<base::SingleThreadTaskRunner> host_runner,
                     BindCallback bind);

  // Binder threads.
  android::hardware::Return<void> bootstrapVideoHost(
      bootstrapVideoHost_cb _hidl_cb) override;
  android::hardware::Return<uint32_t> hostVersion() override;

 private:
  const scoped_refptr<base::SingleThreadTaskRunner> host_runner_;
  const BindCallback bind_;
  std::atomic<int> bootstraps_{0};
};

}  // namespace arc::fake

#endif  // TOOLS_FAKE_ARC_HOST_VIDEO_BRIDGE_SERVICE_H_
