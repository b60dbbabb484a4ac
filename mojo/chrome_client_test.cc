// ChromeClient against a real dbus-daemon and the stand-in browser process.

#include "mojo/chrome_client.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/functional/bind.h"
#include "base/logging.h"
#include "base/run_loop.h"
#include "base/task/single_thread_task_executor.h"
#include "base/time/time.h"
#include "dbus/bus.h"
#include "dbus/message.h"
#include "dbus/object_path.h"
#include "dbus/object_proxy.h"
#include "gtest/gtest.h"
#include "mojo/public/cpp/bindings/receiver.h"
#include "mojo/public/cpp/system/buffer.h"
#include "testing/dbus_daemon.h"
#include "testing/run_until.h"

namespace zivera::vnc {
namespace {

using ::zivera::test::RunUntil;

// Records each frame the browser sends, with a copy of its shared buffer's bytes, and whether the
// stream was stopped.
class FrameRecorder : public mojom::FrameConsumer {
 public:
  struct Frame {
    std::vector<uint8_t> pixels;
    uint32_t width, height, stride;
    int64_t aux;
    std::vector<mojom::DamageRectPtr> damage;
  };
  void OnFrame(mojo::ScopedSharedBufferHandle buffer,
               uint64_t size,
               uint32_t width,
               uint32_t height,
               uint32_t stride,
               int64_t aux,
               std::vector<mojom::DamageRectPtr> damage) override {
    Frame frame{{}, width, height, stride, aux, std::move(damage)};
    // A buffer that fails to map leaves pixels empty while the other fields are still recorded.
    auto mapping = buffer->Map(size);
    if (mapping) {
      const auto* p = static_cast<const uint8_t*>(mapping->get());
      frame.pixels.assign(p, p + size);
    }
    frames.push_back(std::move(frame));
  }
  void OnStreamStopped() override { stopped = true; }
  std::vector<Frame> frames;
  bool stopped = false;
};

// One recorder serves both observer interfaces; display_updates lets a test wait for a given
// number of display lists.
class DisplayRecorder : public mojom::DisplayObserver,
                        public mojom::ClipboardObserver {
 public:
  void OnDisplaysChanged(std::vector<mojom::DisplayInfoPtr> list) override {
    displays = std::move(list);
    ++display_updates;
  }
  void OnClipboardChanged(const std::string& text) override {
    clipboard = text;
  }
  std::vector<mojom::DisplayInfoPtr> displays;
  int display_updates = 0;
  std::string clipboard;
};

class ChromeClientTest : public zivera::test::DBusDaemonTest {
 protected:
  // The bus is connected before any browser runs and is shared by the client and the test's own
  // calls to the fake browser.
  void SetUp() override {
    DBusDaemonTest::SetUp();
    dbus::Bus::Options options;
    options.bus_type = dbus::Bus::SYSTEM;
    bus_ = base::MakeRefCounted<dbus::Bus>(options);
    ASSERT_TRUE(bus_->Connect());
  }

  void TearDown() override {
    // The client goes first, so its pipes close while the browser and the bus still exist; the bus
    // shuts down before the daemon fixture tears down.
    client_.reset();
    StopBrowser();
    bus_->ShutdownAndBlock();
    DBusDaemonTest::TearDown();
  }

  // Starts the stand-in browser and waits until it owns its names.
  void StartBrowser(const std::vector<std::string>& args = {}) {
    int ready[2];
    // O_CLOEXEC keeps both ends out of other children; only the write end is made inheritable, in
    // the child below.
    ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
    std::vector<std::string> argv = {FAKE_BROWSER_PATH,
                                     "--ready-fd=" + std::to_string(ready[1])};
    argv.insert(argv.end(), args.begin(), args.end());
    browser_ = fork();
    if (browser_ == 0) {
      // This clears close-on-exec on the write end, so the exec'd browser keeps the descriptor
      // that --ready-fd names.
      fcntl(ready[1], F_SETFD, 0);
      std::vector<char*> raw;
      for (auto& a : argv)
        raw.push_back(a.data());
      raw.push_back(nullptr);
      execv(raw[0], raw.data());
      _exit(127);
    }
    // With the parent's write end closed, a browser that dies before signalling causes end of
    // file, so read returns 0 and the assertion fails instead of hanging.
    close(ready[1]);
    struct pollfd p = {ready[0], POLLIN, 0};
    // This gives the browser up to 30 s to write its ready byte.
    ASSERT_EQ(poll(&p, 1, 30000), 1);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
  }

