// Copyright 2026 The ZiveraOS Authors
// Replacing several state files as one change: a certificate with its key,
// a password hash with the plain password.

#ifndef NET_FILES_TOGETHER_H_
#define NET_FILES_TOGETHER_H_

#include <sys/types.h>

#include <filesystem>
#include <span>
#include <string_view>

namespace zivera::vnc::net {

struct FileContents {
  std::filesystem::path path;
  mode_t mode;
  std::string_view bytes;
};

// Writes each file whole under a temporary name beside it, then renames them
// into place in the order given. A failed write leaves every file as it was.
// Within one directory only an I/O error can fail a rename; the files already
// renamed then stay new. Readers that must never see a mixed set take the
// state-directory lock that the writer holds.
bool WriteFilesTogether(std::span<const FileContents> files);

}  // namespace zivera::vnc::net

#endif  // NET_FILES_TOGETHER_H_
