/*
 * Checks that a ScopedTempDir is a real directory and differs from a second live one, and that it
 * takes nested subdirectories and files with it when it goes out of scope.
 */
#include "testing/scoped_temp_dir.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace zivera::test {
namespace {

TEST(ScopedTempDirTest, RemovesDirectoryWithContents) {
  std::filesystem::path path;
  {
    ScopedTempDir dir;
    ASSERT_TRUE(dir.IsValid());
    path = dir.path();
    EXPECT_TRUE(std::filesystem::is_directory(path));
    std::filesystem::create_directory(path / "sub");
    std::ofstream(path / "sub" / "file") << "data";
    ScopedTempDir other;
    EXPECT_NE(other.path(), path);
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace zivera::test
