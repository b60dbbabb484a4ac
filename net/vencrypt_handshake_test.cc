// Copyright 2026 The ZiveraOS Authors

#include "net/vencrypt_handshake.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zivera::vnc::net {
namespace {

using Step = VencryptHandshake::Step;
using Path = VencryptHandshake::Path;

// Answers every delegate check with a fixed rule: only "pw" passes as a password, the challenge is
// always sixteen 0xAB bytes so the expected server bytes can spell it out, and a VncAuth response
// passes when its first byte is 0x42, whatever the challenge was.
class FixedDelegate : public VencryptHandshake::Delegate {
 public:
  bool CheckPlainPassword(std::string_view password) override {
    return password == "pw";
  }
  bool MakeVncAuthChallenge(
      std::array<uint8_t, kVncAuthChallengeSize>* challenge) override {
    challenge->fill(0xAB);
    return true;
  }
  bool CheckVncAuthResponse(
      std::span<const uint8_t, kVncAuthChallengeSize>,
      std::span<const uint8_t, kVncAuthChallengeSize> response) override {
    return response[0] == 0x42;
  }
};

// Four bytes, most significant first, as RFB sends integers; U32(256) gives 00 00 01 00. Each cast
// keeps only the low eight bits of its shifted value.
std::string U32(uint32_t value) {
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
          static_cast<char>(value >> 8), static_cast<char>(value)};
}

// One scripted conversation: the handshake must end on `result`, consume every byte of `client`
// and produce exactly `server`.
struct Exchange {
  const char* name;
  VencryptHandshake::Params params;
  std::string client;  // everything the client sends, in order
  std::string server;  // everything the server sends, in order
  Step result;
  // Stays kUndecided in the failing cases, which also checks that a failure records no path.
  Path path = Path::kUndecided;
  bool tls = false;
};

// Feeds the client's bytes one at a time, as the slowest network would.
TEST(VencryptHandshakeTest, ExchangesByteForByte) {
  const std::string version = "RFB 003.008\n";
  // A failed SecurityResult carrying a reason: status 1, length 18, then the 18 characters of the
  // text.
  const std::string reject = U32(1) + U32(18) + "Password incorrect";
  const std::vector<Exchange> cases = {
      {"any 12 bytes pass as the client's version",
       {"127.0.0.1", false, false},
       "XXXXXXXXXXXX\x01",
       version + "\x01\x01" + U32(0),
       Step::kAuthenticated,
       Path::kNone},
      {"security list with VncAuth",
       {"::1", true, true},
       version + "\x02" + std::string(16, '\x42'),
       version + "\x02\x13\x02" + std::string(16, '\xAB') + U32(0),
       Step::kAuthenticated,
       Path::kVncAuth},
      {"a failed VncAuth gets no reason",
       {"::1", true, true},
       version + "\x02" + std::string(16, '\x00'),
       version + "\x02\x13\x02" + std::string(16, '\xAB') + U32(1),
       Step::kFailed},
      {"VncAuth is not taken unless offered",
       {"::1", true, false},
       version + "\x02",
       version + std::string("\x01\x13", 2),
       Step::kFailed},
      {"VeNCrypt 0.3 is accepted",
       {"127.0.0.1", true, false},
       version + "\x13" + std::string("\x00\x03", 2) + U32(256) + U32(1) +
           U32(2) + "u" + "pw",
       version + "\x01\x13" + std::string("\x00\x02\x00\x01", 4) + U32(256) +
           U32(0),
       Step::kAuthenticated,
       Path::kLoopbackPlain},
      {"VeNCrypt 1.2 is not",
       {"::1", true, false},
       version + "\x13" + "\x01\x02",
       version + "\x01\x13" + std::string("\x00\x02\x01", 3),
       Step::kFailed},
      {"empty credentials are checked at once",
       {"127.0.0.1", true, false},
       version + "\x13" + std::string("\x00\x02", 2) + U32(256) + U32(0) +
           U32(0),
       version + "\x01\x13" + std::string("\x00\x02\x00\x01", 4) + U32(256) +
           reject,
       Step::kFailed},
      {"oversized password on loopback ends without a reply",
       {"127.0.0.1", true, false},
       version + "\x13" + std::string("\x00\x02", 2) + U32(256) + U32(0) +
           U32(4097),
       version + "\x01\x13" + std::string("\x00\x02\x00\x01", 4) + U32(256),
       Step::kFailed},
  };
  for (const Exchange& exchange : cases) {
    SCOPED_TRACE(exchange.name);
    FixedDelegate delegate;
    VencryptHandshake handshake(exchange.params, &delegate);
    Step step = handshake.Begin();
    std::string sent;
    size_t next = 0;
    // Output is collected after every step, as a real driver sends it before reading; kStartTls is
    // answered at once with OnTlsReady because no TLS runs here, so later script bytes count as
    // inside the tunnel.
    for (;;) {
      const std::vector<uint8_t> out = handshake.TakeOutput();
      sent.append(out.begin(), out.end());
      if (step == Step::kStartTls) {
        step = handshake.OnTlsReady();
        continue;
      }
      // Stops on a final step or when the script runs out; a handshake still asking for input at
      // that point shows up as a wrong result.
      if (step != Step::kNeedInput || next == exchange.client.size()) {
        break;
      }
      const uint8_t byte = exchange.client[next++];
      step = handshake.Feed(std::span<const uint8_t>(&byte, 1));
    }
    EXPECT_EQ(step, exchange.result);
    // A handshake that finished early leaves script bytes unread, which this catches.
    EXPECT_EQ(next, exchange.client.size()) << "bytes left unread";
    EXPECT_EQ(sent, exchange.server);
    EXPECT_EQ(handshake.path(), exchange.path);
    // Success and failure alike must leave nothing wanted, so a driver knows to stop reading.
    EXPECT_EQ(handshake.BytesWanted(), 0u);
  }
}

