// Copyright 2026 The ZiveraOS Authors
// The bootstrap client against the real arcbridge-hal and the stand-in
// browser in an Android container, and against a scripted bridge service
// for the replies the HAL never gives.

#include "bridgesupport/ArcBridgeSupport.h"

#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "android/testing/log_capture.h"
#include "base/functional/bind.h"
#include "base/location.h"
#include "base/synchronization/waitable_event.h"
#include "bridgesupport/MojoProcessSupport.h"
#include "gtest/gtest.h"
#include "testing/android_container.h"
#include "testing/child_process.h"
#include "testing/scoped_env.h"
#include "testing/scoped_temp_dir.h"

namespace arc {
namespace {

using android::testing::ScopedAndroidLogCapture;
using zivera::test::AndroidContainer;
using zivera::test::ChildProcess;

// The same 20-second bound in two forms: std::chrono for the condition-variable and log waits,
// base::TimeDelta for WaitableEvent and the container and child-process waits.
constexpr auto kPromptly = std::chrono::seconds(20);
constexpr base::TimeDelta kPromptlyDelta = base::Seconds(20);
// MakeServiceDirectory lists this instance in the manifest, and it also appears in the "Waited one
// second for" log line that the re-bootstrap test counts.
constexpr char kBridgeInstance[] =
    "vendor.hostlink.bridge@1.0::IArcBridgeService/default";

// The first call from any test creates the process-wide MojoProcessSupport, so all tests share one
// Mojo thread.
MojoThread* TheMojoThread() {
  return MojoProcessSupport::GetInstance()->getThread();
}

// Runs |task| on the Mojo thread; false if it did not run within the bound.
bool RunOnMojoThread(std::function<void()> task) {
  // Shared with the task so the event outlives this frame when TimedWait gives up first; the late
  // task then signals an event that still exists.
  auto done = std::make_shared<base::WaitableEvent>();
  TheMojoThread()->getTaskRunner()->PostTask(
      FROM_HERE, base::BindOnce(
                     [](std::function<void()> task,
                        std::shared_ptr<base::WaitableEvent> done) {
                       task();
                       done->Signal();
                     },
                     std::move(task), done));
  // The task runner runs tasks in order, so true also means every task posted earlier has run; the
  // tests use an empty task as that barrier.
  return done->TimedWait(kPromptlyDelta);
}

// A client that records each call with whether it came on the Mojo thread,
// and that can register OnAppInstanceReady through the host it is given.
class RecordingService : public ArcService {
 public:
  explicit RecordingService(bool register_app = false)
      : register_app_(register_app) {}

  // When asked to register and the host is bound, sends an AppInstance to the browser before
  // recording, so "ready bound" is recorded only after the registration has been sent.
  void ready(mojo::InterfacePtr<mojom::ArcBridgeHost>* host) override {
    const bool bound = host->is_bound();
    if (register_app_ && bound) {
      mojo::InterfacePtr<mojom::AppInstance> instance;
      // The receiving end is kept for the object's lifetime so that the pipe handed to the browser
      // stays open.
      instances_.push_back(mojo::MakeRequest(&instance).PassPipe());
      (*host)->OnAppInstanceReady(std::move(instance));
    }
    Record(bound ? "ready bound" : "ready unbound");
  }
  void versionMismatch(uint32_t version) override {
    Record("versionMismatch " + std::to_string(version));
  }

  // Counts are cumulative: after the first ready and two restarts, the call for the third ready is
  // WaitForCalls(3). Returns false if kPromptly passes first.
  bool WaitForCalls(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kPromptly,
                             [&] { return calls_.size() >= count; });
  }
  std::vector<std::string> calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  bool all_on_mojo_thread() {
    std::lock_guard<std::mutex> lock(mutex_);
    return all_on_mojo_thread_;
  }

 private:
  void Record(const std::string& call) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(call);
    // Once any call arrives off the Mojo thread, this stays false for good.
    all_on_mojo_thread_ &= TheMojoThread()->isCurrentThread();
    changed_.notify_all();
  }

  const bool register_app_;
  // Touched only from ready(), so it is not guarded by |mutex_|.
  std::vector<mojo::ScopedMessagePipeHandle> instances_;  // Mojo thread.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> calls_;
  bool all_on_mojo_thread_ = true;
};

class ArcBridgeSupportTest : public testing::Test {
 protected:
  ArcBridgeSupportTest()
      : container_({ARCBRIDGE_HAL_PATH, FAKE_ARC_HOST_PATH,
                    ARCBRIDGE_HAL_MANIFEST_PATH}) {}

  void SetUp() override {
    std::string reason;
    ASSERT_TRUE(container_.MakeServiceDirectory(&reason)) << reason;
    // A host that cannot enter the container's namespace skips the test rather than failing it.
    if (!container_.EnterNamespace(&reason))
      GTEST_SKIP() << reason;
    ASSERT_TRUE(container_.StartHost());
    ASSERT_TRUE(container_.StartHal());
    // The HAL must be registered before any test requests a bridge, or the bootstrap would look
    // for a service that is not there yet.
    ASSERT_TRUE(container_.WaitForService()) << container_.HalTranscript();
  }