  void StopBrowser() {
    if (browser_ <= 0)
      return;
    // The kernel closes a killed browser's pipes, and the client sees this as a disconnect;
    // waitpid reaps the child.
    kill(browser_, SIGKILL);
    waitpid(browser_, nullptr, 0);
    // Setting -1 makes a second call, such as the one in TearDown, do nothing.
    browser_ = -1;
  }

  // This is the fake browser's log of what it received; no reply gives an empty list, which
  // WaitForEvent treats as not yet.
  std::vector<std::string> Events() {
    dbus::ObjectProxy* proxy = bus_->GetObjectProxy(
        "org.zivera.FakeBrowser", dbus::ObjectPath("/org/zivera/FakeBrowser"));
    dbus::MethodCall call("org.zivera.FakeBrowser", "GetEvents");
    auto response = proxy->CallMethodAndBlock(&call, 10000);
    std::vector<std::string> events;
    if (response) {
      dbus::MessageReader reader(response.get());
      reader.PopArrayOfStrings(&events);
    }
    return events;
  }

  void Control(const std::string& method, const std::string& argument) {
    dbus::ObjectProxy* proxy = bus_->GetObjectProxy(
        "org.zivera.FakeBrowser", dbus::ObjectPath("/org/zivera/FakeBrowser"));
    dbus::MethodCall call("org.zivera.FakeBrowser", method);
    dbus::MessageWriter writer(&call);
    writer.AppendString(argument);
    // The test fails if the fake browser does not answer within 10 s.
    ASSERT_TRUE(proxy->CallMethodAndBlock(&call, 10000));
  }

  bool WaitForEvent(const std::string& event) {
    // RunUntil repeats the D-Bus query until the event appears.
    return RunUntil([&] {
      auto events = Events();
      return std::find(events.begin(), events.end(), event) != events.end();
    });
  }

  int CountEvents(const std::string& event) {
    auto events = Events();
    return static_cast<int>(std::count(events.begin(), events.end(), event));
  }

