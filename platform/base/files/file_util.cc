/*
 * Writes a file by filling a temporary in the same directory, then syncing, closing and renaming
 * it over the target, with an optional test hook just before the rename; every failure after the
 * temporary exists unlinks it. Also holds thin wrappers to read a whole file, create and delete
 * paths and test for existence.
 */
#include "base/files/file_util.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <system_error>

#include "base/files/scoped_file.h"
#include "base/logging.h"
#include "base/posix/eintr_wrapper.h"

namespace base {
namespace {

std::atomic<AtomicWriteBeforeRenameHook> g_before_rename_hook{nullptr};

// Loops because write may accept only part of the buffer; what was written is dropped from the
// front each time.
bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t written = HANDLE_EINTR(write(fd, data.data(), data.size()));
    if (written < 0)
      return false;
    data.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

bool SyncDirectory(const std::filesystem::path& dir) {
  ScopedFD fd(
      HANDLE_EINTR(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
  return fd.is_valid() && HANDLE_EINTR(fsync(fd.get())) == 0;
}

}  // namespace

bool WriteFileAtomically(const std::filesystem::path& path,
                         std::string_view data,
                         mode_t mode) {
  std::filesystem::path dir = path.parent_path();
  if (dir.empty())
    dir = ".";
  // The temporary sits beside the target so the rename stays on one filesystem; mkostemp replaces
  // the six X's. For example "/var/lib/x/state" gives "/var/lib/x/.state.XXXXXX".
  std::string temp = (dir / ("." + path.filename().string() + ".XXXXXX"));
  ScopedFD fd(HANDLE_EINTR(mkostemp(temp.data(), O_CLOEXEC)));
  if (!fd.is_valid()) {
    VPLOG(1) << "Cannot create a temporary file for " << path.string();
    return false;
  }
  const std::filesystem::path temp_path(temp);
  // Callers report failures in their own words, so details stay verbose.
  auto fail = [&](const char* what) {
    VPLOG(1) << what << " " << temp;
    unlink(temp.c_str());
    return false;
  };
  if (fchmod(fd.get(), mode) != 0)
    return fail("Cannot set the mode of");
  if (!WriteAll(fd.get(), data))
    return fail("Cannot write");
  if (HANDLE_EINTR(fsync(fd.get())) != 0)
    return fail("Cannot sync");
  // release() hands the descriptor to close so ScopedFD does not close it again; close can still
  // report a delayed write error.
  if (IGNORE_EINTR(close(fd.release())) != 0)
    return fail("Cannot close");
  AtomicWriteBeforeRenameHook hook = g_before_rename_hook.load();
  // A hook returning false fails the write and leaves the target untouched.
  if (hook && !hook(temp_path)) {
    unlink(temp.c_str());
    return false;
  }
  if (rename(temp.c_str(), path.c_str()) != 0)
    return fail("Cannot rename");
  // The rename is durable only once the directory entry is on disk. The new
  // file is in place either way, so a failure here is not reported as a
  // failed write.
  if (!SyncDirectory(dir))
    VPLOG(1) << "Cannot sync directory " << dir.string();
  return true;
}

bool ReadFileToString(const std::filesystem::path& path,
                      std::string* contents) {
  // |contents| is cleared first so a failed read leaves it empty; with a null |contents| the file
  // is still read to the end, which only checks that it can be read.
  if (contents)
    contents->clear();
  ScopedFD fd(HANDLE_EINTR(open(path.c_str(), O_RDONLY | O_CLOEXEC)));
  if (!fd.is_valid())
    return false;
  std::string result;
  char buffer[16384];
  for (;;) {
    ssize_t n = HANDLE_EINTR(read(fd.get(), buffer, sizeof(buffer)));
    if (n < 0)
      return false;
    if (n == 0)
      break;
    if (contents)
      result.append(buffer, static_cast<size_t>(n));
  }
  if (contents)
    *contents = std::move(result);
  return true;
}

bool CreateDirectory(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  // The result of create_directories is ignored; success means the path ends up a directory, so a
  // directory that already existed counts.
  return std::filesystem::is_directory(path, ec);
}

bool DeleteFile(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
  // Removing a path that does not exist sets no error, so that case also returns true.
  return !ec;
}

bool PathExists(const std::filesystem::path& path) {
  return access(path.c_str(), F_OK) == 0;
}

void SetAtomicWriteBeforeRenameHookForTesting(
    AtomicWriteBeforeRenameHook hook) {
  g_before_rename_hook.store(hook);
}

}  // namespace base
