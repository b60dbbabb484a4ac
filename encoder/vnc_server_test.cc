// Copyright 2026 The ZiveraOS Authors
// The server with real viewers: libvncclient over VeNCrypt/TLS, and a
// hand-driven client for the extended clipboard, which libvncclient lacks.

#include "encoder/vnc_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <rfb/keysym.h>
#include <sys/socket.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/run_loop.h"
#include "base/task/single_thread_task_executor.h"
#include "base/task/single_thread_task_runner.h"
#include "encoder/extended_clipboard.h"
#include "encoder/testing/libvnc_test_client.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "net/password.h"
#include "net/testing/vnc_test_client.h"
#include "testing/free_port.h"
#include "testing/run_until.h"
#include "testing/scoped_temp_dir.h"
#include "testing/test_certificate.h"
#include "testing/test_picture.h"

namespace zivera::vnc {
namespace {

using test::RunUntil;
using testing::ElementsAre;

// The password both the server's hash and every test viewer are built from, so a viewer that sends
// it passes the front end's check.
constexpr char kPassword[] = "open sesame";

// Hashed once and kept for the whole test binary; the string is never freed, so the reference
// stays valid across tests. A failed hash becomes an empty string, which SetUp rejects before any
// server starts.
const std::string& PasswordHash() {
  static const std::string* hash =
      new std::string(net::HashPassword(kPassword).value_or(""));
  return *hash;
}

// Records each input the server hands on, in arrival order. The server's hooks run on the test's
// task loop, so the test reads these vectors on the same thread that filled them.
class RecordingSink : public input::InputSink {
 public:
  void OnKeyEvent(uint32_t keysym, bool down) override {
    keys.emplace_back(keysym, down);
  }
  void OnPointerEvent(int32_t x, int32_t y, uint32_t mask) override {
    pointers.emplace_back(x, y, mask);
  }
  void OnClipboardText(const char* text, size_t length) override {
    texts.emplace_back(text, length);
  }

  std::vector<std::pair<uint32_t, bool>> keys;
  std::vector<std::tuple<int32_t, int32_t, uint32_t>> pointers;
  std::vector<std::string> texts;
};

// The test picture laid out as a captured frame, its rows `extra_stride`
// bytes further apart than the pixels need.
struct TestPicture {
  test::Picture picture;
  uint32_t width, height, stride;
  std::vector<uint8_t> bytes;

  // stride counts bytes per row: for w = 102 and extra_stride = 36 it is 102 * 4 + 36 = 444, so
  // each row carries 36 bytes the server must skip.
  TestPicture(uint32_t w, uint32_t h, uint32_t seed, uint32_t extra_stride = 0)
      : picture(test::PatternPicture(w, h, seed)),
        width(w),
        height(h),
        stride(w * 4 + extra_stride),
        bytes(test::PictureBytes(picture, stride)) {}
  // The low 24 bits only, matching the 0x00RRGGBB words the viewers report once their top byte is
  // masked off.
  uint32_t Pixel(uint32_t x, uint32_t y) const {
    return picture.at(x, y) & 0xFFFFFF;
  }
  // The frame points into `bytes` without copying, so this TestPicture must outlive the
  // UpdateFrame call that reads it.
  std::unique_ptr<capture::Frame> Frame(
      std::vector<capture::DamageRect> damage = {}) const {
    auto frame = std::make_unique<capture::Frame>();
    frame->width = width;
    frame->height = height;
    frame->stride = stride;
    frame->data = bytes.data();
    frame->damage = std::move(damage);
    return frame;
  }
};

class VncServerTest : public testing::Test {
 protected:
  // Each test gets a fresh certificate pair in its own temporary directory and a port found free
  // at that moment.
  void SetUp() override {
    if (getenv("VNC_TEST_VERBOSE"))
      logging::SetVerbosity(3);
    ASSERT_FALSE(PasswordHash().empty());
    ASSERT_TRUE(state_dir_.IsValid());
    ASSERT_TRUE(test::WriteTestCertificate(state_dir_.path()));
    cert_ = state_dir_.path() / "cert.pem";
    key_ = state_dir_.path() / "key.pem";
    port_ = test::FreeTcpPort();
    ASSERT_NE(port_, 0);
  }

