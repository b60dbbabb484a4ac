// Copyright 2026 The ZiveraOS Authors
// Round trips on an instance pipe that arcbridge-hal relays to the stand-in
// browser, against round trips on a pipe straight to the stand-in browser;
// and a whole bootstrap (lookup, channel, invitation, version reply)
// against a bare HIDL ping (reported only).

#include <sys/socket.h>
#include <sys/un.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <string>

#include <vendor/hostlink/bridge/1.0/IArcBridgeService.h>

#include "base/files/scoped_file.h"
#include "base/functional/bind.h"
#include "base/location.h"
#include "benchmark/benchmark.h"
#include "bridgesupport/MojoProcessSupport.h"
#include "mojo/public/cpp/bindings/interface_ptr.h"
#include "mojo/public/cpp/platform/platform_channel_endpoint.h"
#include "mojo/public/cpp/system/invitation.h"
#include "testing/android_container.h"
#include "vendor/arcbridge/ArcBridgeHostMethods.h"
#include "vendor/arcbridge/MojoInitData.h"

namespace {

using vendor::hostlink::bridge::V1_0::IArcBridgeService;
using vendor::hostlink::bridge::V1_0::MojoBootstrapChannel;

constexpr int kRoundTripsPerIteration = 64;

double g_relayed_seconds = 0;
double g_direct_seconds = 0;
double g_bootstrap_seconds = 0;
double g_ping_seconds = 0;

// Runs |task| on the Mojo thread and waits for it.
void OnMojoThread(std::function<void()> task) {
  std::promise<void> done;
  arc::MojoProcessSupport::GetInstance()->getThread()->getTaskRunner()->PostTask(
      FROM_HERE, base::BindOnce(
                     [](std::function<void()>* t, std::promise<void>* d) {
                       (*t)();
                       d->set_value();
                     },
                     &task, &done));
  done.get_future().wait();
}

// |count| version queries one after the other on the Mojo thread; returns
// once the last reply is in.
template <typename Interface>
bool QueryChain(mojo::InterfacePtr<Interface>* ptr, int count) {
  std::promise<bool> finished;
  std::function<void(int)> next;
  next = [&](int remaining) {
    if (remaining == 0) {
      finished.set_value(ptr->is_connected());
      return;
    }
    ptr->QueryVersion(base::BindOnce(
        [](std::function<void(int)>* n, int r, uint32_t) { (*n)(r - 1); },
        &next, remaining));
  };
  OnMojoThread([&] { next(count); });
  return finished.get_future().get();
}

// The pipes under test, made once.
struct Setup {
  zivera::test::AndroidContainer container{
      {ARCBRIDGE_HAL_PATH, FAKE_ARC_HOST_PATH, ARCBRIDGE_HAL_MANIFEST_PATH}};
  android::sp<IArcBridgeService> service;
  // Relayed: an instance pipe registered through our forwarder.
  mojo::InterfacePtr<arc::mojom::ArcBridgeHost> host;
  mojo::InterfacePtr<arc::mojom::AppInstance> relayed;
  // Direct: a root pipe of our own to the stand-in browser.
  mojo::InterfacePtr<arc::mojom::ArcBridgeHost> direct;
  std::string error;

