// Copyright 2026 The ZiveraOS Authors
// The arcbridge-hal program between the stand-in browser and real client
// processes, in an Android container of its own.

#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/android_container.h"
#include "testing/child_process.h"
#include "vendor/arcbridge/testing/FakeArcHost.h"

namespace arc {
namespace {

using test::kPromptly;
using zivera::test::AndroidContainer;
using zivera::test::ChildProcess;

// A process doing a component's bootstrap steps (bridge_test_client_main).
class Client {
 public:
  bool Start(const AndroidContainer& container) {
    std::string error;
    if (!process_.Start({BRIDGE_TEST_CLIENT_PATH}, container.Environment(),
                        &error)) {
      ADD_FAILURE() << error;
      return false;
    }
    return WaitFor("ready");
  }
  std::string pid() const {
    for (const auto& line : process_.Lines()) {
      if (line.rfind("pid ", 0) == 0)
        return line.substr(4);
    }
    return "?";
  }
  bool Send(const std::string& line) { return process_.Send(line); }
  bool WaitFor(const std::string& event, int count = 1) const {
    if (process_.WaitFor(event, kPromptly, false, count))
      return true;
    ADD_FAILURE() << "client never said \"" << event << "\":\n"
                  << process_.Transcript();
    return false;
  }
  int Count(const std::string& event) const { return process_.Count(event); }
  // Asks for channel |index| and waits until its version query is answered.
  bool Request(int index) {
    const std::string n = std::to_string(index);
    return Send("request") && WaitFor("channel " + n + " fds=1 names=1") &&
           WaitFor("version " + n + " 71");
  }
  ChildProcess& process() { return process_; }

 private:
  ChildProcess process_;
};

class ArcBridgeHalTest : public testing::Test {
 protected:
  ArcBridgeHalTest()
      : container_({ARCBRIDGE_HAL_PATH, FAKE_ARC_HOST_PATH,
                    ARCBRIDGE_HAL_MANIFEST_PATH}) {}

  void SetUp() override {
    std::string reason;
    ASSERT_TRUE(container_.MakeServiceDirectory(&reason)) << reason;
    if (!container_.EnterNamespace(&reason))
      GTEST_SKIP() << reason;
    ASSERT_TRUE(container_.StartHost());
    ASSERT_TRUE(container_.StartHal());
    ASSERT_TRUE(container_.WaitForService()) << container_.HalTranscript();
    // The counts of connections below start from a finished first one.
    ASSERT_TRUE(HalSays("Chrome OS ArcBridgeHost version: 71"));
  }

  // Waits for arcbridge-hal to log a line containing |text| |count| times.
  bool HalSays(const std::string& text, int count = 1) {
    if (container_.hal().WaitFor(text, kPromptly, /*substring=*/true, count))
      return true;
    ADD_FAILURE() << "arcbridge-hal never said \"" << text << "\":\n"
                  << container_.HalTranscript();
    return false;
  }
  int HalCount(const std::string& text) {
    return container_.hal().Count(text, /*substring=*/true);
  }
  bool BrowserSees(const std::string& event, int count = 1) {
    if (container_.host().WaitFor(event, kPromptly, false, count))
      return true;
    ADD_FAILURE() << "the browser never saw \"" << event << "\":\n"
                  << container_.host().Transcript();
    return false;
  }
  int BrowserCount(const std::string& event) {
    return container_.host().Count(event);
  }
  // The browser drops its side (drop-root or drop-all) and arcbridge-hal
  // reconnects: waits for the |nth| connection.
  void DropAndWaitForReconnect(const std::string& command, int nth) {
    ASSERT_TRUE(container_.host().Send(command));
    ASSERT_TRUE(HalSays("Root ArcBridgeHost connection lost", nth - 1));
    ASSERT_TRUE(HalSays("Chrome OS ArcBridgeHost version: ", nth));
  }

