// The generated code of both interface libraries over the HIDL runtime,
// with the service in another process: every type the interfaces carry,
// the calling PID, death notifications and the manifest-driven waits.

#include <hidl/ServiceManagement.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vendor/hostlink/bridge/1.0/IArcBridgeService.h>
#include <vendor/hostlink/videobridge/1.0/IArcVideoBridgeService.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <string>

#include "android/testing/log_capture.h"
#include "gtest/gtest.h"
#include "testing/scoped_env.h"
#include "testing/scoped_temp_dir.h"
#include "vendor/arcbridge/interfaces/testing/hostlink_test_service.h"

// Passed to posix_spawn so the service inherits HWSERVICE_DIR from SetUp and reads the same
// manifest.
extern char** environ;

namespace {

using android::sp;
using android::wp;
using android::hardware::hidl_death_recipient;
using android::hardware::hidl_handle;
using android::hardware::Return;
using android::hidl::base::V1_0::IBase;
using android::testing::ScopedAndroidLogCapture;
using vendor::hostlink::bridge::V1_0::IArcBridgeService;
using vendor::hostlink::bridge::V1_0::MojoBootstrapChannel;
using vendor::hostlink::videobridge::V1_0::IArcVideoBridgeService;
using vendor::hostlink::videobridge::V1_0::MojoBootstrapResult;

// The upper limit of every wait in this file, so a hung lookup or call fails the test instead of
// hanging it.
constexpr auto kBound = std::chrono::seconds(20);

// The handle field must take the first 16 bytes of both structs, with the second field right after
// it. Any layout change stops this file from compiling.
static_assert(offsetof(MojoBootstrapChannel, fd) == 0);
static_assert(offsetof(MojoBootstrapChannel, pipeNames) == 16);
static_assert(offsetof(MojoBootstrapResult, fd) == 0);
static_assert(offsetof(MojoBootstrapResult, token) == 16);

// The text in the one descriptor of |handle|.
std::string TextOf(const hidl_handle& handle) {
  // pread at offset 0 does not depend on the descriptor's file position. Placeholder strings stand
  // in for a bad handle, so EXPECT_EQ shows what arrived instead of crashing.
  const native_handle_t* native = handle.getNativeHandle();
  if (!native || native->numFds != 1 || native->numInts != 0)
    return "(not one descriptor)";
  char buffer[64];
  ssize_t size = pread(native->data[0], buffer, sizeof(buffer), 0);
  return size < 0 ? "(unreadable)" : std::string(buffer, size);
}

class DeathWaiter : public hidl_death_recipient {
 public:
  // Runs on a HIDL runtime thread. The mutex and notify_all hand the cookie and count to the test
  // thread waiting in WaitForDeath.
  void serviceDied(uint64_t cookie, const wp<IBase>& /* who */) override {
    std::lock_guard<std::mutex> lock(mutex_);
    cookie_ = cookie;
    ++deaths_;
    changed_.notify_all();
  }

  // False if no death arrives within kBound.
  bool WaitForDeath() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kBound, [&] { return deaths_ > 0; });
  }
  int deaths() {
    std::lock_guard<std::mutex> lock(mutex_);
    return deaths_;
  }
  uint64_t cookie() {
    std::lock_guard<std::mutex> lock(mutex_);
    return cookie_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int deaths_ = 0;
  uint64_t cookie_ = 0;
};

class HostlinkInterfacesTest : public ::testing::Test {
 protected:
  // HWSERVICE_DIR points the runtime at this manifest, which lists only the "default" instance of
  // each interface. The lookup tests rely on "other" being absent.
  void SetUp() override {
    ASSERT_TRUE(dir_.IsValid());
    env_ = std::make_unique<zivera::test::ScopedEnv>("HWSERVICE_DIR",
                                                     dir_.path().string());
    std::ofstream manifest(dir_.path() / "manifest");
    manifest << "# instances this test device declares\n"
             << IArcBridgeService::descriptor << "/default\n"
             << IArcVideoBridgeService::descriptor << "/default\n";
  }