  base::SingleThreadTaskExecutor executor_;
  scoped_refptr<dbus::Bus> bus_;
  std::unique_ptr<ChromeClient> client_ = std::make_unique<ChromeClient>();
  pid_t browser_ = -1;
};

TEST_F(ChromeClientTest, ConnectsAndServesInputAndClipboard) {
  StartBrowser();
  logging::ScopedLogCapture capture;
  ASSERT_TRUE(client_->Connect(bus_));
  EXPECT_TRUE(capture.Contains(
      "Bootstrapped Mojo connection to Chrome ZiveraVncService"));

  mojom::InputInjectionService* input = client_->GetInputInjectionService();
  ASSERT_TRUE(input);
  // Messages on one pipe arrive in order, so once the text, sent last, is logged, the key and the
  // pointer are logged as well.
  input->InjectKey(30, true);
  input->InjectPointer(10, 20, 1, -1, 1);
  input->InjectText("h\xC3\xA9");
  EXPECT_TRUE(WaitForEvent("text h\xC3\xA9"));
  auto events = Events();
  auto key = std::find(events.begin(), events.end(), "key 30 1");
  auto pointer =
      std::find(events.begin(), events.end(), "pointer 10 20 1 -1 1");
  // The key must come before the pointer, and the pointer must have been found at all.
  EXPECT_TRUE(key < pointer && pointer != events.end());

  DisplayRecorder recorder;
  mojo::Receiver<mojom::ClipboardObserver> clipboard(&recorder);
  input->AddClipboardObserver(clipboard.BindNewPipeAndPassRemote());
  // Waiting for the browser to register the observer keeps SetClipboard from firing before anyone
  // is listening.
  ASSERT_TRUE(WaitForEvent("clipboard-observer"));
  Control("SetClipboard", "copied text");
  EXPECT_TRUE(RunUntil([&] { return recorder.clipboard == "copied text"; }));
  // The same accessor returns the bound remote, no new bind.
  EXPECT_EQ(client_->GetInputInjectionService(), input);
  // A single bind event confirms that the second call reused the remote.
  EXPECT_EQ(CountEvents("bind InputInjectionService"), 1);
}

TEST_F(ChromeClientTest, DisplaysAndFramesFromTheBrowser) {
  // 100 fps makes the two frames arrive quickly.
  StartBrowser({"--width=64", "--height=16", "--fps=100"});
  ASSERT_TRUE(client_->Connect(bus_));
  mojom::FrameSinkCaptureService* frames =
      client_->GetFrameSinkCaptureService();
  ASSERT_TRUE(frames);

  DisplayRecorder displays;
  mojo::Receiver<mojom::DisplayObserver> observer(&displays);
  frames->AddDisplayObserver(observer.BindNewPipeAndPassRemote());
  ASSERT_TRUE(RunUntil([&] { return displays.display_updates == 1; }));
  ASSERT_EQ(displays.displays.size(), 1u);
  EXPECT_EQ(displays.displays[0]->id, 1);
  EXPECT_EQ(displays.displays[0]->width, 64);
  EXPECT_TRUE(displays.displays[0]->is_primary);

  FrameRecorder consumer;
  mojo::Receiver<mojom::FrameConsumer> receiver(&consumer);
  std::optional<mojom::CaptureResult> result;
  frames->StartCapture(
      1, receiver.BindNewPipeAndPassRemote(),
      base::BindOnce([](std::optional<mojom::CaptureResult>* out,
                        mojom::CaptureResult r) { *out = r; },
                     &result));
  ASSERT_TRUE(RunUntil([&] { return consumer.frames.size() >= 2; }));
  EXPECT_EQ(result, mojom::CaptureResult::kOk);
  const auto& first = consumer.frames[0];
  EXPECT_EQ(first.width, 64u);
  // 64 pixels of 4 bytes give a stride of 256, and 16 rows of that give the 4096-byte buffer
  // checked below.
  EXPECT_EQ(first.stride, 256u);
  EXPECT_TRUE(first.damage.empty());  // the whole frame
  ASSERT_EQ(first.pixels.size(), 256u * 16);
  // Bar at x 0..31 in frame 0 (white), gradient after it.
  EXPECT_EQ(first.pixels[0], 0xFF);
  // Offset 4 * 40 is pixel x = 40 on row 0; 256 * 3 + 4 * 40 + 1 is that pixel's second byte on
  // row 3.
  EXPECT_EQ(first.pixels[4 * 40 + 0], 40);
  EXPECT_EQ(first.pixels[256 * 3 + 4 * 40 + 1], 3);
  const auto& second = consumer.frames[1];
  EXPECT_EQ(second.aux, 1);
  ASSERT_EQ(second.damage.size(), 2u);
  EXPECT_EQ(second.damage[1]->x, 8);
  EXPECT_EQ(second.damage[1]->height, 16);

  frames->StopCapture(1);
  frames->SetViewerActive(true);
  // SetViewerActive goes after StopCapture on the same pipe, so once "viewer 1" is logged, the
  // stop has been logged too.
  EXPECT_TRUE(WaitForEvent("viewer 1"));
  EXPECT_EQ(CountEvents("stop 1"), 1);

  std::optional<mojom::CaptureResult> unknown;
  // This is a second receiver for the same consumer; the first one stays bound.
  mojo::Receiver<mojom::FrameConsumer> other(&consumer);
  frames->StartCapture(
      99, other.BindNewPipeAndPassRemote(),
      base::BindOnce([](std::optional<mojom::CaptureResult>* out,
                        mojom::CaptureResult r) { *out = r; },
                     &unknown));
  ASSERT_TRUE(RunUntil([&] { return unknown.has_value(); }));
  // Display 99 is not in the one-entry list the browser reported, so the capture is refused.
  EXPECT_NE(*unknown, mojom::CaptureResult::kOk);
}

TEST_F(ChromeClientTest, BrowserAbsent) {
  logging::ScopedLogCapture capture;
  // No browser runs, so the bootstrap call gets no reply.
  EXPECT_FALSE(client_->Connect(bus_));
  EXPECT_TRUE(capture.Contains(
      "Bootstrap call to Chrome returned no response (Chrome not up?)"));
  EXPECT_EQ(client_->GetFrameSinkCaptureService(), nullptr);
  EXPECT_EQ(client_->GetInputInjectionService(), nullptr);
  // The bus was stored despite the failure, so this retries the bootstrap and fails again.
  EXPECT_FALSE(client_->EnsureConnected());
}

TEST_F(ChromeClientTest, EnsureConnectedWithoutABus) {
  // Without Connect there is no bus, so no bootstrap is tried.
  EXPECT_FALSE(client_->EnsureConnected());
}

TEST_F(ChromeClientTest, ReplyWithoutDescriptor) {
  // With --no-fd the browser replies without a descriptor.
  StartBrowser({"--no-fd"});
  logging::ScopedLogCapture capture;
  EXPECT_FALSE(client_->Connect(bus_));
  EXPECT_TRUE(capture.Contains("Bootstrap response missing valid fd"));
  EXPECT_EQ(client_->GetInputInjectionService(), nullptr);
}

TEST_F(ChromeClientTest, ConnectTwiceBootstrapsOnce) {
  StartBrowser();
  ASSERT_TRUE(client_->Connect(bus_));
  // The second Connect returns early on the bound root, so the browser logs only one bootstrap.
  EXPECT_TRUE(client_->Connect(bus_));
  EXPECT_TRUE(client_->EnsureConnected());
  EXPECT_EQ(CountEvents("bootstrap"), 1);
}

TEST_F(ChromeClientTest, BrowserRestarting) {
  StartBrowser();
  ASSERT_TRUE(client_->Connect(bus_));
  ASSERT_TRUE(client_->GetInputInjectionService());

  StopBrowser();
  // The root pipe closing resets the remote.
  ASSERT_TRUE(
      RunUntil([&] { return client_->GetInputInjectionService() == nullptr; }));
  // The browser is gone, so the retry gets no reply.
  EXPECT_FALSE(client_->EnsureConnected());

  StartBrowser();
  ASSERT_TRUE(client_->EnsureConnected());
  mojom::InputInjectionService* input = client_->GetInputInjectionService();
  ASSERT_TRUE(input);
  input->InjectKey(44, false);
  EXPECT_TRUE(WaitForEvent("key 44 0"));
}

TEST_F(ChromeClientTest, DroppedPipesLeadToAFreshBootstrap) {
  StartBrowser();
  ASSERT_TRUE(client_->Connect(bus_));
  ASSERT_TRUE(client_->GetInputInjectionService());
  ASSERT_TRUE(WaitForEvent("bind InputInjectionService"));
  // The fake browser drops its pipes while it keeps running, so the next EnsureConnected
  // bootstraps again, which makes the second bootstrap counted below.
  Control("CloseConnections", "");
  ASSERT_TRUE(
      RunUntil([&] { return client_->GetInputInjectionService() == nullptr; }));
  ASSERT_TRUE(client_->EnsureConnected());
  ASSERT_TRUE(client_->GetInputInjectionService());
  EXPECT_EQ(CountEvents("bootstrap"), 2);
}

}  // namespace
}  // namespace zivera::vnc
