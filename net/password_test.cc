// Copyright 2026 The ZiveraOS Authors

#include "net/password.h"

#include <sys/stat.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "testing/scoped_temp_dir.h"

namespace zivera::vnc::net {
namespace {

// This reads the permission bits that the owner-only checks compare against.
std::filesystem::perms Mode(const std::filesystem::path& path) {
  return std::filesystem::status(path).permissions();
}

// This writes bytes directly, bypassing WriteSecretFile. Tests can then plant exact contents,
// including whitespace, with the default mode.
void WriteRaw(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(PasswordTest, HashIsBcryptCost12AndVerifiesOnlyItsPassword) {
  const auto hash = HashPassword("s3cret pass");
  ASSERT_TRUE(hash);
  // A "$2b$" hash is always 60 characters: the 7-character prefix with cost 12, then 53 characters
  // of salt and digest.
  EXPECT_EQ(hash->size(), 60u);
  EXPECT_EQ(hash->substr(0, 7), "$2b$12$");
  EXPECT_TRUE(VerifyPassword("s3cret pass", *hash));
  EXPECT_FALSE(VerifyPassword("s3cret pasS", *hash));
  // An empty candidate is refused by the early return before crypt_r runs.
  EXPECT_FALSE(VerifyPassword("", *hash));
  // A fresh salt each time.
  EXPECT_NE(HashPassword("s3cret pass"), hash);
}

TEST(PasswordTest, NothingIsHashedOrMatchedWithoutAPassword) {
  EXPECT_FALSE(HashPassword(""));
  EXPECT_FALSE(VerifyPassword("anything", ""));
}

// Each string is tried as both setting and password. Even a password equal to the hash text must
// not match, and "*0" looks like crypt_r's own failure marker.
TEST(PasswordTest, CorruptHashNeverAdmits) {
  for (const char* corrupt :
       {"*0", "$2b$12$short", "not a hash at all", "$2b$99$" /* bad cost */,
        "$2b$12$abcdefghijklmnopqrstuvabcdefghijklmnopqrstuvwxyz0123!"}) {
    SCOPED_TRACE(corrupt);
    EXPECT_FALSE(VerifyPassword("", corrupt));
    EXPECT_FALSE(VerifyPassword("password", corrupt));
    EXPECT_FALSE(VerifyPassword(corrupt, corrupt));
  }
}

// A trailing newline would make the hash one byte longer than crypt_r's output, failing the length
// check. ReadSecretFile's trim is what lets it verify.
TEST(PasswordTest, HandEditedHashFileWithNewlineStillVerifies) {
  test::ScopedTempDir dir;
  ASSERT_TRUE(dir.IsValid());
  const auto hash = HashPassword("pw");
  ASSERT_TRUE(hash);
  const auto path = dir.path() / kPasswordHashFileName;
  WriteRaw(path, *hash + "\n");
  const auto read = ReadSecretFile(path);
  ASSERT_TRUE(read);
  EXPECT_TRUE(VerifyPassword("pw", *read));
}

TEST(PasswordTest, VncAuthResponseIsDesWithMirroredKeyBits) {
  // FIPS 46 worked example: key 133457799BBCDFF1 encrypts 0123456789ABCDEF
  // to 85E813540F0AB405. These password bytes mirror to that key.
  const std::string password = "\xC8\x2C\xEA\x9E\xD9\x3D\xFB\x8F";
  const std::array<uint8_t, 16> challenge = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB,
                                             0xCD, 0xEF, 0x01, 0x23, 0x45, 0x67,
                                             0x89, 0xAB, 0xCD, 0xEF};
  const std::array<uint8_t, 16> expected = {0x85, 0xE8, 0x13, 0x54, 0x0F, 0x0A,
                                            0xB4, 0x05, 0x85, 0xE8, 0x13, 0x54,
                                            0x0F, 0x0A, 0xB4, 0x05};
  // The challenge repeats its 8-byte block, and so does the expected response, because each block
  // is encrypted on its own.
  EXPECT_EQ(VncAuthResponse(password, challenge), expected);
  EXPECT_TRUE(CheckVncAuthResponse(password, challenge, expected));
  // Only the first 8 bytes of the password count.
  EXPECT_TRUE(CheckVncAuthResponse(password + "ignored", challenge, expected));

  std::array<uint8_t, 16> wrong = expected;
  // Flipping the last bit checks that the comparison covers the second block too.
  wrong[15] ^= 1;
  EXPECT_FALSE(CheckVncAuthResponse(password, challenge, wrong));
  EXPECT_FALSE(CheckVncAuthResponse("", challenge, expected));
}

// Explicit zero bytes give the same key as the implicit padding of "abc", so both must produce one
// response.
TEST(PasswordTest, ShortVncAuthPasswordIsPaddedWithZeros) {
  const std::array<uint8_t, 16> challenge = {1, 2,  3,  4,  5,  6,  7,  8,
                                             9, 10, 11, 12, 13, 14, 15, 16};
  const auto padded =
      VncAuthResponse(std::string("abc\0\0\0\0\0", 8), challenge);
  EXPECT_TRUE(CheckVncAuthResponse("abc", challenge, padded));
  // A single differing byte in the key changes the whole response.
  EXPECT_FALSE(CheckVncAuthResponse("abd", challenge, padded));
}

// Each case pairs raw file bytes with what ReadSecretFile should return; nullopt means "nothing".
struct SecretFileCase {
  const char* name;
  std::string contents;
  std::optional<std::string> expected;
};

TEST(PasswordTest, ReadSecretFileTrimsAsciiWhitespace) {
  test::ScopedTempDir dir;
  ASSERT_TRUE(dir.IsValid());
  const std::vector<SecretFileCase> cases = {
      {"plain", "hunter2", "hunter2"},
      {"trailing newline", "hunter2\n", "hunter2"},
      {"blanks both ends", " \t\v\f\r\nhunter 2 \r\n", "hunter 2"},
      {"only blanks", " \t\r\n \v\f", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const SecretFileCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir.path() / "secret";
    WriteRaw(path, c.contents);
    // Every case reuses one path, so each WriteRaw overwrites the previous contents.
    EXPECT_EQ(ReadSecretFile(path), c.expected);
  }
  // An unreadable or absent file gives nothing, the same as a file holding only whitespace.
  EXPECT_EQ(ReadSecretFile(dir.path() / "missing"), std::nullopt);
}

TEST(PasswordTest, WriteSecretFileIsOwnerOnlyAndExact) {
  test::ScopedTempDir dir;
  ASSERT_TRUE(dir.IsValid());
  // The two intermediate directories do not exist yet; WriteSecretFile must create them.
  const auto path = dir.path() / "state" / "deeper" / kVncAuthPasswordFileName;
  ASSERT_TRUE(WriteSecretFile(path, " pass with blanks "));
  std::ifstream in(path, std::ios::binary);
  const std::string contents(std::istreambuf_iterator<char>(in), {});
  // Writing keeps the contents exactly, leading and trailing blanks included. Only reading trims.
  EXPECT_EQ(contents, " pass with blanks ");
  EXPECT_EQ(Mode(path), std::filesystem::perms::owner_read |
                            std::filesystem::perms::owner_write);
  // Read back, the blanks are gone.
  EXPECT_EQ(ReadSecretFile(path), "pass with blanks");

  // An existing world-readable file is replaced by an owner-only one.
  const auto other = dir.path() / kPasswordHashFileName;
  WriteRaw(other, "old");
  // The file is made world-readable first, so the later mode check shows the replacement resets it
  // to 0600.
  ASSERT_EQ(chmod(other.c_str(), 0644), 0);
  ASSERT_TRUE(WriteSecretFile(other, "new"));
  EXPECT_EQ(ReadSecretFile(other), "new");
  EXPECT_EQ(Mode(other), std::filesystem::perms::owner_read |
                             std::filesystem::perms::owner_write);
}

// CreateDirectory cannot succeed over a regular file. That failure is ignored, and the false
// result comes from the write that follows.
TEST(PasswordTest, FailedWriteIsReported) {
  test::ScopedTempDir dir;
  ASSERT_TRUE(dir.IsValid());
  // A regular file where the directory should be.
  WriteRaw(dir.path() / "blocker", "x");
  EXPECT_FALSE(
      WriteSecretFile(dir.path() / "blocker" / "password.bcrypt", "secret"));
}

}  // namespace
}  // namespace zivera::vnc::net
