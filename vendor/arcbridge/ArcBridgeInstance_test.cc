// Copyright 2026 The ZiveraOS Authors

#include "vendor/arcbridge/ArcBridgeInstance.h"

#include <dirent.h>

#include <future>
#include <thread>
#include <string>
#include <vector>

#include "base/logging.h"
#include "bridgesupport/MojoProcessSupport.h"
#include "gtest/gtest.h"
#include "testing/scoped_temp_dir.h"
#include "vendor/arcbridge/Backoff.h"
#include "vendor/arcbridge/testing/FakeArcHost.h"

namespace arc {
namespace {

using test::FakeArcHost;
using test::kPromptly;

// Counts the entries of /proc/self/fd, skipping "." and ".." by their leading dot. The directory
// stream's own descriptor is listed too, but it is there in every call, so two counts taken at
// different times still compare fairly.
int CountOpenDescriptors() {
  int count = 0;
  DIR* dir = opendir("/proc/self/fd");
  while (dirent* entry = readdir(dir))
    count += entry->d_name[0] != '.';
  closedir(dir);
  return count;
}

class ArcBridgeInstanceTest : public testing::Test {
 protected:
  // Each test gets a fresh temporary directory, so nothing listens at socket_path_ until the test
  // itself starts a FakeArcHost there.
  void SetUp() override {
    ASSERT_TRUE(dir_.IsValid());
    socket_path_ = dir_.path() / "arc_bridge.sock";
    instance_ = new ArcBridgeInstance(
        MojoProcessSupport::GetInstance()->getThread(), socket_path_);
  }
  void TearDown() override {
    // The teardown task holds the instance: wait for this one to have run.
    log_.Clear();
    instance_->disconnect();
    ASSERT_TRUE(log_.WaitFor("Mojo state cleared, ready for reconnect",
                             kPromptly));
  }

