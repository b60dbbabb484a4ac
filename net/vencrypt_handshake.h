// Copyright 2026 The ZiveraOS Authors
// The server side of the RFB version and security handshake (None, VncAuth
// and VeNCrypt with Plain, X509None and X509Plain) as a state machine over
// bytes, free of I/O so that any byte sequence can be pushed through it.
//
// The driver sends TakeOutput() completely, then reads exactly BytesWanted()
// bytes (in as many pieces as it likes) and passes them to Feed(). When a
// step returns kStartTls it sends the pending output in the clear, runs the
// server side of TLS on the connection and calls OnTlsReady(); from then on
// every byte goes through TLS. Reading exactly what is wanted matters: the
// bytes after the VeNCrypt acknowledgement belong to the TLS handshake.

#ifndef NET_VENCRYPT_HANDSHAKE_H_
#define NET_VENCRYPT_HANDSHAKE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "net/password.h"

namespace zivera::vnc::net {

inline constexpr char kRfbProtocolVersion[] = "RFB 003.008\n";
inline constexpr size_t kRfbProtocolVersionSize = 12;
inline constexpr size_t kMaxCredentialLength = 4096;

inline constexpr uint8_t kSecurityTypeNone = 1;
inline constexpr uint8_t kSecurityTypeVncAuth = 2;
inline constexpr uint8_t kSecurityTypeVencrypt = 19;
inline constexpr uint32_t kVencryptPlain = 256;
inline constexpr uint32_t kVencryptX509None = 260;
inline constexpr uint32_t kVencryptX509Plain = 262;

class VencryptHandshake {
 public:
  enum class Step { kNeedInput, kStartTls, kAuthenticated, kFailed };

  // How the client got in; decides the texts logged around the socket pair.
  enum class Path { kUndecided, kNone, kVncAuth, kLoopbackPlain, kTls };

  // The checks that need secrets or randomness.
  class Delegate {
   public:
    virtual ~Delegate() = default;
    virtual bool CheckPlainPassword(std::string_view password) = 0;
    virtual bool MakeVncAuthChallenge(
        std::array<uint8_t, kVncAuthChallengeSize>* challenge) = 0;
    virtual bool CheckVncAuthResponse(
        std::span<const uint8_t, kVncAuthChallengeSize> challenge,
        std::span<const uint8_t, kVncAuthChallengeSize> response) = 0;
  };

  struct Params {
    std::string peer;
    bool password_required = false;  // a bcrypt hash is set
    bool vnc_auth_offered = false;   // a VncAuth password is set
  };

  // `delegate` must outlive this object.
  VencryptHandshake(Params params, Delegate* delegate);
  VencryptHandshake(const VencryptHandshake&) = delete;
  VencryptHandshake& operator=(const VencryptHandshake&) = delete;
  ~VencryptHandshake();

  // Queues the server's protocol version; the first step.
  Step Begin();

  // Bytes the next Feed() calls must deliver in total; 0 once finished.
  size_t BytesWanted() const;

  // Takes at most BytesWanted() bytes.
  Step Feed(std::span<const uint8_t> bytes);

  // The TLS handshake that kStartTls asked for succeeded.
  Step OnTlsReady();

  // Bytes to send to the client before reading again, in order.
  std::vector<uint8_t> TakeOutput();

  Path path() const { return path_; }
  bool tls() const { return tls_; }

 private:
  enum class State {
    kStart,
    kClientVersion,
    kNoneChoice,
    kSecurityChoice,
    kVncAuthResponse,
    kVencryptVersion,
    kSubtype,
    kAwaitingTls,
    kCredentialLengths,
    kCredentials,
    kDone,
  };

  Step Expect(State state, size_t length);
  Step Fail();
  Step Succeed(Path path);

  Step OnClientVersion();
  Step OnNoneChoice();
  Step OnSecurityChoice();
  Step OnVncAuthResponse();
  Step OnVencryptVersion();
  Step OnSubtype();
  Step OnCredentialLengths();
  Step OnCredentials();

  bool IsLocal() const;
  void AppendU32(uint32_t value);
  void AppendSecurityResult(bool ok);

  const Params params_;
  Delegate* const delegate_;
  State state_ = State::kStart;
  Path path_ = Path::kUndecided;
  bool tls_ = false;
  size_t wanted_ = 0;
  std::vector<uint8_t> input_;
  std::vector<uint8_t> output_;
  uint32_t subtype_ = 0;
  uint32_t user_length_ = 0;
  uint32_t password_length_ = 0;
  std::array<uint8_t, kVncAuthChallengeSize> challenge_ = {};
};

}  // namespace zivera::vnc::net

#endif  // NET_VENCRYPT_HANDSHAKE_H_
