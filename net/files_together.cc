// Copyright 2026 The ZiveraOS Authors

#include "net/files_together.h"

#include <stdio.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/files/file_util.h"
#include "base/logging.h"

namespace zivera::vnc::net {
namespace {

// The staging file sits beside its target, so each rename stays within one directory.
std::filesystem::path StagingPath(const std::filesystem::path& path) {
  return path.string() + ".new";
}

// Unlink errors are ignored, including for files that were never staged.
void RemoveStaged(std::span<const FileContents> files) {
  for (const FileContents& file : files)
    unlink(StagingPath(file.path).c_str());
}

}  // namespace

bool WriteFilesTogether(std::span<const FileContents> files) {
  for (const FileContents& file : files) {
    if (!base::WriteFileAtomically(StagingPath(file.path), file.bytes,
                                   file.mode)) {
      PLOG(ERROR) << "write " << file.path.string();
      RemoveStaged(files);
      return false;
    }
  }
  for (size_t i = 0; i < files.size(); ++i) {
    if (rename(StagingPath(files[i].path).c_str(), files[i].path.c_str()) !=
        0) {
      PLOG(ERROR) << "rename " << StagingPath(files[i].path).string();
      // Files before i were already renamed and have no staging file left. With three files and a
      // failed second rename, the first stays new and the staged second and third are removed.
      RemoveStaged(files.subspan(i));
      return false;
    }
  }
  return true;
}

}  // namespace zivera::vnc::net