  VncServerOptions Options(uint32_t width, uint32_t height) {
    VncServerOptions options;
    options.width = width;
    options.height = height;
    options.port = port_;
    // Counts every request, even those answered with null, so a test can tell that an event
    // reached the server while the sink was off.
    options.input_sink_provider = base::BindRepeating(
        [](VncServerTest* test) -> input::InputSink* {
          ++test->sink_requests_;
          return test->sink_enabled_ ? &test->sink_ : nullptr;
        },
        base::Unretained(this));
    options.certificate_path = cert_;
    options.key_path = key_;
    options.password_hash = PasswordHash();
    // A loopback address other than 127.0.0.1, which the listener takes too.
    options.listen_address = htonl(0x7F000002);
    // Records each idle change in order; the tests compare the whole sequence, such as false then
    // true.
    options.on_idle_changed = base::BindRepeating(
        [](VncServerTest* test, bool idle) {
          test->idle_changes_.push_back(idle);
        },
        base::Unretained(this));
    return options;
  }

  // Null when Start fails, so callers can assert on the result.
  std::unique_ptr<VncServer> StartServer(uint32_t width, uint32_t height) {
    auto server = std::make_unique<VncServer>(Options(width, height));
    if (!server->Start())
      return nullptr;
    return server;
  }

  LibVncTestClient::Options ClientOptions() {
    LibVncTestClient::Options options;
    options.port = port_;
    options.ca_file = cert_;
    options.password = kPassword;
    return options;
  }

  // Waits while the viewer is still connecting, then requires kConnected; kFailed or kClosed, or a
  // wait that ends still in kConnecting, gives false.
  bool Connected(LibVncTestClient& client) {
    return RunUntil([&] {
             return client.state() != LibVncTestClient::State::kConnecting;
           }) &&
           client.state() == LibVncTestClient::State::kConnected;
  }

