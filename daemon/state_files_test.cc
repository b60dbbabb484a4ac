// Copyright 2026 The ZiveraOS Authors

#include "daemon/state_files.h"

#include <sys/stat.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "base/files/file_util.h"
#include "daemon/state_directory.h"
#include "net/password.h"
#include "net/tls.h"
#include "testing/scoped_temp_dir.h"

namespace zivera::vnc::daemon {
namespace {

std::string Contents(const std::filesystem::path& path) {
  // A read failure leaves the string empty, so a missing file compares equal to "".
  std::string contents;
  base::ReadFileToString(path, &contents);
  return contents;
}

void WriteText(const std::filesystem::path& path, const std::string& text) {
  // Binary mode writes the text byte for byte, so the "\r\n" cases reach the reader unchanged.
  std::ofstream(path, std::ios::binary) << text;
}

// Keeps the permission, setuid, setgid and sticky bits. A failed stat leaves st zeroed, so the
// result is 0.
mode_t Mode(const std::filesystem::path& path) {
  struct stat st = {};
  stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

// A non-empty directory where a file should be: it can be neither replaced
// by rename() nor removed by unlink(), even by root.
void BlockPath(const std::filesystem::path& path) {
  std::filesystem::create_directories(path / "inside");
}

class StateFilesTest : public ::testing::Test {
 protected:
  std::filesystem::path dir() const { return temp_.path() / "state"; }
  std::filesystem::path hash_file() const { return dir() / "password.bcrypt"; }
  std::filesystem::path plain_file() const { return dir() / "password.plain"; }

  // Each test gets a fresh state directory inside its own temporary directory.
  void SetUp() override { ASSERT_TRUE(EnsureStateDirectory(dir())); }

  // True when no entry name contains ".new", so no staged file survived the operation under test.
  bool NoStagedFiles() const {
    for (const auto& entry : std::filesystem::directory_iterator(dir())) {
      if (entry.path().filename().string().find(".new") != std::string::npos)
        return false;
    }
    return true;
  }

  test::ScopedTempDir temp_;
};

TEST(StateDirectoryTest, CreatedDirectoryIsPrivateAndExistingOneKeepsItsMode) {
  test::ScopedTempDir temp;
  // With umask 0, the 0700 result comes from the mode EnsureStateDirectory requests and not from
  // the process umask; the intermediate "a" is created along the way.
  const mode_t old_umask = umask(0);
  EXPECT_TRUE(EnsureStateDirectory(temp.path() / "a" / "state"));
  umask(old_umask);
  EXPECT_EQ(Mode(temp.path() / "a" / "state"), 0700u);

  // An existing directory at 0755 must keep that mode rather than be tightened.
  std::filesystem::create_directory(temp.path() / "shared");
  chmod((temp.path() / "shared").c_str(), 0755);
  EXPECT_TRUE(EnsureStateDirectory(temp.path() / "shared"));
  EXPECT_EQ(Mode(temp.path() / "shared"), 0755u);

  WriteText(temp.path() / "file", "x");
  // A regular file as parent makes mkdir fail, so the call returns false.
  EXPECT_FALSE(EnsureStateDirectory(temp.path() / "file" / "state"));
}

TEST_F(StateFilesTest, SetPasswordWritesThePrivateHashAndDropsTheOldPlainText) {
  WriteText(plain_file(), "old secret");
  ASSERT_EQ(SetPassword(dir(), "new secret"), StateChange::kDone);
  EXPECT_EQ(Mode(hash_file()), 0600u);
  EXPECT_TRUE(net::VerifyPassword("new secret", Contents(hash_file())));
  EXPECT_FALSE(std::filesystem::exists(plain_file()));
}

TEST_F(StateFilesTest, UnacceptablePasswordsChangeNothing) {
  WriteText(hash_file(), "kept hash");
  WriteText(plain_file(), "kept plain");
  // Sizes 0 and 512 (kMaxPasswordBytes + 1) are rejected by both setters, and both files keep
  // their contents.
  for (const std::string& password :
       {std::string(), std::string(kMaxPasswordBytes + 1, 'x')}) {
    SCOPED_TRACE(password.size());
    EXPECT_EQ(SetPassword(dir(), password), StateChange::kInvalidPassword);
    EXPECT_EQ(SetInsecurePassword(dir(), password),
              StateChange::kInvalidPassword);
    EXPECT_EQ(Contents(hash_file()), "kept hash");
    EXPECT_EQ(Contents(plain_file()), "kept plain");
  }
  // 511 bytes, the upper bound, is still accepted.
  EXPECT_TRUE(IsAcceptablePassword(std::string(kMaxPasswordBytes, 'x')));
}

TEST_F(StateFilesTest, InsecurePasswordIsWrittenWithItsHashOrNotAtAll) {
  // Leading and trailing blanks are kept in the plain file and in the hash.
  ASSERT_EQ(SetInsecurePassword(dir(), " two words "), StateChange::kDone);
  EXPECT_EQ(Contents(plain_file()), " two words ");
  EXPECT_EQ(Mode(plain_file()), 0600u);
  EXPECT_EQ(Mode(hash_file()), 0600u);
  EXPECT_TRUE(net::VerifyPassword(" two words ", Contents(hash_file())));
  // Read back exactly, blanks and all.
  EXPECT_EQ(ReadVncAuthPassword(dir()), " two words ");

  const std::string old_hash = Contents(hash_file());
  std::filesystem::remove(plain_file());
  // With a directory in place of password.plain, the combined write fails; the earlier hash must
  // survive and no staged file may remain.
  BlockPath(plain_file());
  EXPECT_EQ(SetInsecurePassword(dir(), "other"), StateChange::kWriteFailed);
  EXPECT_EQ(Contents(hash_file()), old_hash);
  EXPECT_TRUE(NoStagedFiles());
}

TEST_F(StateFilesTest, ClearingRemovesTheRightFilesAndReportsWhatStays) {
  WriteText(hash_file(), "hash");
  WriteText(plain_file(), "plain");
  EXPECT_EQ(ClearInsecurePassword(dir()), StateChange::kDone);
  EXPECT_TRUE(std::filesystem::exists(hash_file()));
  EXPECT_FALSE(std::filesystem::exists(plain_file()));

  WriteText(plain_file(), "plain");
  // After ClearInsecurePassword removed only the plain file, ClearPassword removes both.
  EXPECT_EQ(ClearPassword(dir()), StateChange::kDone);
  EXPECT_FALSE(std::filesystem::exists(hash_file()));
  EXPECT_FALSE(std::filesystem::exists(plain_file()));
  // Nothing to remove is no error, not even without the directory.
  EXPECT_EQ(ClearPassword(dir()), StateChange::kDone);
  // An absent directory cannot be locked, yet clearing succeeds because there is nothing to
  // remove.
  EXPECT_EQ(ClearPassword(temp_.path() / "absent"), StateChange::kDone);

  // A blocked hash path makes ClearPassword fail even though the plain file is already gone.
  BlockPath(hash_file());
  EXPECT_EQ(ClearPassword(dir()), StateChange::kWriteFailed);
  BlockPath(plain_file());
  EXPECT_EQ(ClearInsecurePassword(dir()), StateChange::kWriteFailed);
}

TEST_F(StateFilesTest, VncAuthPasswordIsReadAsWritten) {
  struct Case {
    const char* contents;
    std::optional<std::string> expected;
  } cases[] = {
      {"secret", "secret"},
      {" a b\t", " a b\t"},
      {"edited\n", "edited"},
      {"edited\r\n", "edited"},
      {"two\n\n", "two\n"},
      {"", std::nullopt},
      {"\n", std::nullopt},
  };
  // Each case overwrites the file. For example, "two\n\n" loses one newline, and "\n" alone reads
  // as nothing.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.contents);
    WriteText(plain_file(), c.contents);
    EXPECT_EQ(ReadVncAuthPassword(dir()), c.expected);
  }
  std::filesystem::remove(plain_file());
  EXPECT_EQ(ReadVncAuthPassword(dir()), std::nullopt);
}

TEST_F(StateFilesTest, RegenerationReplacesThePairOrFailsOnFilesThatStay) {
  WriteText(CertificatePath(dir()), "old certificate");
  WriteText(KeyPath(dir()), "old key");
  // The placeholder contents must be replaced by a real pair that loads into a server TLS context.
  ASSERT_TRUE(RegenerateCertificate(dir()));
  EXPECT_FALSE(net::CertificateFingerprint(CertificatePath(dir())).empty());
  EXPECT_NE(net::MakeServerSSLContext(CertificatePath(dir()), KeyPath(dir())),
            nullptr);
  EXPECT_EQ(Mode(KeyPath(dir())), 0600u);
  EXPECT_TRUE(NoStagedFiles());

  // A key that cannot be removed would pass for the new one.
  std::filesystem::remove(KeyPath(dir()));
  // A directory in place of the key cannot be unlinked, so regeneration returns false before any
  // new pair is made.
  BlockPath(KeyPath(dir()));
  EXPECT_FALSE(RegenerateCertificate(dir()));
}

}  // namespace
}  // namespace zivera::vnc::daemon