  void TearDown() override { KillService(); }

  void StartService() {
    // The service binary comes from the HOSTLINK_TEST_SERVICE_PATH build definition and is given
    // this process's environment.
    char* argv[] = {const_cast<char*>(HOSTLINK_TEST_SERVICE_PATH), nullptr};
    ASSERT_EQ(posix_spawn(&service_pid_, HOSTLINK_TEST_SERVICE_PATH, nullptr,
                          nullptr, argv, environ),
              0);
  }

  // SIGKILL then waitpid reaps the child. Resetting the pid makes a second call, such as TearDown
  // after a test already killed it, do nothing.
  void KillService() {
    if (service_pid_ <= 0)
      return;
    kill(service_pid_, SIGKILL);
    waitpid(service_pid_, nullptr, 0);
    service_pid_ = -1;
  }

  sp<IArcBridgeService> GetBridge() {
    // The lookup runs on another thread so its wait can be bounded. On timeout the test aborts,
    // because destroying a std::async future blocks until the lookup returns.
    auto lookup = std::async(std::launch::async,
                             [] { return IArcBridgeService::getService(); });
    if (lookup.wait_for(kBound) != std::future_status::ready) {
      ADD_FAILURE() << "getService() did not return";
      KillService();  // unblocks nothing, but leaves no process behind
      std::abort();
    }
    return lookup.get();
  }

  zivera::test::ScopedTempDir dir_;
  std::unique_ptr<zivera::test::ScopedEnv> env_;
  pid_t service_pid_ = -1;
};

// The test service writes "bridge:<version>" into the descriptor and returns the version and the
// caller's PID as pipe names. isRemote() confirms the call crosses processes.
TEST_F(HostlinkInterfacesTest, BootstrapChannelCarriesDescriptorNamesAndPid) {
  StartService();
  sp<IArcBridgeService> bridge = GetBridge();
  ASSERT_NE(bridge, nullptr);
  EXPECT_TRUE(bridge->isRemote());

  bool called = false;
  Return<void> result =
      bridge->getMojoBootstrapChannel(7, [&](const MojoBootstrapChannel& channel) {
        called = true;
        EXPECT_EQ(TextOf(channel.fd), "bridge:7");
        ASSERT_EQ(channel.pipeNames.size(), 2u);
        EXPECT_EQ(channel.pipeNames[0], 7u);
        EXPECT_EQ(channel.pipeNames[1], static_cast<uint64_t>(getpid()));
      });
  ASSERT_TRUE(result.isOk()) << result.description();
  EXPECT_TRUE(called);
}

TEST_F(HostlinkInterfacesTest, VideoBootstrapCarriesDescriptorAndToken) {
  StartService();
  // GetBridge bounds the wait for the service process to register before the video interface is
  // looked up without a bound.
  ASSERT_NE(GetBridge(), nullptr);
  sp<IArcVideoBridgeService> video = IArcVideoBridgeService::getService();
  ASSERT_NE(video, nullptr);

  std::string token;
  std::string text;
  Return<void> result =
      video->bootstrapVideoHost([&](const MojoBootstrapResult& bootstrap) {
        token = bootstrap.token;
        text = TextOf(bootstrap.fd);
      });
  ASSERT_TRUE(result.isOk()) << result.description();
  EXPECT_EQ(text, "video");
  ASSERT_EQ(token.size(), hostlink_test::kTokenLength);
  EXPECT_EQ(token.rfind("token-" + std::to_string(getpid()) + "-", 0), 0u);

  Return<uint32_t> version = video->hostVersion();
  ASSERT_TRUE(version.isOk()) << version.description();
  EXPECT_EQ(static_cast<uint32_t>(version), hostlink_test::kTestHostVersion);
}

