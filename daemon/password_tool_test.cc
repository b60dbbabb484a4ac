// Copyright 2026 The ZiveraOS Authors

#include "daemon/password_tool.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sysexits.h>
#include <termios.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <string>

#include <gtest/gtest.h>

#include "base/files/file_util.h"
#include "base/files/scoped_file.h"
#include "daemon/state_directory.h"
#include "net/password.h"
#include "net/tls.h"
#include "testing/scoped_temp_dir.h"
#include "testing/test_certificate.h"

namespace zivera::vnc::daemon {
namespace {

// Returns an empty string when the file is missing or unreadable, because the read result is
// ignored.
std::string Contents(const std::filesystem::path& path) {
  std::string contents;
  base::ReadFileToString(path, &contents);
  return contents;
}

// Stops only at end of file or an error, so every write end of the pipe must already be closed, or
// this blocks.
std::string Drain(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof(buffer))) > 0)
    text.append(buffer, static_cast<size_t>(n));
  return text;
}

struct ToolRun {
  int exit_code;
  std::string out;
  std::string err;
};

// Runs a tool with `input` on its standard input (a pipe, not a terminal).
ToolRun RunTool(int (*tool)(const std::filesystem::path&, const ToolStreams&),
                const std::filesystem::path& state_dir,
                const std::string& input) {
  // Pipes make isatty false, so ScopedNoEcho does nothing and no extra newline follows a prompt.
  // The whole input is written before the tool runs, so it must fit in the pipe buffer.
  int in[2], out[2], err[2];
  EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
  EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
  EXPECT_EQ(pipe2(err, O_CLOEXEC), 0);
  EXPECT_EQ(write(in[1], input.data(), input.size()),
            static_cast<ssize_t>(input.size()));
  // Closing the write end lets ReadLine see end of file once the input runs out; that is how the
  // "no input" case reads an empty line.
  close(in[1]);
  ToolRun run;
  run.exit_code = tool(state_dir, ToolStreams{in[0], out[1], err[1]});
  close(in[0]);
  // The tool has returned, so closing these last write ends lets Drain reach end of file.
  close(out[1]);
  close(err[1]);
  run.out = Drain(out[0]);
  run.err = Drain(err[0]);
  close(out[0]);
  close(err[0]);
  return run;
}

class PasswordToolTest : public ::testing::Test {
 protected:
  // A subdirectory that does not exist yet, so tests can check that the tools create it.
  std::filesystem::path dir() const { return temp_.path() / "state"; }
  std::filesystem::path hash_file() const { return dir() / "password.bcrypt"; }
  std::filesystem::path plain_file() const { return dir() / "password.plain"; }

  test::ScopedTempDir temp_;
};

TEST_F(PasswordToolTest, SetPasswordStoresTheHashAndEndsVncAuth) {
  ASSERT_TRUE(EnsureStateDirectory(dir()));
  std::ofstream(plain_file()) << "old";
  ToolRun run = RunTool(&RunSetPassword, dir(), "pass word\npass word\n");
  EXPECT_EQ(run.exit_code, EX_OK);
  // The prompts run together without newlines, because echo handling is inactive on a pipe.
  EXPECT_EQ(run.err, "New VNC password: Confirm: Password updated.\n");
  EXPECT_TRUE(run.out.empty());
  EXPECT_TRUE(net::VerifyPassword("pass word", Contents(hash_file())));
  EXPECT_FALSE(std::filesystem::exists(plain_file()));
}