  AndroidContainer container_;
};

TEST_F(ArcBridgeHalTest, ChannelsCarryOneDescriptorAndOneName) {
  Client client;
  ASSERT_TRUE(client.Start(container_));
  // Two requests from one process: two channels, two forwarders.
  ASSERT_TRUE(client.Request(0));
  ASSERT_TRUE(client.Request(1));
  EXPECT_TRUE(HalSays("createMojoBootstrapChannel: version=71 pid=" +
                          client.pid(),
                      2));
  EXPECT_TRUE(HalSays("Remote connection for process " + client.pid() +
                          " established (fd=",
                      2));
}

TEST_F(ArcBridgeHalTest, ForwardersRelayAndDropRepeats) {
  Client a;
  Client b;
  ASSERT_TRUE(a.Start(container_));
  ASSERT_TRUE(b.Start(container_));
  ASSERT_TRUE(a.Request(0));
  ASSERT_TRUE(b.Request(0));

  // A then B: both relayed, B's with the takeover warning naming A.
  ASSERT_TRUE(a.Send("register OnAppInstanceReady"));
  ASSERT_TRUE(BrowserSees("instance OnAppInstanceReady"));
  ASSERT_TRUE(b.Send("register OnAppInstanceReady"));
  ASSERT_TRUE(BrowserSees("instance OnAppInstanceReady", 2));
  EXPECT_TRUE(HalSays("ArcBridgeHostForwarder: OnAppInstanceReady already "
                      "registered by PID " +
                      a.pid() + ", re-registering from PID " + b.pid()));

  // The same method twice over one channel: the repeat is dropped.
  ASSERT_TRUE(a.Send("register OnNetInstanceReady 0"));
  ASSERT_TRUE(a.Send("register OnNetInstanceReady 0"));
  EXPECT_TRUE(HalSays("ArcBridgeHostForwarder: dropping duplicate "
                      "OnNetInstanceReady from PID " +
                      a.pid() + " (already forwarded by this forwarder)"));
  // Over a second channel of the same process: relayed, no takeover.
  ASSERT_TRUE(a.Request(1));
  ASSERT_TRUE(a.Send("register OnNetInstanceReady 1"));
  ASSERT_TRUE(BrowserSees("instance OnNetInstanceReady", 2));

  // Ime is relayed every time.
  ASSERT_TRUE(a.Send("register OnImeInstanceReady 0"));
  ASSERT_TRUE(a.Send("register OnImeInstanceReady 0"));
  ASSERT_TRUE(BrowserSees("instance OnImeInstanceReady", 2));

  // Everything sent before this marker has reached the browser.
  ASSERT_TRUE(a.Send("register OnWebApkInstanceReady 0"));
  ASSERT_TRUE(BrowserSees("instance OnWebApkInstanceReady"));
  ASSERT_TRUE(HalSays("ArcBridgeHostForwarder: forwarding "
                      "OnWebApkInstanceReady from PID " +
                      a.pid()));
  EXPECT_EQ(BrowserCount("instance OnNetInstanceReady"), 2);
  EXPECT_EQ(HalCount("OnNetInstanceReady already registered"), 0);
  EXPECT_EQ(HalCount("dropping duplicate"), 1);
}

TEST_F(ArcBridgeHalTest, CdmWaitsForABrowserAtVersion71) {
  // Only a browser at v70: the registration is dropped, though the
  // client's own version query still answers 71.
  ASSERT_TRUE(container_.host().Send("host-version 70"));
  ASSERT_TRUE(BrowserSees("host-version 70"));
  DropAndWaitForReconnect("drop-root", 2);
  ASSERT_TRUE(HalSays("Chrome OS ArcBridgeHost version: 70"));
  Client client;
  ASSERT_TRUE(client.Start(container_));
  ASSERT_TRUE(client.Request(0));
  ASSERT_TRUE(client.Send("register OnCdmInstanceReady"));
  EXPECT_TRUE(HalSays("ArcBridgeHostForwarder: dropping OnCdmInstanceReady "
                      "from PID " +
                      client.pid() +
                      " \u2014 Chrome's ArcBridgeHost is v70, needs v71"));

  // The browser at v71 again: relayed.
  ASSERT_TRUE(container_.host().Send("host-version 71"));
  ASSERT_TRUE(BrowserSees("host-version 71"));
  DropAndWaitForReconnect("drop-root", 3);
  ASSERT_TRUE(client.WaitFor("host-closed 0"));
  ASSERT_TRUE(HalSays("Chrome OS ArcBridgeHost version: 71", 2));
  ASSERT_TRUE(client.Request(1));
  ASSERT_TRUE(client.Send("register OnCdmInstanceReady"));
  EXPECT_TRUE(BrowserSees("instance OnCdmInstanceReady"));
  EXPECT_EQ(BrowserCount("instance OnCdmInstanceReady"), 1);
}

TEST_F(ArcBridgeHalTest, BrowserLossTearsEverythingDownAndReconnects) {
  struct Case {
    const char* command;
  } cases[] = {{"drop-root"}, {"drop-all"}};
  int connection = 1;
  int apps = 0;  // App registrations the browser has seen.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    Client client;
    ASSERT_TRUE(client.Start(container_));
    ASSERT_TRUE(client.Request(0));
    ASSERT_TRUE(client.Send("register OnAppInstanceReady"));
    ASSERT_TRUE(BrowserSees("instance OnAppInstanceReady", ++apps));

    ++connection;
    DropAndWaitForReconnect(c.command, connection);
    EXPECT_TRUE(client.WaitFor("host-closed 0"));

    // The teardown came before the first new attempt.
    const std::vector<std::string> lines = container_.hal().Lines();
    auto last_index = [&](const std::string& text) {
      for (size_t i = lines.size(); i-- > 0;) {
        if (lines[i].find(text) != std::string::npos)
          return static_cast<int>(i);
      }
      return -1;
    };
    const int destroyed = last_index(
        "ArcBridgeHostForwarder: destroyed for PID " + client.pid());
    const int cleared = last_index("Mojo state cleared, ready for reconnect");
    const int connected = last_index("Connected to /var/run/chrome/");
    const int version = last_index("Chrome OS ArcBridgeHost version: ");
    EXPECT_GE(destroyed, 0);
    EXPECT_LT(destroyed, cleared);
    EXPECT_LT(cleared, connected);
    EXPECT_LT(connected, version);

    // A new process bootstraps on the new connection.
    Client next;
    ASSERT_TRUE(next.Start(container_));
    ASSERT_TRUE(next.Request(0));
    ASSERT_TRUE(next.Send("register OnAppInstanceReady"));
    ASSERT_TRUE(BrowserSees("instance OnAppInstanceReady", ++apps));
    // A registration from a new PID names the one from before the loss.
    EXPECT_TRUE(HalSays("OnAppInstanceReady already registered by PID " +
                        client.pid() + ", re-registering from PID " +
                        next.pid()));
  }
  EXPECT_EQ(HalCount("Registered IArcBridgeService/default"), 1);
}

TEST_F(ArcBridgeHalTest, ARequestDuringAnOutageWaitsForTheNewConnection) {
  container_.host().Kill(SIGKILL);
  ASSERT_TRUE(HalSays("Root ArcBridgeHost connection lost"));
  ASSERT_TRUE(HalSays("reconnect: Chrome ARC bridge socket not ready"));
  Client client;
  ASSERT_TRUE(client.Start(container_));
  ASSERT_TRUE(client.Send("request"));
  ASSERT_TRUE(HalSays("createMojoBootstrapChannel: version=71 pid=" +
                      client.pid()));
  ASSERT_TRUE(container_.StartHost());
  EXPECT_TRUE(client.WaitFor("channel 0 fds=1 names=1"));
  EXPECT_TRUE(client.WaitFor("version 0 71"));
  EXPECT_TRUE(HalSays("reconnect: connected after "));
}

TEST_F(ArcBridgeHalTest, AnOutageLongerThan30SecondsGivesAnEmptyChannel) {
  container_.host().Kill(SIGKILL);
  ASSERT_TRUE(HalSays("Root ArcBridgeHost connection lost"));
  Client client;
  ASSERT_TRUE(client.Start(container_));
  ASSERT_TRUE(client.Send("request"));
  // The HAL's own 30 s bound, plus room.
  ASSERT_TRUE(client.process().WaitFor("empty-channel", base::Seconds(60)))
      << client.process().Transcript();
  EXPECT_TRUE(HalSays("createMojoBootstrapChannel: gave up waiting for "
                      "root_host_ to become ready"));
  EXPECT_TRUE(
      HalSays("Failed to create Mojo bootstrap channel for PID " + client.pid()));
}

TEST_F(ArcBridgeHalTest, ClientsLearnOfTheServiceDyingAndFindItAgain) {
  Client linked;
  ASSERT_TRUE(linked.Start(container_));
  container_.hal().Kill(SIGKILL);
  EXPECT_TRUE(linked.WaitFor("service-died"));

  // A lookup now waits for the restarted service, which registers only
  // once it has reached the browser again.
  Client late;
  std::string error;
  ASSERT_TRUE(late.process().Start({BRIDGE_TEST_CLIENT_PATH},
                                   container_.Environment(), &error))
      << error;
  ASSERT_TRUE(container_.StartHal());
  ASSERT_TRUE(container_.WaitForService(2)) << container_.HalTranscript();
  ASSERT_TRUE(late.WaitFor("ready"));
  EXPECT_TRUE(late.Request(0));
}

TEST_F(ArcBridgeHalTest, AnUnusableServiceDirectoryEndsTheService) {
  container_.hal().Kill(SIGKILL);
  // The instance's folder cannot be made where a file stands.
  const std::filesystem::path blocker =
      std::filesystem::path(container_.service_dir()) /
      "vendor.hostlink.bridge@1.0::IArcBridgeService";
  std::filesystem::remove_all(blocker);
  std::ofstream(blocker) << "not a folder";
  ASSERT_TRUE(container_.StartHal());
  const int status = container_.hal().WaitForExit(kPromptly);
  ASSERT_TRUE(WIFEXITED(status)) << container_.HalTranscript();
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_TRUE(HalSays("Failed starting the ArcBridgeService HAL"));
}

}  // namespace
}  // namespace arc