  bool BrowserSees(const std::string& event, int count = 1) {
    if (container_.host().WaitFor(event, kPromptlyDelta, false, count))
      return true;
    ADD_FAILURE() << "the browser never saw \"" << event << "\":\n"
                  << container_.host().Transcript();
    return false;
  }
  bool Logged(const std::string& text, size_t count = 1) {
    if (log_.WaitFor(text, kPromptly, count))
      return true;
    ADD_FAILURE() << "never logged \"" << text << "\"";
    return false;
  }

  ScopedAndroidLogCapture log_;
  AndroidContainer container_;
};

TEST_F(ArcBridgeSupportTest,
       ReadyOnTheMojoThreadWithAHostThatReachesTheBrowser) {
  ArcBridgeSupport support(MojoProcessSupport::GetInstance());
  android::sp<RecordingService> service = new RecordingService(true);
  // 71 is the version the HAL reports, so the request matches and ready() is expected rather than
  // versionMismatch.
  support.requestArcBridgeProxyAsync(service, 71);
  ASSERT_TRUE(service->WaitForCalls(1));
  EXPECT_EQ(service->calls(), std::vector<std::string>{"ready bound"});
  EXPECT_TRUE(service->all_on_mojo_thread());
  EXPECT_TRUE(BrowserSees("instance OnAppInstanceReady"));
  // Exactly one of each line shows that a single bootstrap took place.
  EXPECT_EQ(log_.Count("ArcBridgeSupport: remote version=71 requested=71"), 1u);
  EXPECT_EQ(log_.Count("ArcBridgeSupport: got channel fd="), 1u);
}

TEST_F(ArcBridgeSupportTest, ANewerVersionThanTheBridgeIsAMismatch) {
  ArcBridgeSupport support(MojoProcessSupport::GetInstance());
  android::sp<RecordingService> service = new RecordingService();
  support.requestArcBridgeProxyAsync(service, 72);
  ASSERT_TRUE(service->WaitForCalls(1));
  // The log line comes before the callback could be queued, and the empty task after it flushes
  // the Mojo thread, so a stray ready() would show up in calls().
  ASSERT_TRUE(Logged("ArcBridgeSupport: remote version=71 requested=72"));
  ASSERT_TRUE(RunOnMojoThread([] {}));
  EXPECT_EQ(service->calls(), std::vector<std::string>{"versionMismatch 71"});
  EXPECT_EQ(log_.Count("calling ready()"), 0u);
}

TEST_F(ArcBridgeSupportTest, AClientGoneBeforeTheReplyIsOnlyLogged) {
  ArcBridgeSupport support(MojoProcessSupport::GetInstance());
  android::sp<RecordingService> service = new RecordingService();
  android::wp<RecordingService> weak = service;
  // The Mojo thread is held up before the bootstrap is even posted, so the
  // reply can only be handled after the client is gone.
  base::WaitableEvent release;
  TheMojoThread()->getTaskRunner()->PostTask(
      FROM_HERE,
      base::BindOnce([](base::WaitableEvent* e) { e->Wait(); }, &release));
  support.requestArcBridgeProxyAsync(service, 71);
  // This drops the test's only strong reference while the Mojo thread is still blocked.
  service.clear();
  release.Signal();
  // Null shows that the pending request held no strong reference keeping the client alive.
  ASSERT_EQ(weak.promote(), nullptr);
  ASSERT_TRUE(Logged("ArcBridgeSupport: service destroyed"));
  EXPECT_EQ(log_.Count("calling ready()"), 0u);
}

TEST_F(ArcBridgeSupportTest, ReBootstrapsEachTimeTheHalComesBack) {
  ArcBridgeSupport support(MojoProcessSupport::GetInstance());
  android::sp<RecordingService> service = new RecordingService(true);
  support.requestArcBridgeProxyAsync(service, 71);
  ASSERT_TRUE(service->WaitForCalls(1));
  ASSERT_TRUE(BrowserSees("instance OnAppInstanceReady"));

  for (int death = 1; death <= 2; ++death) {
    SCOPED_TRACE("death " + std::to_string(death));
    const std::string waited =
        std::string("Waited one second for ") + kBridgeInstance;
    // Waits accumulate over the rounds, so the check below expects one more than were counted
    // before this kill.
    const size_t waits_before = log_.Count(waited);
    container_.hal().Kill(SIGKILL);
    ASSERT_TRUE(Logged(
        "ArcBridgeSupport: arcbridge HIDL service died, re-bootstrapping",
        death));
    // The wait for the service is under way; the Mojo thread still works.
    ASSERT_TRUE(Logged(waited, waits_before + 1));
    // Shows the wait for the returning HAL does not block the Mojo thread.
    EXPECT_TRUE(RunOnMojoThread([] {}))
        << "the Mojo thread is stuck while the HAL is away";

    ASSERT_TRUE(container_.StartHal());
    // The second round waits for the HAL's third registration: one at SetUp and one per restart.
    ASSERT_TRUE(container_.WaitForService(death + 1))
        << container_.HalTranscript();
    // The first ready plus one per restart, so two after the first death and three after the
    // second.
    ASSERT_TRUE(service->WaitForCalls(death + 1));
    EXPECT_EQ(service->calls().back(), "ready bound");
    // The registration through the fresh host reaches the browser over the
    // new connection.
    EXPECT_TRUE(BrowserSees("instance OnAppInstanceReady", death + 1));
  }
  EXPECT_TRUE(service->all_on_mojo_thread());
}

