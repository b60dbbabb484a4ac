// Copyright 2026 The ZiveraOS Authors

#include "net/password.h"

// Single DES is deprecated in OpenSSL 3 but is what VNC Authentication is.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/crypto.h>
#include <openssl/des.h>

#include <crypt.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "base/files/file_util.h"
#include "base/logging.h"

namespace zivera::vnc::net {
namespace {

constexpr char kBcryptPrefix[] = "$2b$";
constexpr unsigned long kBcryptCost = 12;
constexpr int kSettingBufferSize = 192;
constexpr size_t kVncAuthKeySize = 8;

bool IsAsciiWhitespace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

// Compares without stopping at the first difference.
bool ConstantTimeEquals(const uint8_t* a, const uint8_t* b, size_t length) {
  uint8_t accumulated = 0;
  for (size_t i = 0; i < length; ++i) {
    accumulated |= a[i] ^ b[i];
  }
  return accumulated == 0;
}

// crypt_r's work area is too large for a worker thread's stack comfort and
// must start zeroed for every call.
std::unique_ptr<crypt_data> ZeroedCryptData() {
  return std::make_unique<crypt_data>();
}

uint8_t MirrorBits(uint8_t byte) {
  uint8_t mirrored = 0;
  for (int bit = 0; bit < 8; ++bit) {
    if (byte & (1u << bit)) {
      mirrored |= static_cast<uint8_t>(0x80u >> bit);
    }
  }
  return mirrored;
}

}  // namespace

// The empty check comes before any libcrypt work, so an empty password never gets a hash. With no
// random bytes passed in, crypt_gensalt_rn supplies the salt itself, so each call yields a
// different hash for the same password.
std::optional<std::string> HashPassword(std::string_view password) {
  if (password.empty()) {
    return std::nullopt;
  }
  char setting[kSettingBufferSize] = {};
  // A zero return means no setting string was produced; errno is then logged by PLOG.
  if (!crypt_gensalt_rn(kBcryptPrefix, kBcryptCost, nullptr, 0, setting,
                        sizeof(setting))) {
    PLOG(ERROR) << "crypt_gensalt_rn failed";
    return std::nullopt;
  }
  const std::string phrase(password);
  auto data = ZeroedCryptData();
  const char* hash = crypt_r(phrase.c_str(), setting, data.get());
  // A null result or one starting with '*' is libcrypt's way of reporting failure. Neither may be
  // returned as a hash.
  if (!hash || hash[0] == '*') {
    PLOG(ERROR) << "crypt_r failed";
    return std::nullopt;
  }
  return std::string(hash);
}

// The stored hash is passed to crypt_r as the setting, so the candidate is hashed with the same
// prefix, cost and salt. A matching password reproduces the stored text byte for byte.
bool VerifyPassword(std::string_view password, std::string_view stored_hash) {
  if (password.empty() || stored_hash.empty()) {
    return false;
  }
  const std::string phrase(password);
  const std::string setting(stored_hash);
  auto data = ZeroedCryptData();
  const char* hash = crypt_r(phrase.c_str(), setting.c_str(), data.get());
  // The length check must come first because ConstantTimeEquals reads setting.size() bytes from
  // `hash`. A shorter result would be read past its end. Unknown or malformed settings end here as
  // null or '*'.
  if (!hash || hash[0] == '*' || std::strlen(hash) != stored_hash.size()) {
    return false;
  }
  return ConstantTimeEquals(reinterpret_cast<const uint8_t*>(hash),
                            reinterpret_cast<const uint8_t*>(setting.data()),
                            setting.size());
}

// DES_cblock is value-initialized, so a password shorter than 8 bytes is padded with zero bytes.
// Bytes past the eighth are ignored. Each key byte has its bits mirrored, so 0x01 becomes 0x80 and
// 0x03 becomes 0xC0.
std::array<uint8_t, kVncAuthChallengeSize> VncAuthResponse(
    std::string_view password,
    std::span<const uint8_t, kVncAuthChallengeSize> challenge) {
  DES_cblock key = {};
  const size_t key_length = std::min(password.size(), kVncAuthKeySize);
  for (size_t i = 0; i < key_length; ++i) {
    key[i] = MirrorBits(static_cast<uint8_t>(password[i]));
  }
  DES_key_schedule schedule;
  // The unchecked variant does not reject keys for DES parity or weak-key reasons, so any password
  // bytes give a schedule.
  DES_set_key_unchecked(&key, &schedule);

  std::array<uint8_t, kVncAuthChallengeSize> response = {};
  // The 16-byte challenge is two 8-byte ECB blocks, each encrypted on its own. Two equal halves
  // therefore give two equal response halves.
  for (size_t block = 0; block < kVncAuthChallengeSize; block += 8) {
    DES_cblock in;
    DES_cblock out;
    std::memcpy(in, challenge.data() + block, 8);
    DES_ecb_encrypt(&in, &out, &schedule, DES_ENCRYPT);
    std::memcpy(response.data() + block, out, 8);
  }
  // The key and schedule are wiped before return so the password-derived material does not linger
  // on the stack.
  OPENSSL_cleanse(&schedule, sizeof(schedule));
  OPENSSL_cleanse(key, sizeof(key));
  return response;
}

bool CheckVncAuthResponse(
    std::string_view password,
    std::span<const uint8_t, kVncAuthChallengeSize> challenge,
    std::span<const uint8_t, kVncAuthChallengeSize> response) {
  // An empty password is refused outright rather than producing a response that anyone could
  // compute.
  if (password.empty()) {
    return false;
  }
  const auto expected = VncAuthResponse(password, challenge);
  return ConstantTimeEquals(expected.data(), response.data(),
                            kVncAuthChallengeSize);
}

// Example: a file holding " \thunter2\r\n" yields "hunter2". An empty file leaves begin == end ==
// 0 and yields nothing.
std::optional<std::string> ReadSecretFile(const std::filesystem::path& path) {
  std::string contents;
  if (!base::ReadFileToString(path, &contents)) {
    return std::nullopt;
  }
  size_t begin = 0;
  size_t end = contents.size();
  while (begin < end && IsAsciiWhitespace(contents[begin])) {
    ++begin;
  }
  while (end > begin && IsAsciiWhitespace(contents[end - 1])) {
    --end;
  }
  if (begin == end) {
    return std::nullopt;
  }
  return contents.substr(begin, end - begin);
}

bool WriteSecretFile(const std::filesystem::path& path,
                     std::string_view contents) {
  // A missing directory shows up as a failed write below.
  if (path.has_parent_path()) {
    base::CreateDirectory(path.parent_path());
  }
  // WriteFileAtomically replaces the target as a whole, so a failed write leaves the old file
  // untouched.
  if (!base::WriteFileAtomically(path, contents, 0600)) {
    return false;
  }
  // The atomic write already created the file with this mode; this keeps the
  // mode right even where a umask or an odd file system got in the way.
  if (chmod(path.c_str(), 0600) != 0) {
    // A chmod failure is only logged; the write itself succeeded, so the function still reports
    // true.
    PLOG(WARNING) << "chmod 0600 " << path.string();
  }
  return true;
}

}  // namespace zivera::vnc::net
