// Copyright 2026 The ZiveraOS Authors

#include "net/vencrypt_handshake.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <utility>

#include "base/logging.h"
#include "net/peer_address.h"

namespace zivera::vnc::net {
namespace {

constexpr char kPasswordIncorrect[] = "Password incorrect";
constexpr uint8_t kVencryptMajor = 0;
constexpr uint8_t kVencryptMinor = 2;

uint32_t ReadU32(const uint8_t* bytes) {
  return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) |
         (uint32_t{bytes[2]} << 8) | uint32_t{bytes[3]};
}

}  // namespace

VencryptHandshake::VencryptHandshake(Params params, Delegate* delegate)
    : params_(std::move(params)), delegate_(delegate) {}

VencryptHandshake::~VencryptHandshake() {
  // The buffers may have held a password.
  OPENSSL_cleanse(input_.data(), input_.size());
}

VencryptHandshake::Step VencryptHandshake::Begin() {
  output_.insert(output_.end(), kRfbProtocolVersion,
                 kRfbProtocolVersion + kRfbProtocolVersionSize);
  return Expect(State::kClientVersion, kRfbProtocolVersionSize);
}

size_t VencryptHandshake::BytesWanted() const {
  return wanted_ - input_.size();
}

std::vector<uint8_t> VencryptHandshake::TakeOutput() {
  return std::exchange(output_, {});
}

VencryptHandshake::Step VencryptHandshake::Feed(
    std::span<const uint8_t> bytes) {
  if (state_ == State::kDone || state_ == State::kAwaitingTls ||
      bytes.size() > BytesWanted()) {
    return Fail();
  }
  input_.insert(input_.end(), bytes.begin(), bytes.end());
  if (BytesWanted() > 0) {
    return Step::kNeedInput;
  }
  switch (state_) {
    case State::kClientVersion:
      return OnClientVersion();
    case State::kNoneChoice:
      return OnNoneChoice();
    case State::kSecurityChoice:
      return OnSecurityChoice();
    case State::kVncAuthResponse:
      return OnVncAuthResponse();
    case State::kVencryptVersion:
      return OnVencryptVersion();
    case State::kSubtype:
      return OnSubtype();
    case State::kCredentialLengths:
      return OnCredentialLengths();
    case State::kCredentials:
      return OnCredentials();
    case State::kStart:
    case State::kAwaitingTls:
    case State::kDone:
      break;
  }
  return Fail();
}

VencryptHandshake::Step VencryptHandshake::OnTlsReady() {
  if (state_ != State::kAwaitingTls) {
    return Fail();
  }
  tls_ = true;
  if (subtype_ == kVencryptX509None) {
    AppendSecurityResult(true);
    return Succeed(Path::kTls);
  }
  return Expect(State::kCredentialLengths, 8);
}

VencryptHandshake::Step VencryptHandshake::Expect(State state, size_t length) {
  OPENSSL_cleanse(input_.data(), input_.size());
  input_.clear();
  state_ = state;
  wanted_ = length;
  return Step::kNeedInput;
}

VencryptHandshake::Step VencryptHandshake::Fail() {
  state_ = State::kDone;
  wanted_ = input_.size();
  return Step::kFailed;
}

VencryptHandshake::Step VencryptHandshake::Succeed(Path path) {
  path_ = path;
  state_ = State::kDone;
  wanted_ = input_.size();
  return Step::kAuthenticated;
}

bool VencryptHandshake::IsLocal() const {
  const std::optional<PeerAddress> address =
      PeerAddress::FromText(params_.peer);
  return address && address->IsLocal();
}

void VencryptHandshake::AppendU32(uint32_t value) {
  output_.push_back(static_cast<uint8_t>(value >> 24));
  output_.push_back(static_cast<uint8_t>(value >> 16));
  output_.push_back(static_cast<uint8_t>(value >> 8));
  output_.push_back(static_cast<uint8_t>(value));
}

void VencryptHandshake::AppendSecurityResult(bool ok) {
  AppendU32(ok ? 0 : 1);
}

VencryptHandshake::Step VencryptHandshake::OnClientVersion() {
  // The client's version is deliberately not examined.
  if (IsLocal() && !params_.password_required) {
    output_.push_back(1);
    output_.push_back(kSecurityTypeNone);
    return Expect(State::kNoneChoice, 1);
  }
  if (params_.vnc_auth_offered) {
    output_.push_back(2);
    output_.push_back(kSecurityTypeVencrypt);
    output_.push_back(kSecurityTypeVncAuth);
  } else {
    output_.push_back(1);
    output_.push_back(kSecurityTypeVencrypt);
  }
  return Expect(State::kSecurityChoice, 1);
}

VencryptHandshake::Step VencryptHandshake::OnNoneChoice() {
  const uint8_t choice = input_[0];
  if (choice != kSecurityTypeNone) {
    LOG(WARNING) << "loopback: client picked unexpected security "
                 << static_cast<int>(choice);
    return Fail();
  }
  AppendSecurityResult(true);
  LOG(INFO) << "loopback: SecTypeNone (no password) accepted for "
            << params_.peer;
  return Succeed(Path::kNone);
}

