// Copyright 2026 The ZiveraOS Authors

#include "daemon/state_directory.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include "base/files/file_util.h"
#include "base/logging.h"
#include "base/posix/eintr_wrapper.h"

namespace zivera::vnc::daemon {

bool EnsureStateDirectory(const std::filesystem::path& dir) {
  std::error_code error;
  // An existing directory returns at once and keeps its mode.
  if (std::filesystem::is_directory(dir, error))
    return true;
  // Parents come first because mkdir makes only the last component; if they cannot be made, mkdir
  // reports the failure.
  if (dir.has_parent_path())
    base::CreateDirectory(dir.parent_path());
  if (mkdir(dir.c_str(), 0700) != 0) {
    // Another process may have created the path in between; success then depends on it being a
    // directory.
    if (errno == EEXIST)
      return std::filesystem::is_directory(dir, error);
    PLOG(ERROR) << "mkdir " << dir.string();
    return false;
  }
  // The umask may only take bits away; this keeps exactly 0700.
  if (chmod(dir.c_str(), 0700) != 0)
    PLOG(WARNING) << "chmod 0700 " << dir.string();
  return true;
}

StateDirectoryLock::StateDirectoryLock(const std::filesystem::path& dir) {
  // flock needs a descriptor, so the directory is opened read-only. On any failure fd_ stays
  // invalid and locked() returns false.
  base::ScopedFD fd(HANDLE_EINTR(
      open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
  if (!fd.is_valid()) {
    PLOG(ERROR) << "open " << dir.string();
    return;
  }
  if (HANDLE_EINTR(flock(fd.get(), LOCK_EX)) != 0) {
    PLOG(ERROR) << "flock " << dir.string();
    return;
  }
  fd_ = std::move(fd);
}

// Closing the descriptor releases the lock.
StateDirectoryLock::~StateDirectoryLock() = default;

}  // namespace zivera::vnc::daemon
