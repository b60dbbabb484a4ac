// Copyright 2026 The ZiveraOS Authors
// The VNC password secrets kept in the state directory: the bcrypt hash that
// VeNCrypt Plain logins are checked against, and the plain password that the
// classic VncAuth fallback needs. Every function is reentrant and keeps
// nothing between calls.

#ifndef NET_PASSWORD_H_
#define NET_PASSWORD_H_

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zivera::vnc::net {

inline constexpr char kPasswordHashFileName[] = "password.bcrypt";
inline constexpr char kVncAuthPasswordFileName[] = "password.plain";

// Length of a VncAuth challenge and of the client's response.
inline constexpr size_t kVncAuthChallengeSize = 16;

// bcrypt ("$2b$", cost 12) hash of `password`; nothing for an empty password
// or when libcrypt fails (logged).
std::optional<std::string> HashPassword(std::string_view password);

// True when `password` matches `stored_hash`. The comparison takes the same
// time wherever the first difference is. A corrupt hash never matches.
bool VerifyPassword(std::string_view password, std::string_view stored_hash);

// Checks a VNC Authentication response: the challenge DES-encrypted with the
// first 8 bytes of `password` (RFC 6143, 7.2.2).
bool CheckVncAuthResponse(
    std::string_view password,
    std::span<const uint8_t, kVncAuthChallengeSize> challenge,
    std::span<const uint8_t, kVncAuthChallengeSize> response);

// Computes the response a VNC client sends for `challenge`.
std::array<uint8_t, kVncAuthChallengeSize> VncAuthResponse(
    std::string_view password,
    std::span<const uint8_t, kVncAuthChallengeSize> challenge);

// The file's contents with ASCII whitespace trimmed from both ends; nothing
// when the file cannot be read or holds only whitespace.
std::optional<std::string> ReadSecretFile(const std::filesystem::path& path);

// Replaces the file atomically with `contents`, readable by the owner only
// from the moment it appears. False when the write fails; the previous file
// then stays as it was.
bool WriteSecretFile(const std::filesystem::path& path,
                     std::string_view contents);

}  // namespace zivera::vnc::net

#endif  // NET_PASSWORD_H_