  // Gives the test thread the task loop that the server's timer, listener and hooks need.
  base::SingleThreadTaskExecutor executor_;
  test::ScopedTempDir state_dir_;
  std::string cert_;
  std::string key_;
  uint16_t port_ = 0;
  RecordingSink sink_;
  bool sink_enabled_ = true;
  int sink_requests_ = 0;
  std::vector<bool> idle_changes_;
};

// What the viewer should show: `expected(x, y)` inside the frame, black in
// the padding columns, nothing checked under `skip` (the drawn cursor).
struct Expectation {
  int screen_width, width, height;
  std::function<uint32_t(uint32_t, uint32_t)> expected;
  int skip_width = 0, skip_height = 0;
};

// Returns an empty string on a match, or the size or the first differing pixel. For screen_width
// 104 and width 102, columns 102 and 103 must be black, being padding.
std::string Mismatch(const LibVncTestClient::Picture& picture,
                     const Expectation& e) {
  if (picture.width != e.screen_width || picture.height != e.height) {
    return "size " + std::to_string(picture.width) + "x" +
           std::to_string(picture.height);
  }
  for (int y = 0; y < e.height; ++y) {
    for (int x = 0; x < e.screen_width; ++x) {
      // The region skipped is the top-left corner, where the raw viewer sees the server-drawn
      // cursor over the picture.
      if (x < e.skip_width && y < e.skip_height)
        continue;
      const uint32_t got = picture.pixels[y * picture.width + x] & 0xFFFFFF;
      const uint32_t want = x < e.width ? e.expected(x, y) : 0;
      if (got != want) {
        char text[96];
        snprintf(text, sizeof(text), "pixel (%d,%d) is %06x, not %06x", x, y,
                 got, want);
        return text;
      }
    }
  }
  return "";
}

TEST_F(VncServerTest, ViewersSeeTheFramesThroughTlsIncludingResizes) {
  logging::ScopedLogCapture capture;
  auto server = StartServer(102, 60);
  ASSERT_TRUE(server);
  // 102 is shown as the padded width 104 here, and password=yes because Options sets a hash.
  EXPECT_TRUE(capture.Contains("VNC server listening on port " +
                               std::to_string(port_) +
                               " (frame 104x60; TLS=mandatory, password=yes)"));
  // Its 444-byte stride differs from the screen's 104 * 4 = 416 bytes per row, so this frame is
  // copied row by row rather than in one block.
  const TestPicture first(102, 60, 1, /*extra_stride=*/36);
  server->UpdateFrame(first.Frame());

  // Raw only: the server draws its cursor (at 0,0) into the pixels.
  LibVncTestClient raw_viewer(ClientOptions());
  LibVncTestClient::Options cursor_options = ClientOptions();
  cursor_options.remote_cursor = true;
  LibVncTestClient cursor_viewer(cursor_options);
  ASSERT_TRUE(Connected(raw_viewer));
  ASSERT_TRUE(Connected(cursor_viewer));
  // The viewers connect to ::1, so this is the peer the front end names.
  EXPECT_TRUE(capture.Contains("VeNCrypt Plain: auth OK for ::1"));

  // Checks both viewers against the same expectation, retrying until both match; only the raw
  // viewer has the cursor corner skipped, since the other is given the cursor separately.
  auto expect_picture = [&](const Expectation& e) {
    std::string raw_mismatch, cursor_mismatch;
    Expectation raw = e;
    raw.skip_width = 12;
    raw.skip_height = 19;
    const bool seen = RunUntil([&] {
      raw_mismatch = Mismatch(raw_viewer.Snapshot(), raw);
      cursor_mismatch = Mismatch(cursor_viewer.Snapshot(), e);
      return raw_mismatch.empty() && cursor_mismatch.empty();
    });
    EXPECT_TRUE(seen) << "raw viewer: " << raw_mismatch
                      << "; cursor viewer: " << cursor_mismatch;
  };
  expect_picture({104, 102, 60,
                  [&](uint32_t x, uint32_t y) { return first.Pixel(x, y); }});

  // The first frame after a client arrived is sent whole, whatever its
  // damage says.
  const TestPicture second(102, 60, 2);
  // The arrival of the viewers set the full-update flag again, so this 2x2 damage is ignored and
  // the whole second picture must show.
  server->UpdateFrame(second.Frame({{5, 5, 2, 2}}));
  expect_picture({104, 102, 60,
                  [&](uint32_t x, uint32_t y) { return second.Pixel(x, y); }});

  // Later frames send only their damage, clipped to the screen.
  const TestPicture third(102, 60, 3);
  // The expectation treats each rectangle as x, y, width, height: -10 + 30 = 20 and -10 + 25 = 15
  // give the x < 20, y < 15 corner; the second runs off the far edges; the third lies wholly
  // outside and marks nothing.
  server->UpdateFrame(third.Frame(
      {{-10, -10, 30, 25}, {90, 50, 100, 100}, {500, 500, 10, 10}}));
  auto mixed = [&](uint32_t x, uint32_t y) {
    const bool damaged = (x < 20 && y < 15) || (x >= 90 && y >= 50);
    return damaged ? third.Pixel(x, y) : second.Pixel(x, y);
  };
  expect_picture({104, 102, 60, mixed});

  // A new size: the screen follows with fresh black padding.
  const TestPicture resized(77, 50, 4);
  // No damage list, so the whole new screen is marked.
  server->UpdateFrame(resized.Frame());
  EXPECT_TRUE(capture.Contains(
      "Frame dims changed: server 102x60 \u2192 77x50; resizing framebuffer"));
  // 77 columns are shown as 80, columns 77 to 79 being padding that the expectation wants black.
  EXPECT_EQ(server->padded_width(), 80u);
  expect_picture({80, 77, 50,
                  [&](uint32_t x, uint32_t y) { return resized.Pixel(x, y); }});
}

TEST_F(VncServerTest, InputAndClassicClipboardReachTheSink) {
  auto server = StartServer(64, 48);
  ASSERT_TRUE(server);
  LibVncTestClient viewer(ClientOptions());
  ASSERT_TRUE(Connected(viewer));

  viewer.SendKey(XK_a, true);
  viewer.SendKey(XK_a, false);
  viewer.SendPointer(10, 20, 0x01);
  viewer.SendPointer(11, 21, 0x00);
  // Classic cut text is Latin-1; the sink gets UTF-8.
  viewer.SendCutText("caf\xe9");
  // Waiting on the last message sent also covers the key and pointer events sent before it on the
  // same connection.
  ASSERT_TRUE(RunUntil([&] { return !sink_.texts.empty(); }));
  EXPECT_THAT(sink_.keys, ElementsAre(std::pair<uint32_t, bool>{XK_a, true},
                                      std::pair<uint32_t, bool>{XK_a, false}));
  EXPECT_THAT(sink_.pointers, ElementsAre(std::make_tuple(10, 20, 1u),
                                          std::make_tuple(11, 21, 0u)));
  // The single Latin-1 byte for é arrives as its two-byte UTF-8 form.
  EXPECT_THAT(sink_.texts, ElementsAre("caf\xc3\xa9"));

  // Without a sink, events vanish.
  sink_enabled_ = false;
  const int requests = sink_requests_;
  viewer.SendKey(XK_b, true);
  viewer.SendCutText("dropped");
  // Two requests: one for the key, one for the cut text, which is not empty and so gets past the
  // length check before the sink is asked for.
  ASSERT_TRUE(RunUntil([&] { return sink_requests_ == requests + 2; }));
  sink_enabled_ = true;
  viewer.SendKey(XK_c, true);
  ASSERT_TRUE(RunUntil([&] { return sink_.keys.size() == 3; }));
  EXPECT_EQ(sink_.keys.back().first, static_cast<uint32_t>(XK_c));

  // Host text goes out as Latin-1: é fits, the euro sign does not.
  server->SetClipboardText("caf\xc3\xa9 \xe2\x82\xac");
  ASSERT_TRUE(RunUntil([&] { return !viewer.cut_texts().empty(); }));
  // The test expects the euro sign, with no Latin-1 form, to arrive as a single question mark.
  EXPECT_THAT(viewer.cut_texts(), ElementsAre("caf\xe9 ?"));
}

TEST_F(VncServerTest, ViewerArrivingLaterHearsTheCurrentClipboard) {
  auto server = StartServer(32, 32);
  ASSERT_TRUE(server);
  // With no client yet, the text is only stored; the new-client hook marks a push as pending
  // because the text is not empty, and a later pump sends it once the viewer is initialised.
  server->SetClipboardText("set before you came");
  LibVncTestClient viewer(ClientOptions());
  ASSERT_TRUE(Connected(viewer));
  ASSERT_TRUE(RunUntil([&] { return !viewer.cut_texts().empty(); }));
  EXPECT_THAT(viewer.cut_texts(), ElementsAre("set before you came"));
}

TEST_F(VncServerTest, IdleChangesOnFirstClientInAndLastOut) {
  auto server = StartServer(32, 32);
  ASSERT_TRUE(server);
  auto first = std::make_unique<LibVncTestClient>(ClientOptions());
  ASSERT_TRUE(Connected(*first));
  ASSERT_TRUE(RunUntil([&] { return server->client_count() == 1; }));
  auto second = std::make_unique<LibVncTestClient>(ClientOptions());
  ASSERT_TRUE(Connected(*second));
  ASSERT_TRUE(RunUntil([&] { return server->client_count() == 2; }));
  // Only the move from zero clients to one reports a change, so the second viewer adds nothing.
  EXPECT_THAT(idle_changes_, ElementsAre(false));

  first.reset();
  ASSERT_TRUE(RunUntil([&] { return server->client_count() == 1; }));
  EXPECT_THAT(idle_changes_, ElementsAre(false));
  second.reset();
  ASSERT_TRUE(RunUntil([&] { return server->client_count() == 0; }));
  EXPECT_THAT(idle_changes_, ElementsAre(false, true));
}

// The front end rejects the viewer before any client is attached, so the new-client hook never
// runs and no idle change is reported.
TEST_F(VncServerTest, WrongPasswordNeverReachesLibvncserver) {
  auto server = StartServer(32, 32);
  ASSERT_TRUE(server);
  LibVncTestClient::Options options = ClientOptions();
  options.password = "wrong";
  LibVncTestClient viewer(options);
  EXPECT_FALSE(Connected(viewer));
  EXPECT_EQ(server->client_count(), 0);
  EXPECT_TRUE(idle_changes_.empty());
}

// --- Extended clipboard -----------------------------------------------------

// A client driven by hand over TLS (IPv6 loopback counts as remote), far
// enough into RFB to exchange cut texts.
class RawRfbClient {
 public:
  // Through authentication; Initialise() does the rest.
  static std::unique_ptr<RawRfbClient> Authenticate(uint16_t port) {
    // Reaches the server over IPv6 loopback, unlike the IPv4 listen address the options name.
    auto connection = net::VncTestClient::Connect("::1", port);
    if (!connection)
      return nullptr;
    std::vector<uint8_t> types;
    // The security type written here is the one after which the VeNCrypt negotiation follows.
    if (!connection->ExchangeVersions() ||
        !connection->ReadSecurityTypes(&types) || !connection->WriteU8(19)) {
      return nullptr;
    }
    auto subtype = connection->NegotiateVencrypt();
    // Sub-type 262 must be the server's choice and is echoed back; a one-byte acknowledgement of 1
    // then lets TLS start, and a zero result word after the Plain credentials means success.
    if (subtype != 262u || !connection->WriteU32(262))
      return nullptr;
    auto ack = connection->ReadU8();
    if (ack != 1 || !connection->StartTls() ||
        !connection->SendPlainCredentials("viewer", kPassword) ||
        connection->ReadU32() != 0u) {
      return nullptr;
    }
    return std::unique_ptr<RawRfbClient>(
        new RawRfbClient(std::move(connection)));
  }

