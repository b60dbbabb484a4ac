// Copyright 2026 The ZiveraOS Authors
// Stands in for arcbridge-hal as IArcBridgeService/default in
// $HWSERVICE_DIR and answers every getMojoBootstrapChannel as told:
//   --reply=no-fds      a handle without descriptors
//   --reply=no-names    a working channel, but no pipe names
//   --reply=host        a channel to a host of its own, which answers
//                       version queries with --host-version=N (default 71)
// Prints "registered" once it serves, then an event a line: "request V"
// for each call, and the fake host's events ("instance OnXInstanceReady").

#include <hidl/HidlTransportSupport.h>
#include <unistd.h>
#include <vendor/hostlink/bridge/1.0/IArcBridgeService.h>

#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/synchronization/waitable_event.h"
#include "bridgesupport/MojoProcessSupport.h"
#include "mojo/public/cpp/platform/platform_channel.h"
#include "mojo/public/cpp/system/invitation.h"
#include "tools/fake_arc_host/bridge_host_service.h"

namespace {

using android::sp;
using android::hardware::hidl_handle;
using android::hardware::Return;
using android::hardware::Void;
using vendor::hostlink::bridge::V1_0::IArcBridgeService;
using vendor::hostlink::bridge::V1_0::MojoBootstrapChannel;

constexpr char kUsage[] =
    "Usage: scripted_bridge_service --reply=no-fds|no-names|host "
    "[--host-version=N]\n";

// Binder threads and the Mojo thread (through the fake host's callbacks) both call Emit, so the
// lock keeps each event on its own line; endl flushes it for a reader at once.
std::mutex output_mutex;

void Emit(const std::string& event) {
  std::lock_guard<std::mutex> lock(output_mutex);
  std::cout << event << std::endl;
}

enum class Reply { kNoFds, kNoNames, kHost };

class ScriptedBridgeService : public IArcBridgeService {
 public:
  // runner_ comes from the process-wide Mojo thread, and the constructor blocks until host_ exists
  // there, so host_ is ready before any request can be served.
  ScriptedBridgeService(Reply reply, uint32_t host_version)
      : reply_(reply),
        runner_(arc::MojoProcessSupport::GetInstance()
                    ->getThread()
                    ->getTaskRunner()) {
    RunOnMojoThread([this, host_version] {
      host_ = std::make_unique<arc::fake::BridgeHostService>(&Emit);
      host_->set_host_version(host_version);
    });
  }

  Return<void> getMojoBootstrapChannel(
      uint32_t version,
      getMojoBootstrapChannel_cb callback) override {
    Emit("request " + std::to_string(version));
    MojoBootstrapChannel channel;
    if (reply_ == Reply::kNoFds) {
      // A handle with zero descriptors and zero ints, yet still listing a pipe name, so the client
      // receives names but no channel.
      channel.fd.setTo(native_handle_create(0, 0), /*shouldOwn=*/true);
      channel.pipeNames = {1};
      callback(channel);
      return Void();
    }
    mojo::OutgoingInvitation invitation;
    const uint64_t name = 0x5eed;
    // The pipe is attached under this name; only the host reply sends the same name back in
    // pipeNames.
    mojo::ScopedMessagePipeHandle pipe = invitation.AttachMessagePipe(name);
    mojo::PlatformChannel platform_channel;
    // The invitation travels over the local endpoint, and the remote endpoint's descriptor is what
    // the client receives.
    mojo::OutgoingInvitation::Send(std::move(invitation), 0,
                                   platform_channel.TakeLocalEndpoint());
    // In the no-names case, pipeNames stays empty and the unbound pipe handle is closed when the
    // call returns.
    if (reply_ == Reply::kHost) {
      // Capturing `pipe` by reference is valid only because RunOnMojoThread waits for the task to
      // finish.
      RunOnMojoThread([this, &pipe] { host_->BindRoot(std::move(pipe)); });
      channel.pipeNames = {name};
    }
    // One descriptor and no ints; release() hands the descriptor to the native handle, and
    // shouldOwn passes that handle to channel.fd.
    native_handle_t* handle = native_handle_create(1, 0);
    handle->data[0] = platform_channel.TakeRemoteEndpoint()
                          .TakePlatformHandle()
                          .TakeFD()
                          .release();
    channel.fd.setTo(handle, /*shouldOwn=*/true);
    callback(channel);
    return Void();
  }

 private:
  // Runs `task` on the Mojo thread and blocks until it has finished, which keeps the pointers to
  // the local task and event valid. Called from the Mojo thread itself, it would wait forever for
  // a task that can never run.
  void RunOnMojoThread(std::function<void()> task) {
    base::WaitableEvent done;
    runner_->PostTask(FROM_HERE, base::BindOnce(
                                     [](std::function<void()>* task,
                                        base::WaitableEvent* done) {
                                       (*task)();
                                       done->Signal();
                                     },
                                     &task, &done));
    done.Wait();
  }

  const Reply reply_;
  const scoped_refptr<base::SingleThreadTaskRunner> runner_;
  // Created, used and bound only inside tasks on the Mojo thread.
  std::unique_ptr<arc::fake::BridgeHostService> host_;  // Mojo thread.
};

}  // namespace

int main(int argc, char** argv) {
  Reply reply = Reply::kHost;
  uint32_t host_version = 71;
  // Arguments are read left to right, so the last --reply given wins.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--reply=no-fds") {
      reply = Reply::kNoFds;
    } else if (arg == "--reply=no-names") {
      reply = Reply::kNoNames;
    } else if (arg == "--reply=host") {
      reply = Reply::kHost;
    } else if (arg.rfind("--host-version=", 0) == 0) {
      // substr(15) skips the 15 characters of "--host-version=".
      host_version = static_cast<uint32_t>(std::stoul(arg.substr(15)));
    } else {
      std::cerr << kUsage;
      // --help exits with 0; any other unknown argument prints the usage and exits with 64.
      return arg == "--help" ? 0 : 64;
    }
  }
  // Two RPC threads, and the main thread joins the pool at the end, so it serves requests as well.
  android::hardware::configureRpcThreadpool(2, /*callerWillJoin=*/true);
  sp<IArcBridgeService> service =
      new ScriptedBridgeService(reply, host_version);
  if (service->registerAsService("default") != android::OK) {
    std::cerr << "scripted_bridge_service: registration failed\n";
    return 1;
  }
  // Printed only after registration succeeds, so a reader can wait for this line before calling
  // the service.
  Emit("registered");
  android::hardware::joinRpcThreadpool();
  return 0;
}
