/*
 * Tests WriteFileAtomically for exact modes, no leftover temporary file, an intact old file after
 * a hook failure or a SIGKILL just before the rename, and silent failure; it also covers the read,
 * create and delete helpers and ScopedFD. Each test runs in its own fresh temporary directory from
 * SetUp. The before-rename hook is process-wide, so TearDown clears it before removing the
 * directory. The hook functions report through globals because the hook is a plain function
 * pointer and cannot capture.
 */
#include "base/files/file_util.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/files/scoped_file.h"
#include "base/logging.h"

namespace base {
namespace {

// directory_iterator gives no fixed order, which does not matter here because every comparison is
// against a one-element list.
std::vector<std::string> ListDirectory(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  return names;
}

// The 07777 mask keeps the permission, setuid, setgid and sticky bits and drops the file-type
// bits, so a regular 0644 file compares equal to 0644u. EXPECT rather than ASSERT lets this be
// called from a hook that returns bool; on failure it returns 0 from the zeroed struct.
mode_t ModeOf(const std::filesystem::path& path) {
  struct stat st = {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

class FileUtilTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string dir =
        (std::filesystem::temp_directory_path() / "file_util_test.XXXXXX")
            .string();
    // mkdtemp rewrites the XXXXXX suffix in place, so it needs the string's writable buffer rather
    // than a temporary path.
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    dir_ = dir;
    target_ = dir_ / "password.bcrypt";
  }
  void TearDown() override {
    // Without this, a hook that fails or kills would stay installed for later tests in the same
    // process.
    SetAtomicWriteBeforeRenameHookForTesting(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  std::filesystem::path dir_;
  std::filesystem::path target_;
};

TEST_F(FileUtilTest, AtomicWriteCreatesAndReplacesWithExactMode) {
  // With umask 0077, a file created only through open() with 0644 would end up 0600, so reading
  // back 0644 shows the mode is applied regardless of umask. The old umask is restored at once.
  mode_t old_umask = umask(0077);
  ASSERT_TRUE(WriteFileAtomically(target_, "first", 0644));
  umask(old_umask);
  EXPECT_EQ(ModeOf(target_), 0644u);

  // Seven bytes with an embedded NUL check that the data is written and read by length, not as a C
  // string.
  ASSERT_TRUE(WriteFileAtomically(target_, std::string("sec\0ond", 7), 0600));
  std::string contents;
  ASSERT_TRUE(ReadFileToString(target_, &contents));
  EXPECT_EQ(contents, std::string("sec\0ond", 7));
  EXPECT_EQ(ModeOf(target_), 0600u);
  // No temporary file is left behind.
  EXPECT_EQ(ListDirectory(dir_), std::vector<std::string>{"password.bcrypt"});
}

std::filesystem::path g_seen_temp;
mode_t g_seen_mode = 0;
std::string g_seen_target_contents;

bool RecordAndFail(const std::filesystem::path& temp) {
  g_seen_temp = temp;
  g_seen_mode = ModeOf(temp);
  // Reads the real target while the finished temporary file exists, to record what a reader would
  // see at that moment.
  ReadFileToString(temp.parent_path() / "password.bcrypt",
                   &g_seen_target_contents);
  return false;
}

TEST_F(FileUtilTest, FailureBeforeRenameKeepsOldFileWhole) {
  ASSERT_TRUE(WriteFileAtomically(target_, "old hash", 0600));
  SetAtomicWriteBeforeRenameHookForTesting(&RecordAndFail);

  // 0640 differs from the earlier 0600, so the mode recorded by the hook can only have come from
  // this write.
  EXPECT_FALSE(WriteFileAtomically(target_, "new hash", 0640));

  // The finished temporary file already had its final mode, in the same
  // directory, while the target still held the old data.
  EXPECT_EQ(g_seen_temp.parent_path(), dir_);
  EXPECT_EQ(g_seen_mode, 0640u);
  EXPECT_EQ(g_seen_target_contents, "old hash");
  std::string contents;
  ASSERT_TRUE(ReadFileToString(target_, &contents));
  EXPECT_EQ(contents, "old hash");
  EXPECT_EQ(ListDirectory(dir_), std::vector<std::string>{"password.bcrypt"});
}

bool KillSelf(const std::filesystem::path&) {
  raise(SIGKILL);
  return true;
}

TEST_F(FileUtilTest, CrashBeforeRenameKeepsOldFileWhole) {
  ASSERT_TRUE(WriteFileAtomically(target_, "old hash", 0600));
  // The write runs in a child so that SIGKILL ends only that process; the parent then inspects
  // what survived.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    SetAtomicWriteBeforeRenameHookForTesting(&KillSelf);
    // 1 << 20 is 1048576 bytes, far longer than "old hash", so any partial overwrite of the target
    // would change what the parent reads.
    WriteFileAtomically(target_, std::string(1 << 20, 'n'), 0600);
    // Reached only if the hook did not kill; the WIFSIGNALED assertion below then fails.
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);

  std::string contents;
  ASSERT_TRUE(ReadFileToString(target_, &contents));
  EXPECT_EQ(contents, "old hash");
  EXPECT_EQ(ModeOf(target_), 0600u);
}

TEST_F(FileUtilTest, AtomicWriteIntoMissingDirectoryFailsQuietly) {
  // Callers log failures in their own words.
  logging::ScopedLogCapture capture;
  EXPECT_FALSE(WriteFileAtomically(dir_ / "missing" / "file", "x", 0600));
  EXPECT_TRUE(capture.Lines().empty());
}

TEST_F(FileUtilTest, ReadCreateDelete) {
  std::string contents = "stale";
  // A failed read leaves |contents| empty; "stale" turns into "".
  EXPECT_FALSE(ReadFileToString(dir_ / "absent", &contents));
  EXPECT_EQ(contents, "");
  // Files under /proc usually report a size of zero, so this passes only if reading continues to
  // end of file.
  EXPECT_TRUE(ReadFileToString("/proc/self/status", &contents));
  EXPECT_NE(contents.find("Pid:"), std::string::npos);

  std::filesystem::path nested = dir_ / "a" / "b";
  EXPECT_TRUE(CreateDirectory(nested));
  // A second call on an existing directory still returns true.
  EXPECT_TRUE(CreateDirectory(nested));
  EXPECT_TRUE(PathExists(nested));
  ASSERT_TRUE(WriteFileAtomically(nested / "f", "x", 0600));
  // The path exists but is a file, so it is not a directory afterwards and the call returns false.
  EXPECT_FALSE(CreateDirectory(nested / "f"));

  EXPECT_TRUE(DeleteFile(nested / "f"));
  EXPECT_FALSE(PathExists(nested / "f"));
  EXPECT_TRUE(DeleteFile(nested / "f"));  // Already gone is fine.
}

TEST(ScopedFDTest, ClosesOnDestructionResetAndMove) {
  int fds[2];
  // O_CLOEXEC makes F_GETFD return exactly FD_CLOEXEC below, showing release() hands back the
  // descriptor untouched.
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  int raw_read = fds[0];
  {
    ScopedFD read_end(fds[0]);
    ScopedFD write_end(fds[1]);
    ScopedFD moved = std::move(read_end);
    EXPECT_FALSE(read_end.is_valid());
    EXPECT_EQ(moved.get(), raw_read);
    int released = write_end.release();
    EXPECT_FALSE(write_end.is_valid());
    EXPECT_EQ(fcntl(released, F_GETFD), FD_CLOEXEC);
    // Hands the released descriptor back so that it is closed when the scope ends.
    write_end.reset(released);
  }
  // After the scope, F_GETFD fails on both numbers, so the moved-to object and the reset object
  // each closed theirs.
  EXPECT_EQ(fcntl(raw_read, F_GETFD), -1);
  EXPECT_EQ(fcntl(fds[1], F_GETFD), -1);
}

}  // namespace
}  // namespace base