// A service directory of its own, served by scripted_bridge_service.
class ScriptedBridgeTest : public testing::Test {
 protected:
  // Lists the bridge's instance in the manifest when |declared|.
  void MakeServiceDirectory(bool declared) {
    ASSERT_TRUE(dir_.IsValid());
    // Once the environment is set, the directory is kept as it is, so a later call with a
    // different |declared| changes nothing.
    if (env_)
      return;
    std::ofstream manifest(dir_.path() / "manifest");
    if (declared)
      manifest << kBridgeInstance << "\n";
    // Points this process's service lookup at |dir_|; the child process gets the same variable
    // through its own environment below.
    env_ = std::make_unique<zivera::test::ScopedEnv>("HWSERVICE_DIR",
                                                     dir_.path().string());
  }
  // Starts (or restarts) the service with |switches|.
  void StartService(const std::vector<std::string>& switches) {
    MakeServiceDirectory(true);
    std::vector<std::string> argv = {SCRIPTED_BRIDGE_SERVICE_PATH};
    argv.insert(argv.end(), switches.begin(), switches.end());
    service_ = std::make_unique<ChildProcess>();
    std::string error;
    ASSERT_TRUE(service_->Start(argv, {"HWSERVICE_DIR=" + dir_.path().string()},
                                &error))
        << error;
    // Waiting for registration keeps the request from racing the service's start.
    ASSERT_TRUE(service_->WaitFor("registered", kPromptlyDelta))
        << service_->Transcript();
  }
  // Requests through a fresh support, waits for |line| and checks that no
  // callback came.
  void ExpectFailure(MojoProcessSupport* mojo, const std::string& line) {
    ArcBridgeSupport support(mojo);
    android::sp<RecordingService> client = new RecordingService();
    support.requestArcBridgeProxyAsync(client, 71);
    // Each case builds a new ArcBridgeSupport, then flushes the Mojo thread so that a late
    // callback would be counted.
    ASSERT_TRUE(log_.WaitFor(line, kPromptly)) << "never logged " << line;
    ASSERT_TRUE(RunOnMojoThread([] {}));
    EXPECT_TRUE(client->calls().empty());
  }

  ScopedAndroidLogCapture log_;
  zivera::test::ScopedTempDir dir_;
  std::unique_ptr<zivera::test::ScopedEnv> env_;
  std::unique_ptr<ChildProcess> service_;
};

TEST_F(ScriptedBridgeTest, FailedBootstrapsLeaveNoCallback) {
  struct Case {
    const char* reply;
    const char* line;
  } cases[] = {
      {"--reply=no-fds", "ArcBridgeSupport: getMojoBootstrapChannel failed"},
      {"--reply=no-names",
       "ArcBridgeSupport: no pipe names in bootstrap channel"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    StartService({c.reply});
    ExpectFailure(MojoProcessSupport::GetInstance(), c.line);
    // The service saw "request 71", so the failure came from its reply and not from a request that
    // was never made.
    EXPECT_TRUE(service_->WaitFor("request 71", kPromptlyDelta));
  }
}

TEST_F(ScriptedBridgeTest, AnUndeclaredServiceIsNotAvailable) {
  // No service is started: an instance missing from the manifest must fail on its own.
  MakeServiceDirectory(false);
  ExpectFailure(MojoProcessSupport::GetInstance(),
                "ArcBridgeSupport: IArcBridgeService not available");
}

TEST_F(ScriptedBridgeTest, WithoutMojoTheRequestIsDeferred) {
  ArcBridgeSupport support(nullptr);
  android::sp<RecordingService> client = new RecordingService();
  support.requestArcBridgeProxyAsync(client, 71);
  // Counted without waiting, so the line must be logged before requestArcBridgeProxyAsync returns.
  EXPECT_EQ(log_.Count("ArcBridgeSupport: mojo not initialized, deferring "
                       "bridge request v71"),
            1u);
  EXPECT_TRUE(client->calls().empty());
}

TEST_F(ScriptedBridgeTest, AHostOfAnOlderVersionIsAMismatch) {
  // Together with the version-72 test, shows that a mismatch in either direction reports the
  // remote version, here 70.
  StartService({"--reply=host", "--host-version=70"});
  ArcBridgeSupport support(MojoProcessSupport::GetInstance());
  android::sp<RecordingService> client = new RecordingService();
  support.requestArcBridgeProxyAsync(client, 71);
  ASSERT_TRUE(client->WaitForCalls(1));
  EXPECT_EQ(client->calls(), std::vector<std::string>{"versionMismatch 70"});
}

}  // namespace
}  // namespace arc