VencryptHandshake::Step VencryptHandshake::OnSecurityChoice() {
  const uint8_t choice = input_[0];
  if (params_.vnc_auth_offered && choice == kSecurityTypeVncAuth) {
    if (!delegate_->MakeVncAuthChallenge(&challenge_)) {
      LOG(WARNING) << "VncAuth: RAND_bytes failed";
      return Fail();
    }
    output_.insert(output_.end(), challenge_.begin(), challenge_.end());
    return Expect(State::kVncAuthResponse, kVncAuthChallengeSize);
  }
  if (choice != kSecurityTypeVencrypt) {
    LOG(WARNING) << "VeNCrypt: client picked unexpected security "
                 << static_cast<int>(choice);
    return Fail();
  }
  output_.push_back(kVencryptMajor);
  output_.push_back(kVencryptMinor);
  return Expect(State::kVencryptVersion, 2);
}

VencryptHandshake::Step VencryptHandshake::OnVncAuthResponse() {
  const std::span<const uint8_t, kVncAuthChallengeSize> response(
      input_.data(), kVncAuthChallengeSize);
  const bool ok = delegate_->CheckVncAuthResponse(challenge_, response);
  AppendSecurityResult(ok);
  if (!ok) {
    LOG(WARNING) << "VncAuth: bad password for " << params_.peer;
    return Fail();
  }
  LOG(INFO) << "VncAuth: auth OK for " << params_.peer
            << " (insecure mode; RFB traffic is PLAINTEXT)";
  return Succeed(Path::kVncAuth);
}

VencryptHandshake::Step VencryptHandshake::OnVencryptVersion() {
  const uint8_t major = input_[0];
  const uint8_t minor = input_[1];
  const bool accepted = major == kVencryptMajor && minor >= kVencryptMinor;
  output_.push_back(accepted ? 0 : 1);
  if (!accepted) {
    LOG(WARNING) << "VeNCrypt: client requested version "
                 << static_cast<int>(major) << "." << static_cast<int>(minor)
                 << " not supported";
    return Fail();
  }
  output_.push_back(1);
  if (IsLocal()) {
    AppendU32(kVencryptPlain);
  } else {
    AppendU32(params_.password_required ? kVencryptX509Plain
                                        : kVencryptX509None);
  }
  return Expect(State::kSubtype, 4);
}

VencryptHandshake::Step VencryptHandshake::OnSubtype() {
  subtype_ = ReadU32(input_.data());
  bool acceptable;
  if (IsLocal()) {
    acceptable = subtype_ == kVencryptPlain;
  } else {
    acceptable = subtype_ == kVencryptX509Plain ||
                 (subtype_ == kVencryptX509None && !params_.password_required);
  }
  if (!acceptable) {
    output_.push_back(0);
    LOG(WARNING) << "VeNCrypt: client picked unsupported sub-type " << subtype_
                 << " (password_required="
                 << (params_.password_required ? 1 : 0) << ")";
    return Fail();
  }
  if (subtype_ == kVencryptPlain) {
    return Expect(State::kCredentialLengths, 8);
  }
  output_.push_back(1);
  Expect(State::kAwaitingTls, 0);
  return Step::kStartTls;
}

VencryptHandshake::Step VencryptHandshake::OnCredentialLengths() {
  user_length_ = ReadU32(input_.data());
  password_length_ = ReadU32(input_.data() + 4);
  if (user_length_ > kMaxCredentialLength ||
      password_length_ > kMaxCredentialLength) {
    if (tls_) {
      LOG(WARNING) << "VeNCrypt Plain: oversized username/password lengths "
                   << user_length_ << "/" << password_length_;
    } else {
      LOG(WARNING) << "VeNCrypt Plain (loopback): oversized credentials "
                   << user_length_ << "/" << password_length_;
    }
    return Fail();
  }
  Expect(State::kCredentials, size_t{user_length_} + password_length_);
  if (BytesWanted() == 0) {
    return OnCredentials();
  }
  return Step::kNeedInput;
}

VencryptHandshake::Step VencryptHandshake::OnCredentials() {
  // The user name is read and ignored.
  const std::string_view password(
      reinterpret_cast<const char*>(input_.data()) + user_length_,
      password_length_);
  const bool ok = delegate_->CheckPlainPassword(password);
  AppendSecurityResult(ok);
  const char* const label =
      tls_ ? "VeNCrypt Plain: " : "VeNCrypt Plain (loopback): ";
  if (!ok) {
    AppendU32(sizeof(kPasswordIncorrect) - 1);
    output_.insert(output_.end(), kPasswordIncorrect,
                   kPasswordIncorrect + sizeof(kPasswordIncorrect) - 1);
    LOG(WARNING) << label << "auth failed for " << params_.peer;
    return Fail();
  }
  LOG(INFO) << label << "auth OK for " << params_.peer;
  return Succeed(tls_ ? Path::kTls : Path::kLoopbackPlain);
}

}  // namespace zivera::vnc::net