TEST(VencryptHandshakeTest, TlsStartsRightAfterTheAcknowledgement) {
  FixedDelegate delegate;
  // A peer off loopback with a password required and no VncAuth, so only the TLS subtypes can
  // succeed.
  VencryptHandshake handshake({"192.168.1.9", true, false}, &delegate);
  handshake.Begin();
  const std::string client =
      std::string("RFB 003.008\n\x13\x00\x02", 15) + U32(kVencryptX509Plain);
  // Each message is fed as its own piece: 12 bytes of version, security type 19, VeNCrypt version
  // 0.2, then subtype 262.
  Step step = handshake.Feed(std::span<const uint8_t>(
      reinterpret_cast<const uint8_t*>(client.data()), 12));
  step = handshake.Feed(std::span<const uint8_t>(
      reinterpret_cast<const uint8_t*>(client.data()) + 12, 1));
  step = handshake.Feed(std::span<const uint8_t>(
      reinterpret_cast<const uint8_t*>(client.data()) + 13, 2));
  step = handshake.Feed(std::span<const uint8_t>(
      reinterpret_cast<const uint8_t*>(client.data()) + 15, 4));
  ASSERT_EQ(step, Step::kStartTls);
  // Nothing more is read in the clear: the next bytes are the ClientHello.
  EXPECT_EQ(handshake.BytesWanted(), 0u);
  const std::vector<uint8_t> out = handshake.TakeOutput();
  ASSERT_FALSE(out.empty());
  // The VeNCrypt reply to an accepted subtype is a single 1, and it must be the last clear-text
  // byte.
  EXPECT_EQ(out.back(), 1);  // the acknowledgement

  ASSERT_EQ(handshake.OnTlsReady(), Step::kNeedInput);
  EXPECT_TRUE(handshake.tls());
  EXPECT_EQ(handshake.BytesWanted(), 8u);
  // A user length of exactly kMaxCredentialLength and a 2-byte password; the handshake then wants
  // 4096 + 2 = 4098 bytes, so the limit is inclusive, while the loopback case above fails at 4097.
  const std::string lengths = U32(kMaxCredentialLength) + U32(2);
  ASSERT_EQ(handshake.Feed(std::span<const uint8_t>(
                reinterpret_cast<const uint8_t*>(lengths.data()), 8)),
            Step::kNeedInput);
  // 4096 is still a length that is read.
  EXPECT_EQ(handshake.BytesWanted(), kMaxCredentialLength + 2);
}

}  // namespace
}  // namespace zivera::vnc::net
