#ifndef TESTING_SCOPED_TEMP_DIR_H_
#define TESTING_SCOPED_TEMP_DIR_H_

#include <filesystem>

namespace zivera::test {

// A fresh directory under $TMPDIR (or /tmp), removed with everything in it
// when the object goes away. Used as a daemon's state directory in tests.
class ScopedTempDir {
 public:
  ScopedTempDir();
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;
  ~ScopedTempDir();

  // False when the directory could not be created; path() is then empty.
  bool IsValid() const { return !path_.empty(); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace zivera::test

#endif  // TESTING_SCOPED_TEMP_DIR_H_
