// Serves IArcBridgeService and IArcVideoBridgeService "default" in
// $HWSERVICE_DIR for the interface tests, until it is killed.

#include <hidl/HidlTransportSupport.h>
#include <hwbinder/IPCThreadState.h>
#include <signal.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>
#include <vendor/hostlink/bridge/1.0/IArcBridgeService.h>
#include <vendor/hostlink/videobridge/1.0/IArcVideoBridgeService.h>

#include <cstdio>
#include <string>

#include "vendor/arcbridge/interfaces/testing/hostlink_test_service.h"

namespace {

using android::sp;
using android::hardware::hidl_handle;
using android::hardware::IPCThreadState;
using android::hardware::Return;
using android::hardware::Void;
using vendor::hostlink::bridge::V1_0::IArcBridgeService;
using vendor::hostlink::bridge::V1_0::MojoBootstrapChannel;
using vendor::hostlink::videobridge::V1_0::IArcVideoBridgeService;
using vendor::hostlink::videobridge::V1_0::MojoBootstrapResult;

// A handle owning one memfd that holds |text|.
hidl_handle HandleWithText(const std::string& text) {
  // memfd_create makes an anonymous in-memory file, and MFD_CLOEXEC keeps the fd out of any
  // program this process execs. If creating the file fails, or the write is short, the whole
  // process ends with _exit(1), so a caller never receives a handle with partial text.
  int fd = memfd_create("hostlink-test", MFD_CLOEXEC);
  if (fd < 0 || write(fd, text.data(), text.size()) !=
                    static_cast<ssize_t>(text.size())) {
    perror("memfd");
    _exit(1);
  }
  // native_handle_create(1, 0) allocates a handle with one fd slot and no ints, and data[0] is
  // that single fd slot.
  native_handle_t* handle = native_handle_create(1, 0);
  handle->data[0] = fd;
  hidl_handle result;
  // With shouldOwn set to true, the hidl_handle takes the native handle and its fd as its own, and
  // closes them when it is destroyed.
  result.setTo(handle, /*shouldOwn=*/true);
  return result;
}

class TestBridgeService : public IArcBridgeService {
 public:
  Return<void> getMojoBootstrapChannel(
      uint32_t version,
      getMojoBootstrapChannel_cb callback) override {
    // For this one version, SIGKILL ends the whole service before the callback runs. The client's
    // call then fails with no reply.
    if (version == hostlink_test::kDieMidCallVersion)
      raise(SIGKILL);
    // The caller's PID is read from the binder thread that is serving this call. For example,
    // version 5 called from PID 1234 gives a memfd holding "bridge:5" and pipeNames {5, 1234}.
    const pid_t caller = IPCThreadState::self()->getCallingPid();
    MojoBootstrapChannel channel;
    channel.fd = HandleWithText("bridge:" + std::to_string(version));
    channel.pipeNames = {version, static_cast<uint64_t>(caller)};
    callback(channel);
    return Void();
  }
};

class TestVideoBridgeService : public IArcVideoBridgeService {
 public:
  Return<void> bootstrapVideoHost(bootstrapVideoHost_cb callback) override {
    // resize pads "token-<pid>-" with 'x' up to kTokenLength. For example, PID 1234 gives
    // "token-1234-", which is 11 characters, followed by 289 'x'.
    std::string token =
        "token-" + std::to_string(IPCThreadState::self()->getCallingPid()) + "-";
    token.resize(hostlink_test::kTokenLength, 'x');
    MojoBootstrapResult result;
    result.fd = HandleWithText("video");
    result.token = token;
    callback(result);
    return Void();
  }

  Return<uint32_t> hostVersion() override {
    return hostlink_test::kTestHostVersion;
  }
};

}  // namespace

int main() {
  // The pool has two threads. callerWillJoin is true because the main thread joins the pool at the
  // end of main.
  android::hardware::configureRpcThreadpool(2, /*callerWillJoin=*/true);
  sp<IArcBridgeService> bridge = new TestBridgeService();
  sp<IArcVideoBridgeService> video = new TestVideoBridgeService();
  // The || short-circuits, so the video service is not registered if the bridge registration
  // fails. A failure of either one exits with status 1.
  if (bridge->registerAsService("default") != android::OK ||
      video->registerAsService("default") != android::OK) {
    fprintf(stderr, "hostlink_test_service: registration failed\n");
    return 1;
  }
  // This call blocks and serves calls on the main thread. In normal use it does not return, so the
  // process runs until it is killed.
  android::hardware::joinRpcThreadpool();
}