  // ClientInit (shared), ServerInit as the server sends it, SetEncodings.
  bool Initialise(bool extended_clipboard) {
    // Shared flag set, so other viewers stay connected.
    if (!connection_->WriteU8(1))
      return false;
    // ServerInit's fixed part is 24 bytes: width and height in two bytes each, a 16-byte pixel
    // format and a four-byte name length, here read big-endian from bytes 20 to 23.
    auto server_init = connection_->Read(24);
    if (!server_init)
      return false;
    // The tests' 32x32 screen, 32 bits per pixel, depth 24, true colour.
    const std::vector<uint8_t> expected_start = {0, 32, 0, 32, 32, 24, 0, 1};
    if (!std::equal(expected_start.begin(), expected_start.end(),
                    server_init->begin())) {
      return false;
    }
    const uint32_t name_length = (*server_init)[20] << 24 |
                                 (*server_init)[21] << 16 |
                                 (*server_init)[22] << 8 | (*server_init)[23];
    // Lengths over 1000 are treated as a broken stream rather than read.
    if (name_length > 1000 || !connection_->Read(name_length))
      return false;
    // SetEncodings: Raw, and the extended clipboard when asked for.
    std::string message = {2, 0, 0,
                           static_cast<char>(extended_clipboard ? 2 : 1)};
    AppendU32(&message, 0);
    if (extended_clipboard)
      AppendU32(&message, kExtendedClipboardEncoding);
    return connection_->Write(message);
  }