TEST_F(HostlinkInterfacesTest, DeathRecipientHearsOfKilledService) {
  StartService();
  sp<IArcBridgeService> bridge = GetBridge();
  ASSERT_NE(bridge, nullptr);
  sp<DeathWaiter> waiter = new DeathWaiter();
  // Cookie 42 must come back unchanged in serviceDied.
  Return<bool> linked = bridge->linkToDeath(waiter, 42);
  ASSERT_TRUE(linked.isOk());
  ASSERT_TRUE(linked);

  KillService();
  ASSERT_TRUE(waiter->WaitForDeath()) << "no death notification";
  EXPECT_EQ(waiter->cookie(), 42u);

  // Calls on the dead service fail instead of hanging.
  Return<void> result = bridge->getMojoBootstrapChannel(1, [](const auto&) {});
  EXPECT_FALSE(result.isOk());
  EXPECT_TRUE(result.isDeadObject()) << result.description();
  // Failed calls on the dead service must not raise further death notifications.
  EXPECT_EQ(waiter->deaths(), 1);
}

TEST_F(HostlinkInterfacesTest, ServiceKilledMidCallFailsTheCall) {
  StartService();
  sp<IArcBridgeService> bridge = GetBridge();
  ASSERT_NE(bridge, nullptr);

  bool called = false;
  // This version makes the test service die during the call, so the call fails as dead object and
  // its callback never runs.
  Return<void> result = bridge->getMojoBootstrapChannel(
      hostlink_test::kDieMidCallVersion, [&](const auto&) { called = true; });
  EXPECT_FALSE(result.isOk());
  EXPECT_TRUE(result.isDeadObject()) << result.description();
  EXPECT_FALSE(called);
}

// The lookup starts before any service exists. The one-second waiting line proves it is blocked
// and waiting on the listed instance; starting the service must then let it return a working
// proxy.
TEST_F(HostlinkInterfacesTest, GetServiceWaitsForListedInstanceThatAppearsLate) {
  ScopedAndroidLogCapture log;
  auto lookup = std::async(std::launch::async,
                           [] { return IArcBridgeService::getService(); });
  const std::string waited = std::string("Waited one second for ") +
                             IArcBridgeService::descriptor + "/default";
  ASSERT_TRUE(log.WaitFor(waited, kBound)) << "no waiting line";

  StartService();
  ASSERT_EQ(lookup.wait_for(kBound), std::future_status::ready);
  sp<IArcBridgeService> bridge = lookup.get();
  ASSERT_NE(bridge, nullptr);
  Return<void> result = bridge->getMojoBootstrapChannel(3, [](const auto&) {});
  EXPECT_TRUE(result.isOk()) << result.description();
}

// Each lookup must return null without blocking: an unlisted instance, tryGetService, and a
// passthrough request. The log counts confirm none of them waited and each refusal was logged
// once.
TEST_F(HostlinkInterfacesTest, LookupsThatMustNotWaitReturnNullAtOnce) {
  struct Case {
    const char* what;
    std::function<sp<IArcBridgeService>()> lookup;
  } cases[] = {
      {"getService of an instance not in the manifest",
       [] { return IArcBridgeService::getService("other"); }},
      {"tryGetService of a listed instance nobody serves",
       [] { return IArcBridgeService::tryGetService("default"); }},
      {"getService asking for a passthrough stub",
       [] { return IArcBridgeService::getService("default", true); }},
  };
  ScopedAndroidLogCapture log;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto lookup = std::async(std::launch::async, c.lookup);
    ASSERT_EQ(lookup.wait_for(kBound), std::future_status::ready);
    EXPECT_EQ(lookup.get(), nullptr);
  }
  EXPECT_EQ(log.Count("Waited one second"), 0u);
  EXPECT_EQ(log.Count("not in the manifest"), 1u);
  EXPECT_EQ(log.Count("passthrough implementations are not supported"), 1u);
}

}  // namespace
