// Copyright 2026 The ZiveraOS Authors
// The daemon's state directory: password and certificate files that only
// root may read, changed by the daemon and by the command-line tool.

#ifndef DAEMON_STATE_DIRECTORY_H_
#define DAEMON_STATE_DIRECTORY_H_

#include <filesystem>

#include "base/files/scoped_file.h"

namespace zivera::vnc::daemon {

inline constexpr char kDefaultStateDirectory[] = "/var/lib/zivera-vncd";

// Creates `dir` (and missing parents) if it is absent; a directory made here
// gets mode 0700. An existing directory keeps its mode. True if `dir` is a
// directory afterwards.
bool EnsureStateDirectory(const std::filesystem::path& dir);

// An exclusive flock on the state directory, held by whoever changes the
// password or certificate files and by readers that need a consistent pair
// (a certificate with its own key). Blocks until the lock is held.
class StateDirectoryLock {
 public:
  explicit StateDirectoryLock(const std::filesystem::path& dir);
  StateDirectoryLock(const StateDirectoryLock&) = delete;
  StateDirectoryLock& operator=(const StateDirectoryLock&) = delete;
  ~StateDirectoryLock();

  // False when the directory could not be opened or locked (logged).
  bool locked() const { return fd_.is_valid(); }

 private:
  base::ScopedFD fd_;
};

}  // namespace zivera::vnc::daemon

#endif  // DAEMON_STATE_DIRECTORY_H_