  static std::unique_ptr<RawRfbClient> Connect(uint16_t port,
                                               bool extended_clipboard) {
    auto client = Authenticate(port);
    if (!client || !client->Initialise(extended_clipboard))
      return nullptr;
    return client;
  }

  // Big-endian, as every RFB length and flag word is sent.
  static void AppendU32(std::string* out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
      out->push_back(static_cast<char>(value >> shift));
  }

  // ClientCutText; extended payloads go with a negative length.
  bool SendCutText(const std::string& payload, bool extended) {
    std::string message = {6, 0, 0, 0};
    // A 10-byte extended payload, for example, is sent as -10, that is 0xFFFFFFF6.
    AppendU32(&message, extended ? static_cast<uint32_t>(
                                       -static_cast<int32_t>(payload.size()))
                                 : static_cast<uint32_t>(payload.size()));
    message += payload;
    return connection_->Write(message);
  }

  // Next ServerCutText: {extended, payload}. Only cut texts may arrive (we
  // never ask for pictures).
  std::optional<std::pair<bool, std::string>> ReadCutText() {
    auto header = connection_->Read(8);
    // ServerCutText is message type 3; any other first byte means the stream is not what these
    // tests expect.
    if (!header || (*header)[0] != 3)
      return std::nullopt;
    const int32_t length =
        static_cast<int32_t>((*header)[4] << 24 | (*header)[5] << 16 |
                             (*header)[6] << 8 | (*header)[7]);
    const bool extended = length < 0;
    // Widening to 64 bits before negating keeps the negation from overflowing on the smallest
    // 32-bit length.
    auto payload =
        connection_->Read(extended ? -static_cast<int64_t>(length) : length);
    if (!payload)
      return std::nullopt;
    return std::make_pair(extended,
                          std::string(payload->begin(), payload->end()));
  }

  net::VncTestClient& connection() { return *connection_; }