  bool Start();
  ~Setup() {
    OnMojoThread([this] {
      relayed.reset();
      host.reset();
      direct.reset();
    });
  }
};

// Bootstraps through the service; the host pointer is bound on the Mojo
// thread and its version query answered.
bool Bootstrap(IArcBridgeService* service,
               mojo::InterfacePtr<arc::mojom::ArcBridgeHost>* host) {
  MojoBootstrapChannel channel;
  auto status = service->getMojoBootstrapChannel(
      arc::kArcBridgeHostVersion,
      [&](const MojoBootstrapChannel& reply) { channel = reply; });
  const native_handle_t* handle = channel.fd.getNativeHandle();
  if (!status.isOk() || !handle || handle->numFds < 1 ||
      channel.pipeNames.size() != 1) {
    return false;
  }
  const int fd = dup(handle->data[0]);
  const uint64_t name = channel.pipeNames[0];
  OnMojoThread([&] {
    mojo::IncomingInvitation invitation = mojo::IncomingInvitation::Accept(
        mojo::PlatformChannelEndpoint(mojo::PlatformHandle(base::ScopedFD(fd))));
    host->Bind(mojo::PendingRemote<arc::mojom::ArcBridgeHost>(
        invitation.ExtractMessagePipe(name), 0));
  });
  return QueryChain(host, 1);
}

bool Setup::Start() {
  if (!container.MakeServiceDirectory(&error) ||
      !container.EnterNamespace(&error) || !container.StartHost() ||
      !container.StartHal() || !container.WaitForService()) {
    error += container.HalTranscript();
    return false;
  }
  arc::MojoProcessSupport::GetInstance();
  service = IArcBridgeService::getService();
  if (!service || !Bootstrap(service.get(), &host)) {
    error = "no bootstrap channel";
    return false;
  }
  // Roles turned round: we keep the calling end of the instance pipe and
  // the stand-in browser answers on the end it receives.
  OnMojoThread([this] {
    mojo::InterfacePtr<arc::mojom::AppInstance> far_end;
    far_end.Bind(mojo::PendingRemote<arc::mojom::AppInstance>(
        mojo::MakeRequest(&relayed).PassPipe(), 0));
    host->OnAppInstanceReady(std::move(far_end));
  });
  if (!container.host().WaitFor("instance OnAppInstanceReady",
                                base::Seconds(20))) {
    error = "registration never reached the browser";
    return false;
  }

  // A connection of our own to the bridge socket, as arcbridge-hal makes.
  const std::string path = "/proc/" + std::to_string(container.holder_pid()) +
                           "/root/run/chrome/arc_bridge.sock";
  base::ScopedFD fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  memcpy(address.sun_path, path.data(), path.size());
  if (connect(fd.get(), reinterpret_cast<sockaddr*>(&address),
              sizeof(address)) != 0) {
    error = "cannot reach " + path;
    return false;
  }
  uint8_t bytes[arc::kMojoInitDataBufferSize];
  alignas(cmsghdr) uint8_t control[arc::kMojoInitDataControlSize];
  iovec iov = {bytes, sizeof(bytes)};
  msghdr message = {};
  message.msg_iov = &iov;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof(control);
  const ssize_t count = recvmsg(fd.get(), &message, MSG_CMSG_CLOEXEC);
  arc::MojoInitDataReading reading = arc::ReadMojoInitData(
      bytes, count, control, count < 0 ? 0 : message.msg_controllen);
  if (!reading.data) {
    error = reading.error;
    return false;
  }
  OnMojoThread([&] {
    mojo::IncomingInvitation invitation =
        mojo::IncomingInvitation::Accept(mojo::PlatformChannelEndpoint(
            mojo::PlatformHandle(std::move(reading.data->platform_fd))));
    direct.Bind(mojo::PendingRemote<arc::mojom::ArcBridgeHost>(
        invitation.ExtractMessagePipe(reading.data->token), 0));
  });
  return QueryChain(&relayed, 1) && QueryChain(&direct, 1);
}

Setup* g_setup = nullptr;

// Keeps the fastest batch: on a shared machine the slow ones measure the
// other programs, not the relay.
template <typename Interface>
void RoundTrips(benchmark::State& state,
                mojo::InterfacePtr<Interface>* ptr,
                double* seconds) {
  double best = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (!QueryChain(ptr, kRoundTripsPerIteration)) {
      state.SkipWithError("pipe closed");
      return;
    }
    const std::chrono::duration<double> batch =
        std::chrono::steady_clock::now() - start;
    if (best == 0 || batch.count() < best)
      best = batch.count();
  }
  *seconds = best / kRoundTripsPerIteration;
  state.SetItemsProcessed(state.iterations() * kRoundTripsPerIteration);
}

void BM_RelayedRoundTrip(benchmark::State& state) {
  RoundTrips(state, &g_setup->relayed, &g_relayed_seconds);
}
BENCHMARK(BM_RelayedRoundTrip)->UseRealTime();

void BM_DirectRoundTrip(benchmark::State& state) {
  RoundTrips(state, &g_setup->direct, &g_direct_seconds);
}
BENCHMARK(BM_DirectRoundTrip)->UseRealTime();

// Each bootstrap leaves a forwarder in arcbridge-hal until the next
// teardown, so the count stays small.
void BM_Bootstrap(benchmark::State& state) {
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    android::sp<IArcBridgeService> service = IArcBridgeService::getService();
    mojo::InterfacePtr<arc::mojom::ArcBridgeHost> host;
    if (!service || !Bootstrap(service.get(), &host)) {
      state.SkipWithError("bootstrap failed");
      return;
    }
    OnMojoThread([&] { host.reset(); });
  }
  const std::chrono::duration<double> elapsed =
      std::chrono::steady_clock::now() - start;
  g_bootstrap_seconds = elapsed.count() / state.iterations();
}
BENCHMARK(BM_Bootstrap)->UseRealTime()->Iterations(100);

void BM_HidlPing(benchmark::State& state) {
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (!g_setup->service->ping().isOk()) {
      state.SkipWithError("ping failed");
      return;
    }
  }
  const std::chrono::duration<double> elapsed =
      std::chrono::steady_clock::now() - start;
  g_ping_seconds = elapsed.count() / state.iterations();
}
BENCHMARK(BM_HidlPing)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  Setup setup;
  if (!setup.Start()) {
    fprintf(stderr, "bench_arcbridge: %s\n", setup.error.c_str());
    return 1;
  }
  g_setup = &setup;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  if (g_relayed_seconds > 0 && g_direct_seconds > 0) {
    printf("instance round trip (best batch) relayed by arcbridge-hal %.1f us, "
           "direct %.1f us\n",
           g_relayed_seconds * 1e6, g_direct_seconds * 1e6);
    printf("ratio: %.3f (goal <= 2.2)\n", g_relayed_seconds / g_direct_seconds);
  }
  if (g_bootstrap_seconds > 0 && g_ping_seconds > 0) {
    printf("bootstrap %.1f us, bare HIDL ping %.1f us\n",
           g_bootstrap_seconds * 1e6, g_ping_seconds * 1e6);
    printf("bootstrap ratio: %.3f (reported only)\n",
           g_bootstrap_seconds / g_ping_seconds);
  }
  g_setup = nullptr;
  return 0;
}
