// Copyright 2026 The ZiveraOS Authors

#include "daemon/state_files.h"

#include <errno.h>
#include <unistd.h>

#include <functional>
#include <initializer_list>

#include "base/files/file_util.h"
#include "base/logging.h"
#include "daemon/state_directory.h"
#include "net/files_together.h"
#include "net/password.h"
#include "net/tls.h"

namespace zivera::vnc::daemon {
namespace {

std::filesystem::path HashPath(const std::filesystem::path& state_dir) {
  return state_dir / net::kPasswordHashFileName;
}

std::filesystem::path PlainPath(const std::filesystem::path& state_dir) {
  return state_dir / net::kVncAuthPasswordFileName;
}

// A missing file counts as removed.
bool RemoveFile(const std::filesystem::path& path) {
  // ENOENT counts as success, so removing an absent file, or one in an absent directory, succeeds.
  if (unlink(path.c_str()) == 0 || errno == ENOENT)
    return true;
  PLOG(ERROR) << "unlink " << path.string();
  return false;
}

// Checks and hashes `password`, then lets `write` store the hash while the
// state directory is locked.
StateChange ChangePassword(
    const std::filesystem::path& state_dir,
    std::string_view password,
    const std::function<bool(const std::string& hash)>& write) {
  // Checked first, so an unacceptable password returns kInvalidPassword without touching any file.
  if (!IsAcceptablePassword(password))
    return StateChange::kInvalidPassword;
  // The hash is computed before the lock is taken, so the slow bcrypt step does not hold it; the
  // lock covers only `write`.
  std::optional<std::string> hash = net::HashPassword(password);
  if (!hash || !EnsureStateDirectory(state_dir))
    return StateChange::kWriteFailed;
  StateDirectoryLock lock(state_dir);
  if (!lock.locked())
    return StateChange::kWriteFailed;
  return write(*hash) ? StateChange::kDone : StateChange::kWriteFailed;
}

// Removes every one of `paths` it can while the state directory is locked.
StateChange RemoveFiles(const std::filesystem::path& state_dir,
                        std::initializer_list<std::filesystem::path> paths) {
  // A missing directory cannot be opened for the lock, but removal goes ahead anyway, and each
  // unlink then returns ENOENT.
  StateDirectoryLock lock(state_dir);
  // A missing directory holds no password either.
  if (!lock.locked() && base::PathExists(state_dir))
    return StateChange::kWriteFailed;
  bool removed = true;
  for (const std::filesystem::path& path : paths)
    removed = RemoveFile(path) && removed;
  return removed ? StateChange::kDone : StateChange::kWriteFailed;
}

}  // namespace

bool IsAcceptablePassword(std::string_view password) {
  // For example, 511 bytes is accepted, while 0 or 512 bytes is rejected.
  return !password.empty() && password.size() <= kMaxPasswordBytes;
}

StateChange SetPassword(const std::filesystem::path& state_dir,
                        std::string_view password) {
  return ChangePassword(state_dir, password, [&](const std::string& hash) {
    // The stale plain password goes first: if that fails, nothing changed.
    return RemoveFile(PlainPath(state_dir)) &&
           net::WriteSecretFile(HashPath(state_dir), hash);
  });
}

StateChange SetInsecurePassword(const std::filesystem::path& state_dir,
                                std::string_view password) {
  return ChangePassword(state_dir, password, [&](const std::string& hash) {
    // Both files get mode 0600 and go through one WriteFilesTogether call. If that call fails, the
    // old hash stays and no staged file remains.
    const net::FileContents files[] = {{PlainPath(state_dir), 0600, password},
                                       {HashPath(state_dir), 0600, hash}};
    return net::WriteFilesTogether(files);
  });
}

StateChange ClearPassword(const std::filesystem::path& state_dir) {
  // Both files are attempted whatever happens to the first.
  return RemoveFiles(state_dir, {PlainPath(state_dir), HashPath(state_dir)});
}

StateChange ClearInsecurePassword(const std::filesystem::path& state_dir) {
  return RemoveFiles(state_dir, {PlainPath(state_dir)});
}

bool RegenerateCertificate(const std::filesystem::path& state_dir) {
  if (!EnsureStateDirectory(state_dir))
    return false;
  // The lock spans both removal and creation, so a reader holding it never sees the old
  // certificate beside the new key.
  StateDirectoryLock lock(state_dir);
  if (!lock.locked())
    return false;
  // Files that stay would pass for the new pair.
  if (!RemoveFile(CertificatePath(state_dir)) ||
      !RemoveFile(KeyPath(state_dir))) {
    return false;
  }
  return net::EnsureSelfSignedCertificate(CertificatePath(state_dir),
                                          KeyPath(state_dir));
}

std::optional<std::string> ReadVncAuthPassword(
    const std::filesystem::path& state_dir) {
  std::string contents;
  // A missing or unreadable file gives nothing.
  if (!base::ReadFileToString(PlainPath(state_dir), &contents))
    return std::nullopt;
  // CRLF is tested first; testing '\n' alone would leave a stray '\r'. Only one line ending is
  // dropped, so "two\n\n" reads as "two\n".
  if (contents.ends_with("\r\n"))
    contents.resize(contents.size() - 2);
  else if (contents.ends_with('\n'))
    contents.pop_back();
  // A file that held only a line ending counts as absent, like an empty one.
  if (contents.empty())
    return std::nullopt;
  return contents;
}

std::optional<std::string> ReadPasswordHash(
    const std::filesystem::path& state_dir) {
  return net::ReadSecretFile(HashPath(state_dir));
}

std::filesystem::path CertificatePath(const std::filesystem::path& state_dir) {
  return state_dir / net::kCertificateFileName;
}

std::filesystem::path KeyPath(const std::filesystem::path& state_dir) {
  return state_dir / net::kPrivateKeyFileName;
}

}  // namespace zivera::vnc::daemon