 private:
  explicit RawRfbClient(std::unique_ptr<net::VncTestClient> connection)
      : connection_(std::move(connection)) {}
  std::unique_ptr<net::VncTestClient> connection_;
};

// A provide as viewers send it: the zlib stream flushed, not finished.
std::string ViewerProvide(const std::string& text) {
  std::string body;
  // The length counts the terminating NUL: "abc" gives 4.
  RawRfbClient::AppendU32(&body, static_cast<uint32_t>(text.size() + 1));
  body += text;
  body.push_back('\0');
  z_stream stream = {};
  deflateInit(&stream, Z_DEFAULT_COMPRESSION);
  // The output gets spare room beyond deflate's bound so one sync-flushed deflate call fits.
  std::string out(deflateBound(&stream, body.size()) + 16, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(body.data());
  stream.avail_in = static_cast<uInt>(body.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  // A sync flush emits all data but leaves the stream open, as a viewer that keeps one stream for
  // the whole connection would send it.
  deflate(&stream, Z_SYNC_FLUSH);
  out.resize(out.size() - stream.avail_out);
  deflateEnd(&stream);
  std::string payload;
  RawRfbClient::AppendU32(&payload, kExtClipActionProvide | kExtClipFormatText);
  return payload + out;
}

ExtClipMessage Parse(const std::string& payload) {
  return ParseExtendedClipboard(
      reinterpret_cast<const uint8_t*>(payload.data()), payload.size());
}

// RawRfbClient blocks on its socket, while the server only progresses when the test thread's loop
// runs; these helpers therefore do the blocking part on another thread and run the loop until it
// ends.
class ExtendedClipboardRelayTest : public VncServerTest {
 protected:
  // Connects on a helper thread while the server runs here.
  std::unique_ptr<RawRfbClient> ConnectRaw(bool extended_clipboard) {
    std::unique_ptr<RawRfbClient> client;
    std::atomic<bool> done{false};
    std::thread connector([&] {
      client = RawRfbClient::Connect(port_, extended_clipboard);
      done = true;
    });
    // The result is not asserted here; a failed connection comes back as null.
    RunUntil([&] { return done.load(); });
    connector.join();
    return client;
  }

  // Reads the next cut text on a helper thread while the server runs here.
  std::optional<std::pair<bool, std::string>> ReadCutText(
      RawRfbClient& client) {
    std::optional<std::pair<bool, std::string>> result;
    std::atomic<bool> done{false};
    std::thread reader([&] {
      result = client.ReadCutText();
      done = true;
    });
    RunUntil([&] { return done.load(); });
    reader.join();
    return result;
  }

  // True when the server closed the connection rather than the wait timing out.
  bool ClosedByServer(RawRfbClient& client) {
    std::atomic<bool> done{false};
    bool closed = false;
    std::thread reader([&] {
      closed = client.connection().WaitForClose() !=
               net::VncTestClient::Close::kTimedOut;
      done = true;
    });
    RunUntil([&] { return done.load(); });
    reader.join();
    return closed;
  }
};

TEST_F(ExtendedClipboardRelayTest, Utf8FlowsBothWaysWithClientsThatAnnounceIt) {
  auto server = StartServer(32, 32);
  ASSERT_TRUE(server);
  auto extended = ConnectRaw(/*extended_clipboard=*/true);
  ASSERT_TRUE(extended);
  auto classic = ConnectRaw(/*extended_clipboard=*/false);
  ASSERT_TRUE(classic);

  // libvncserver announces its caps as soon as the encoding is set.
  auto caps = ReadCutText(*extended);
  ASSERT_TRUE(caps);
  EXPECT_TRUE(caps->first);
  ExtClipMessage caps_message = Parse(caps->second);
  EXPECT_EQ(caps_message.kind, ExtClipMessage::kCaps);
  EXPECT_TRUE(caps_message.flags & kExtClipActionProvide);
  EXPECT_TRUE(caps_message.flags & kExtClipFormatText);

  // Client to host: UTF-8 unchanged, without the terminating NUL.
  const std::string text = "gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x98\x80";
  // The emoji and euro sign check that multi-byte UTF-8 survives untouched.
  ASSERT_TRUE(extended->SendCutText(ViewerProvide(text), true));
  ASSERT_TRUE(RunUntil([&] { return !sink_.texts.empty(); }));
  EXPECT_THAT(sink_.texts, ElementsAre(text));

  // Host to clients: UTF-8 in a provide, Latin-1 to the other.
  server->SetClipboardText(text);
  auto provided = ReadCutText(*extended);
  ASSERT_TRUE(provided);
  EXPECT_TRUE(provided->first);
  ExtClipMessage provide = Parse(provided->second);
  EXPECT_EQ(provide.kind, ExtClipMessage::kProvide);
  EXPECT_EQ(provide.text, text);
  auto latin1 = ReadCutText(*classic);
  ASSERT_TRUE(latin1);
  EXPECT_FALSE(latin1->first);
  // Each character without a Latin-1 form, the three-byte euro sign and the four-byte emoji alike,
  // is expected as one question mark.
  EXPECT_EQ(latin1->second, "gr\xfc\xdf ? ?");

  // A request is answered with the current text.
  ASSERT_TRUE(extended->SendCutText(BuildRequest(), true));
  auto answer = ReadCutText(*extended);
  ASSERT_TRUE(answer);
  EXPECT_EQ(Parse(answer->second).text, text);
}

TEST_F(ExtendedClipboardRelayTest, TextWaitsForClientsStillInitialising) {
  auto server = StartServer(32, 32);
  ASSERT_TRUE(server);
  std::unique_ptr<RawRfbClient> client;
  std::atomic<bool> done{false};
  std::thread connector([&] {
    client = RawRfbClient::Authenticate(port_);
    done = true;
  });
  ASSERT_TRUE(RunUntil([&] { return done.load(); }));
  connector.join();
  ASSERT_TRUE(client);
  // libvncserver has the client, which has not sent ClientInit yet.
  ASSERT_TRUE(RunUntil([&] { return server->client_count() == 1; }));
  // The push finds a client in its handshake and stays pending; pumps retry it until ServerInit
  // has gone out.
  server->SetClipboardText("early");

  // ServerInit comes first, then the text.
  done = false;
  bool initialised = false;
  std::thread initialiser([&] {
    // Initialise reads ServerInit and fails if anything else comes first, so success shows the
    // text waited.
    initialised = client->Initialise(/*extended_clipboard=*/false);
    done = true;
  });
  ASSERT_TRUE(RunUntil([&] { return done.load(); }));
  initialiser.join();
  EXPECT_TRUE(initialised);
  auto text = ReadCutText(*client);
  ASSERT_TRUE(text);
  EXPECT_FALSE(text->first);
  EXPECT_EQ(text->second, "early");
}

TEST_F(ExtendedClipboardRelayTest, MalformedMessagesCloseOnlyThatClient) {
  auto server = StartServer(32, 32);
  ASSERT_TRUE(server);
  LibVncTestClient bystander(ClientOptions());
  ASSERT_TRUE(Connected(bystander));

  struct Case {
    const char* what;
    std::string payload;
  } const kCases[] = {
      {"provide that is not zlib",
       std::string("\x10\x00\x00\x01", 4) + "not a zlib stream at all"},
      {"provide whose length runs past its body",
       [] {
         std::string payload = ViewerProvide("abc");
         return payload;
       }()},
      {"provide over 1 MiB", ViewerProvide(std::string((1 << 20) + 1, 'x'))},
      {"payload over 1 MiB",
       std::string("\x10\x00\x00\x01", 4) + std::string((1 << 20) + 8, 'z')},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    auto client = ConnectRaw(true);
    ASSERT_TRUE(client);
    // The caps message is drained so the close is the next thing the client sees.
    ASSERT_TRUE(ReadCutText(*client));  // caps
    // The bystander plus this client.
    ASSERT_TRUE(RunUntil([&] { return server->client_count() == 2; }));
    std::string payload = c.payload;
    if (std::string(c.what) == "provide whose length runs past its body") {
      // Claim 64 bytes of text where 4 are.
      std::string body;
      RawRfbClient::AppendU32(&body, 64);
      body += "abc";
      body.push_back('\0');
      // compress2 writes a finished zlib stream, unlike ViewerProvide's flushed one, so only the
      // claimed length of 64 against 4 real bytes is wrong.
      uLongf size = compressBound(body.size());
      std::string z(size, '\0');
      compress2(reinterpret_cast<Bytef*>(z.data()), &size,
                reinterpret_cast<const Bytef*>(body.data()), body.size(),
                Z_DEFAULT_COMPRESSION);
      z.resize(size);
      payload = std::string("\x10\x00\x00\x01", 4) + z;
    }
    // The write runs on its own thread, since the server may close the connection before reading a
    // large payload and the write would then block or fail.
    std::thread writer([&] { client->SendCutText(payload, true); });
    EXPECT_TRUE(ClosedByServer(*client));
    writer.join();
    // Back to the bystander alone before the next case, so each case's count check starts from
    // one.
    ASSERT_TRUE(RunUntil([&] { return server->client_count() == 1; }));
  }
  // Not one malformed payload may reach the sink.
  EXPECT_TRUE(sink_.texts.empty());

  // The server and its other client carry on.
  server->SetClipboardText("still here");
  ASSERT_TRUE(RunUntil([&] { return !bystander.cut_texts().empty(); }));
  EXPECT_THAT(bystander.cut_texts(), ElementsAre("still here"));
}

// --- Lifecycle --------------------------------------------------------------

TEST_F(VncServerTest, StartFailures) {
  {
    logging::ScopedLogCapture capture;
    VncServerOptions options = Options(32, 32);
    options.key_path.clear();
    VncServer server(std::move(options));
    EXPECT_FALSE(server.Start());
    EXPECT_TRUE(capture.Contains(
        "VeNCrypt requires a cert/key pair; refusing to start"));
  }
  {
    logging::ScopedLogCapture capture;
    VncServerOptions options = Options(32, 32);
    options.certificate_path = "/nonexistent/cert.pem";
    VncServer server(std::move(options));
    EXPECT_FALSE(server.Start());
    EXPECT_TRUE(capture.Contains("MakeServerSSLContext failed"));
  }
  {
    // The running server holds the port, so the second one gets past its certificate checks and
    // fails only when its listener cannot start.
    auto running = StartServer(32, 32);
    ASSERT_TRUE(running);
    logging::ScopedLogCapture capture;
    VncServer second(Options(32, 32));
    EXPECT_FALSE(second.Start());
    EXPECT_FALSE(second.started());
    EXPECT_TRUE(capture.Contains("TcpListener::Start failed on port " +
                                 std::to_string(port_)));
  }
}

TEST_F(VncServerTest, PasswordSettingsAreLogged) {
  // Never started, so no front end exists and these calls only update the options and log.
  VncServer server(Options(32, 32));
  logging::ScopedLogCapture capture;
  server.SetPasswordHash("$2b$12$abc");
  server.SetVncAuthPassword("one");
  // The mode stays enabled from "one" to "two", so this call logs nothing; hence three lines for
  // four calls.
  server.SetVncAuthPassword("two");
  server.SetVncAuthPassword("");
  std::vector<std::string> lines;
  for (const auto& line : capture.Lines())
    lines.push_back(line.message);
  EXPECT_THAT(
      lines, ElementsAre("VeNCrypt: password_hash updated live (length=10)",
                         "VncAuth advertise mode ENABLED (insecure clients)",
                         "VncAuth advertise mode disabled (insecure clients)"));
}

TEST_F(VncServerTest, FramesAndClipboardBeforeStartOnlyStore) {
  VncServer server(Options(1366, 4));
  // The padded width is set at construction, before Start.
  EXPECT_EQ(server.padded_width(), 1368u);
  const TestPicture picture(1366, 4, 9);
  // Ignored without Start, so the framebuffer keeps its zeros.
  server.UpdateFrame(picture.Frame());
  // Stored only; with no screen nothing is sent.
  server.SetClipboardText("kept");
  EXPECT_EQ(server.framebuffer()[5], 0u);
}

TEST_F(VncServerTest, StoppingDisconnectsViewers) {
  auto server = StartServer(32, 32);
  ASSERT_TRUE(server);
  LibVncTestClient viewer(ClientOptions());
  ASSERT_TRUE(Connected(viewer));
  ASSERT_TRUE(RunUntil([&] { return server->client_count() == 1; }));
  // Destruction stops the server, whose shutdown reports the client gone at once, so the idle
  // change is checked without waiting.
  server.reset();
  EXPECT_THAT(idle_changes_, ElementsAre(false, true));
  ASSERT_TRUE(RunUntil(
      [&] { return viewer.state() == LibVncTestClient::State::kClosed; }));
}

TEST_F(VncServerTest, StoppingClosesConnectionsStillInTheFrontEnd) {
  auto server = StartServer(32, 32);
  ASSERT_TRUE(server);
  std::unique_ptr<net::VncTestClient> client;
  std::atomic<bool> done{false};
  std::thread connector([&] {
    // Only the version exchange is done, so the connection is still inside the front end and never
    // reaches libvncserver.
    client = net::VncTestClient::Connect("::1", port_);
    if (client && !client->ExchangeVersions())
      client.reset();
    done = true;
  });
  ASSERT_TRUE(RunUntil([&] { return done.load(); }));
  connector.join();
  ASSERT_TRUE(client);

  server.reset();
  // Destroying the front end during Stop must close the socket; a timeout would mean it stayed
  // open.
  EXPECT_NE(client->WaitForClose(), net::VncTestClient::Close::kTimedOut);
  // The connection was never attached, so the new-client hook never ran and idle never changed.
  EXPECT_TRUE(idle_changes_.empty());
}

}  // namespace
}  // namespace zivera::vnc
