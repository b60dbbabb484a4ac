// Copyright 2026 The ZiveraOS Authors
// Changes to the password and certificate files of the state directory, as
// the D-Bus service and the command-line tool make them. Each change takes
// the state-directory lock and either happens whole or reports a failure.
// May run on any thread; the slow steps (bcrypt, RSA key generation) block.

#ifndef DAEMON_STATE_FILES_H_
#define DAEMON_STATE_FILES_H_

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zivera::vnc::daemon {

// Passwords are 1 to 511 bytes.
inline constexpr size_t kMaxPasswordBytes = 511;

enum class StateChange {
  kDone,
  kInvalidPassword,  // empty or too long; nothing changed
  kWriteFailed,      // hashing, writing or removing failed
};

bool IsAcceptablePassword(std::string_view password);

// Writes the hash of `password` to password.bcrypt and removes
// password.plain, so that VncAuth stays off until it is set again: one
// password serves both, never an old one beside a new one.
StateChange SetPassword(const std::filesystem::path& state_dir,
                        std::string_view password);

// Writes the hash to password.bcrypt and the password itself to
// password.plain, both or neither.
StateChange SetInsecurePassword(const std::filesystem::path& state_dir,
                                std::string_view password);

// Removes password.plain and password.bcrypt. A missing file is no error.
StateChange ClearPassword(const std::filesystem::path& state_dir);

// Removes password.plain only.
StateChange ClearInsecurePassword(const std::filesystem::path& state_dir);

// Replaces the certificate and its key with a new pair. False when the old
// files cannot be removed or the new pair cannot be made; the old pair is
// gone in the latter case.
bool RegenerateCertificate(const std::filesystem::path& state_dir);

// The VncAuth password exactly as it was written (a single trailing newline,
// as an editor leaves it, is dropped); nothing when the file is absent or
// empty.
std::optional<std::string> ReadVncAuthPassword(
    const std::filesystem::path& state_dir);

// The bcrypt hash; nothing when absent.
std::optional<std::string> ReadPasswordHash(
    const std::filesystem::path& state_dir);

std::filesystem::path CertificatePath(const std::filesystem::path& state_dir);
std::filesystem::path KeyPath(const std::filesystem::path& state_dir);

}  // namespace zivera::vnc::daemon

#endif  // DAEMON_STATE_FILES_H_
