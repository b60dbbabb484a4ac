// Copyright 2026 The ZiveraOS Authors
// Feeds arbitrary client bytes to the server side of the RFB security
// handshake. The first byte picks the setting (loopback peer, password set,
// VncAuth offered) and how the rest is cut into reads.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "base/logging.h"
#include "net/password.h"
#include "net/vencrypt_handshake.h"

namespace {

using zivera::vnc::net::kVncAuthChallengeSize;
using zivera::vnc::net::VencryptHandshake;

class FuzzDelegate : public VencryptHandshake::Delegate {
 public:
  // bcrypt is far too slow for fuzzing; the comparison is not what is tested.
  bool CheckPlainPassword(std::string_view password) override {
    return password == "secret";
  }
  bool MakeVncAuthChallenge(
      std::array<uint8_t, kVncAuthChallengeSize>* challenge) override {
    for (size_t i = 0; i < challenge->size(); ++i) {
      (*challenge)[i] = static_cast<uint8_t>(i * 17);
    }
    return true;
  }
  bool CheckVncAuthResponse(
      std::span<const uint8_t, kVncAuthChallengeSize> challenge,
      std::span<const uint8_t, kVncAuthChallengeSize> response) override {
    return zivera::vnc::net::CheckVncAuthResponse("vncpass", challenge,
                                                  response);
  }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Refusals are logged on every other input; keep them off the terminal.
  logging::InitLogging("fuzz_vencrypt_handshake", 0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) {
    return 0;
  }
  const uint8_t setting = data[0];
  std::span<const uint8_t> input(data + 1, size - 1);
  const size_t piece = (setting >> 3) + 1;

  FuzzDelegate delegate;
  VencryptHandshake handshake({.peer = (setting & 1) ? "127.0.0.1" : "::1",
                               .password_required = (setting & 2) != 0,
                               .vnc_auth_offered = (setting & 4) != 0},
                              &delegate);
  VencryptHandshake::Step step = handshake.Begin();
  for (;;) {
    handshake.TakeOutput();
    switch (step) {
      case VencryptHandshake::Step::kFailed:
      case VencryptHandshake::Step::kAuthenticated:
        // Finished means finished: no more input is taken.
        if (handshake.BytesWanted() != 0) {
          abort();
        }
        return 0;
      case VencryptHandshake::Step::kStartTls:
        step = handshake.OnTlsReady();
        break;
      case VencryptHandshake::Step::kNeedInput: {
        const size_t wanted = handshake.BytesWanted();
        if (wanted == 0 || wanted > 2 * 4096 + 16) {
          abort();  // A stall, or a read beyond the credential limits.
        }
        if (input.empty()) {
          return 0;
        }
        const size_t n = std::min({wanted, piece, input.size()});
        step = handshake.Feed(input.first(n));
        input = input.subspan(n);
        break;
      }
    }
  }
}
