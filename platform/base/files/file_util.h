#ifndef BASE_FILES_FILE_UTIL_H_
#define BASE_FILES_FILE_UTIL_H_

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace base {

// Replaces |path| with |data| so that readers, and a crash at any moment,
// see either the old file whole or the new one whole: a temporary file in the
// same directory gets |mode| (umask does not apply), the data and an fsync,
// then is renamed over |path| and the directory is synced. On failure the
// old file is untouched, the temporary file is removed, and nothing is logged
// above VLOG(1).
bool WriteFileAtomically(const std::filesystem::path& path,
                         std::string_view data,
                         mode_t mode);

// Reads the whole file. |contents| may be null to only test readability.
bool ReadFileToString(const std::filesystem::path& path, std::string* contents);

// Creates |path| and any missing parents; true if it exists afterwards as a
// directory.
bool CreateDirectory(const std::filesystem::path& path);

// Removes a file or an empty directory. A missing path is success.
bool DeleteFile(const std::filesystem::path& path);

bool PathExists(const std::filesystem::path& path);

// Called by WriteFileAtomically with the finished temporary file, just
// before the rename. Returning false fails the write there, as a crash or an
// I/O error would.
using AtomicWriteBeforeRenameHook = bool (*)(const std::filesystem::path&);
void SetAtomicWriteBeforeRenameHookForTesting(AtomicWriteBeforeRenameHook hook);

}  // namespace base

#endif  // BASE_FILES_FILE_UTIL_H_