  zivera::test::ScopedTempDir dir_;
  std::string socket_path_;
  logging::ScopedLogCapture log_;
  android::sp<ArcBridgeInstance> instance_;
};

// A default fake host sends a valid record, so connect() returns true. The version line is waited
// for rather than checked at once, because it may be logged after connect() has returned.
TEST_F(ArcBridgeInstanceTest, BindsTheRootHostAndLearnsItsVersion) {
  FakeArcHost host;
  ASSERT_TRUE(host.Start(socket_path_));
  ASSERT_TRUE(instance_->connect());
  EXPECT_TRUE(log_.Contains("Connected to " + socket_path_));
  EXPECT_TRUE(log_.Contains("Mojo invitation accepted, ArcBridgeHost pipe bound"));
  EXPECT_TRUE(log_.WaitFor("Chrome OS ArcBridgeHost version: 71", kPromptly));
}

// Each switch makes the fake host send a differently shaped bootstrap record. Version 5 and 222
// trailing bytes are tolerated; token lengths 31 and 33, a 33-byte record (one short of 34), a
// record without a descriptor, and a close right after accept (0 bytes) are refused.
TEST_F(ArcBridgeInstanceTest, JudgesTheBootstrapRecord) {
  struct Case {
    const char* host_switch;
    bool accepted;
    const char* logged;
  } cases[] = {
      {"--protocol-version=5", true,
       "Unexpected protocol version 5, proceeding anyway"},
      {"--extra-bytes=222", true, "Received MojoInitData: protocol_version=0 "
                                  "token_length=32 platform_fd="},
      {"--token-length=31", false, "Unexpected token length 31"},
      {"--token-length=33", false, "Unexpected token length 33"},
      {"--short", false, "recvmsg: got 33 bytes, expected >= 34"},
      {"--no-fd", false, "No SCM_RIGHTS in control message"},
      {"--close-after-accept", false, "recvmsg: got 0 bytes, expected >= 34"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host_switch);
    FakeArcHost host;
    ASSERT_TRUE(host.Start(socket_path_, {c.host_switch}));
    // Cleared per case, so the Contains checks below see only this attempt's lines.
    log_.Clear();
    EXPECT_EQ(instance_->connect(), c.accepted);
    EXPECT_TRUE(log_.ContainsSubstring(c.logged));
    // The summary failure line must appear exactly for the refused cases and never for the
    // accepted ones.
    EXPECT_EQ(log_.Contains("Failed to receive MojoInitData"), !c.accepted);
    // An accepted case leaves the root host bound, so it is torn down, and the cleared line
    // awaited, before the next case connects.
    if (c.accepted) {
      EXPECT_TRUE(host.WaitFor("record-sent"));
      instance_->disconnect();
      ASSERT_TRUE(log_.WaitFor("Mojo state cleared, ready for reconnect",
                               kPromptly));
    }
  }
}

// The first refused attempt happens before counting, so any descriptor opened once and kept is
// already in |before|. Five more refusals must then leave the count unchanged, and the host must
// have sent all six records (1 + 5).
TEST_F(ArcBridgeInstanceTest, RefusedRecordsLeaveNoDescriptorBehind) {
  FakeArcHost host;
  ASSERT_TRUE(host.Start(socket_path_, {"--token-length=31"}));
  ASSERT_FALSE(instance_->connect());
  const int before = CountOpenDescriptors();
  for (int i = 0; i < 5; ++i)
    ASSERT_FALSE(instance_->connect());
  EXPECT_TRUE(host.WaitFor("record-sent", 6));
  EXPECT_EQ(CountOpenDescriptors(), before);
}

// --stall makes the host accept the connection and never send, so recvmsg() ends with -1 once the
// receive timeout expires.
TEST_F(ArcBridgeInstanceTest, AHostThatNeverSendsIsAReceiveFailure) {
  FakeArcHost host;
  ASSERT_TRUE(host.Start(socket_path_, {"--stall"}));
  // Bounded by the socket's receive timeout, not by the host.
  EXPECT_FALSE(instance_->connect());
  EXPECT_TRUE(log_.ContainsSubstring("recvmsg: got -1 bytes, expected >= 34"));
  EXPECT_TRUE(log_.Contains("Failed to receive MojoInitData"));
}

// No FakeArcHost is started here, so nothing listens at the path and the socket connect() itself
// fails.
TEST_F(ArcBridgeInstanceTest, NoSocketIsAConnectFailure) {
  EXPECT_FALSE(instance_->connect());
  EXPECT_TRUE(log_.ContainsSubstring("connect() to " + socket_path_ +
                                     " failed: "));
  EXPECT_TRUE(log_.Contains("Failed to connect to Chrome OS"));
}

// The sleeper starts the host during the third sleep and does not really sleep. Trace: the first
// attempt fails; retry 1 and retry 2 fail; retry 3 runs after the host has started and succeeds,
// so RetryWithBackoff returns 3.
TEST_F(ArcBridgeInstanceTest, BackoffConnectsOnceTheHostAppears) {
  FakeArcHost host;
  int sleeps = 0;
  const int retries = RetryWithBackoff(
      "initial connect", [this] { return instance_->connect(); },
      [&](int) {
        if (++sleeps == 3) {
          ASSERT_TRUE(host.Start(socket_path_));
        }
      },
      DrawUniform);
  EXPECT_EQ(retries, 3);
  EXPECT_TRUE(log_.Contains("initial connect: connected after 3 retries"));
}

TEST_F(ArcBridgeInstanceTest, LosingTheRootHostRunsTheCallbackOnce) {
  FakeArcHost host;
  ASSERT_TRUE(host.Start(socket_path_));
  std::promise<void> lost;
  int calls = 0;
  // Only the first call sets the promise: a second set_value on the same std::promise would throw.
  instance_->setOnDisconnect([&] {
    if (++calls == 1)
      lost.set_value();
  });
  ASSERT_TRUE(instance_->connect());
  // The fake host drops the root pipe, which is what makes the instance run the lost-connection
  // callback.
  ASSERT_TRUE(host.Command("drop-root"));
  ASSERT_EQ(lost.get_future().wait_for(std::chrono::seconds(20)),
            std::future_status::ready);
  EXPECT_TRUE(log_.Contains("Root ArcBridgeHost connection lost"));

  // Torn down, the instance connects again.
  instance_->disconnect();
  ASSERT_TRUE(log_.WaitFor("Mojo state cleared, ready for reconnect",
                           kPromptly));
  log_.Clear();
  EXPECT_TRUE(instance_->connect());
  EXPECT_TRUE(log_.WaitFor("Chrome OS ArcBridgeHost version: 71", kPromptly));
  // Cleared before the locals |calls| and |lost| go out of scope, so no later root-host loss can
  // call a lambda whose captured references are gone.
  instance_->setOnDisconnect(nullptr);
  // The reconnect must not have triggered a second callback.
  EXPECT_EQ(calls, 1);
}

TEST_F(ArcBridgeInstanceTest, ARequestAfterATeardownWaitsForTheNextConnection) {
  FakeArcHost host;
  ASSERT_TRUE(host.Start(socket_path_));
  ASSERT_TRUE(instance_->connect());
  instance_->disconnect();
  ASSERT_TRUE(log_.WaitFor("Mojo state cleared, ready for reconnect",
                           kPromptly));

  std::promise<bool> result;
  vendor::hostlink::bridge::V1_0::MojoBootstrapChannel channel;
  // The request runs on its own thread because it blocks until a connection exists, and connect()
  // must be called from this thread meanwhile.
  std::thread request([&] {
    result.set_value(instance_->createMojoBootstrapChannel(71, 1234, &channel));
  });
  ASSERT_TRUE(log_.WaitFor("createMojoBootstrapChannel: version=71 pid=1234",
                           kPromptly));
  // Only the new connection lets it through.
  ASSERT_TRUE(instance_->connect());
  auto done = result.get_future();
  // 20 s is below the request's own 30 s limit, so a ready result here comes from the new
  // connection rather than from the request timing out.
  ASSERT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  request.join();
  EXPECT_TRUE(done.get());
  ASSERT_NE(channel.fd.getNativeHandle(), nullptr);
  EXPECT_EQ(channel.fd.getNativeHandle()->numFds, 1);
  EXPECT_EQ(channel.pipeNames.size(), 1u);
}

}  // namespace
}  // namespace arc