// "too long" is reported after the first line, before any confirmation is read, since its error
// text has no "Confirm:". In "confirmation longer", the extra byte makes the texts differ.
TEST_F(PasswordToolTest, RefusedPasswordsLeaveTheStateDirectoryAlone) {
  struct Case {
    const char* name;
    std::string input;
    int exit_code;
    std::string err;
  } cases[] = {
      {"empty", "\nignored\n", EX_USAGE,
       "New VNC password: Password empty; nothing written.\n"},
      {"no input", "", EX_USAGE,
       "New VNC password: Password empty; nothing written.\n"},
      {"different", "one\ntwo\n", EX_DATAERR,
       "New VNC password: Confirm: Passwords differ; nothing written.\n"},
      {"confirmation longer", "one\none1\n", EX_DATAERR,
       "New VNC password: Confirm: Passwords differ; nothing written.\n"},
      {"too long", std::string(512, 'x') + "\n" + std::string(512, 'x') + "\n",
       EX_DATAERR, "New VNC password: Password too long; nothing written.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ToolRun run = RunTool(&RunSetPassword, dir(), c.input);
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_EQ(run.err, c.err);
    EXPECT_FALSE(std::filesystem::exists(hash_file()));
  }
  // The directory itself was made, privately.
  struct stat st = {};
  // EnsureStateDirectory runs before the first prompt, so the directory exists with mode 0700 even
  // though every password was refused.
  ASSERT_EQ(stat(dir().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST_F(PasswordToolTest, HashWriteFailureIsReported) {
  ASSERT_TRUE(EnsureStateDirectory(dir()));
  // A directory at the hash file's path makes the hash write fail.
  std::filesystem::create_directories(hash_file() / "inside");
  ToolRun run = RunTool(&RunSetPassword, dir(), "pw\npw\n");
  EXPECT_EQ(run.exit_code, EX_IOERR);
  EXPECT_TRUE(run.err.ends_with("Failed to write hash.\n")) << run.err;
}

TEST_F(PasswordToolTest, ClearPasswordRemovesBothFiles) {
  ASSERT_TRUE(EnsureStateDirectory(dir()));
  std::ofstream(hash_file()) << "hash";
  std::ofstream(plain_file()) << "plain";
  ToolRun run = RunTool(&RunClearPassword, dir(), "");
  EXPECT_EQ(run.exit_code, EX_OK);
  EXPECT_EQ(run.err, "Password cleared.\n");
  EXPECT_FALSE(std::filesystem::exists(hash_file()));
  EXPECT_FALSE(std::filesystem::exists(plain_file()));

  // Clearing when no files exist still succeeds.
  EXPECT_EQ(RunTool(&RunClearPassword, dir(), "").exit_code, EX_OK);

  // A non-empty directory at the plain file's path makes removal fail.
  std::filesystem::create_directories(plain_file() / "inside");
  run = RunTool(&RunClearPassword, dir(), "");
  EXPECT_EQ(run.exit_code, EX_IOERR);
  EXPECT_EQ(run.err, "Failed to remove the password files.\n");
}

TEST_F(PasswordToolTest, ShowFingerprintPrintsAUsablePairsFingerprint) {
  const test::TestCertificate& pair = test::SharedTestCertificate();
  ASSERT_FALSE(pair.cert.empty());
  ASSERT_TRUE(EnsureStateDirectory(dir()));
  std::filesystem::copy_file(pair.cert, dir() / "cert.pem");
  std::filesystem::copy_file(pair.key, dir() / "key.pem");
  ToolRun run = RunTool(&RunShowFingerprint, dir(), "");
  EXPECT_EQ(run.exit_code, EX_OK);
  EXPECT_EQ(run.out, net::CertificateFingerprint(pair.cert) + "\n");
  EXPECT_TRUE(run.err.empty());
}

TEST_F(PasswordToolTest, ShowFingerprintRefusesAnUnusablePairAndKeepsIt) {
  const test::TestCertificate& pair = test::SharedTestCertificate();
  ASSERT_FALSE(pair.cert.empty());
  ASSERT_TRUE(EnsureStateDirectory(dir()));
  std::filesystem::copy_file(pair.cert, dir() / "cert.pem");
  // A key that cannot be used must be reported and left as it is, not replaced.
  std::ofstream(dir() / "key.pem") << "not a key";
  ToolRun run = RunTool(&RunShowFingerprint, dir(), "");
  EXPECT_EQ(run.exit_code, EX_DATAERR);
  EXPECT_TRUE(run.out.empty());
  EXPECT_NE(run.err.find("unusable"), std::string::npos) << run.err;
  EXPECT_EQ(Contents(dir() / "key.pem"), "not a key");
  EXPECT_EQ(Contents(dir() / "cert.pem"), Contents(pair.cert));
}

TEST_F(PasswordToolTest, ShowFingerprintWithoutADirectoryFails) {
  // A regular file stands where a parent directory is needed, so EnsureStateDirectory fails and
  // the tool returns EX_SOFTWARE.
  std::ofstream(temp_.path() / "file") << "x";
  ToolRun run =
      RunTool(&RunShowFingerprint, temp_.path() / "file" / "state", "");
  EXPECT_EQ(run.exit_code, EX_SOFTWARE);
  EXPECT_TRUE(run.out.empty());
}

// Reads the terminal side until `text` has arrived; fails after 10 s.
bool ReadUntil(int master, const std::string& text, std::string* seen) {
  // Output can arrive in pieces, so reads accumulate in seen until text appears. Each poll waits
  // at most 10000 ms.
  while (seen->find(text) == std::string::npos) {
    struct pollfd pfd = {master, POLLIN, 0};
    if (poll(&pfd, 1, 10000) != 1)
      return false;
    char buffer[256];
    ssize_t n = read(master, buffer, sizeof(buffer));
    if (n <= 0)
      return false;
    seen->append(buffer, static_cast<size_t>(n));
  }
  return true;
}

// A pseudo-terminal makes isatty true, so ScopedNoEcho really changes the terminal settings.
TEST_F(PasswordToolTest, TerminalEchoIsOffWhileTypingAndRestoredAfter) {
  int master = -1;
  int slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  base::ScopedFD master_fd(master);
  base::ScopedFD slave_fd(slave);
  struct termios before;
  ASSERT_EQ(tcgetattr(slave, &before), 0);
  ASSERT_TRUE(before.c_lflag & ECHO);

  // The tool talks to the terminal on all of its streams, as in a shell.
  auto tool = std::async(std::launch::async, [&] {
    // Runs on another thread because the tool blocks reading the slave until this thread writes to
    // the master.
    return RunSetPassword(dir(), ToolStreams{slave, slave, slave});
  });
  std::string seen;
  ASSERT_TRUE(ReadUntil(master, "New VNC password: ", &seen)) << seen;
  // The 8 bytes include the newline that ends ReadLine.
  ASSERT_EQ(write(master, "hunter2\n", 8), 8);
  ASSERT_TRUE(ReadUntil(master, "Confirm: ", &seen)) << seen;
  ASSERT_EQ(write(master, "hunter2\n", 8), 8);
  ASSERT_TRUE(ReadUntil(master, "Password updated.", &seen)) << seen;
  EXPECT_EQ(tool.get(), EX_OK);

  // With echo off, the typed password never comes back through the master; only the prompts and
  // messages do.
  EXPECT_EQ(seen.find("hunter2"), std::string::npos) << seen;
  struct termios after;
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  // ScopedNoEcho's destructor has put back the saved settings, so echo is on again.
  EXPECT_TRUE(after.c_lflag & ECHO);
  EXPECT_TRUE(net::VerifyPassword("hunter2", Contents(hash_file())));
}

}  // namespace
}  // namespace zivera::vnc::daemon
