// Copyright 2026 The ZiveraOS Authors
// zivera-vncd as a whole: the program on a private system bus, in a network
// namespace with a LAN address, with the stand-in browser and firewall
// broker, the real avahi-daemon and real VNC clients.

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/input.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sysexits.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <future>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/files/file_util.h"
#include "base/files/scoped_file.h"
#include "base/task/single_thread_task_executor.h"
#include "daemon/state_directory.h"
#include "daemon/testing/vncd_process.h"
#include "dbus/bus.h"
#include "dbus/error.h"
#include "dbus/object_path.h"
#include "dbus/object_proxy.h"
#include "encoder/testing/libvnc_test_client.h"
#include "net/password.h"
#include "net/testing/vnc_test_client.h"
#include "net/tls.h"
#include "testing/avahi_daemon.h"
#include "testing/child_process.h"
#include "testing/dbus_daemon.h"
#include "testing/fake_browser_process.h"
#include "testing/network_namespace.h"
#include "testing/permission_broker.h"
#include "testing/run_until.h"
#include "testing/scoped_temp_dir.h"
#include "testing/strict_json.h"
#include "testing/test_certificate.h"
#include "testing/test_picture.h"

// Handed to posix_spawn so the daemon inherits this test's environment, including the private bus
// address.
extern char** environ;

namespace zivera::vnc::daemon {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The thread in the regeneration test uses it both as the bus name and as the interface name.
constexpr char kInterface[] = "org.zivera.VncManager";
// The keysym of "a", which the keyboards send as KEY_A (30).
constexpr uint32_t kKeysymA = 0x61;
// An RSA 4096 key on a loaded machine can take well over the usual 25 s.
constexpr int kKeyGenerationTimeoutMs = 180000;

// A missing file reads as an empty string, which several checks compare against directly.
std::string Contents(const std::filesystem::path& path) {
  std::string contents;
  base::ReadFileToString(path, &contents);
  return contents;
}

// A failed stat leaves st zeroed, so a missing path reports mode 0. The mask keeps the permission,
// setuid, setgid and sticky bits and drops the file type.
mode_t Mode(const std::filesystem::path& path) {
  struct stat st = {};
  stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

// Whether `seen` is the fake-display daemon's moving pattern at some step,
// as the KMS capture delivers it: a quarter turn clockwise.
bool ShowsFakeScreen(const LibVncTestClient::Picture& seen,
                     uint32_t screen_width,
                     uint32_t screen_height) {
  // A quarter turn swaps the sides: a 64x40 screen arrives as a 40x64 picture.
  if (seen.width != static_cast<int>(screen_height) ||
      seen.height != static_cast<int>(screen_width)) {
    return false;
  }
  // Tries pattern steps 1 through 4095 and accepts the first one that matches once turned. The
  // pixel counts agree because the sizes were checked above.
  for (uint32_t step = 1; step < 4096; ++step) {
    const test::Picture expected = test::Turned(
        test::PatternPicture(screen_width, screen_height, step), 1);
    bool same = true;
    for (size_t i = 0; same && i < expected.pixels.size(); ++i)
      same = ((expected.pixels[i] ^ seen.pixels[i]) & 0xFFFFFF) == 0;
    if (same)
      return true;
  }
  return false;
}

// Runs a program to its end; its exit code, or -1.
int RunCommand(const std::vector<std::string>& argv) {
  test::ChildProcess child;
  if (!child.Start(argv))
    return -1;
  const int status = child.WaitForExit(base::Seconds(60));
  // Anything other than a normal exit, including a failed start, gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

VncdProcess::ArgWriter String(const std::string& text) {
  // text is captured by value because the writer runs later, inside VncdProcess::Call.
  return [text](dbus::MessageWriter* writer) { writer->AppendString(text); };
}

// ---------------------------------------------------------------------------
// The command line, without a daemon.

struct RunResult {
  int exit_code = -1;
  std::string output;  // standard output and error together
};

// Runs zivera-vncd with `input` (lines, the last without its newline) on its
// standard input; the system bus named in its environment does not exist, so
// bus traffic would fail loudly. The output is complete once `last_line`
// (when given) has arrived.
RunResult RunVncd(std::vector<std::string> args,
                  const std::string& input,
                  const std::string& last_line = "") {
  // The daemon binary becomes argv[0].
  args.insert(args.begin(), ZIVERA_VNCD_PATH);
  test::ChildProcess child;
  std::string error;
  RunResult result;
  // Points the system bus at a socket path that does not exist, so any bus use fails and shows up
  // in the output.
  if (!child.Start(args,
                   {"DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/bus"},
                   &error)) {
    // A failed spawn reports its error as the output and leaves exit_code at -1.
    result.output = error;
    return result;
  }
  if (!input.empty())
    child.Send(input);
  // Closing standard input gives the daemon end of file right after the last line, which is why
  // that line needs no newline.
  child.CloseInput();
  // Waiting for last_line before reaping ensures the transcript already holds it.
  if (!last_line.empty())
    child.WaitFor(last_line, base::Seconds(60), /*substring=*/true);
  const int status = child.WaitForExit(base::Seconds(60));
  // Example: a usage error gives EX_USAGE, which is 64 in sysexits.h.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.output = child.Transcript();
  return result;
}

TEST(VncdCommandLineTest, BadSwitchValuesExitBeforeAnyBusTraffic) {
  test::ScopedTempDir dir;
  const std::string state = "--state-dir=" + (dir.path() / "s").string();
  struct Case {
    std::string arg;
    std::string message;
  } cases[] = {
      {"--port=0", "Invalid --port"},
      {"--port=65536", "Invalid --port"},
      {"--port=", "Invalid --port"},
      {"--port=abc", "Invalid --port"},
      {"--port=-5", "Invalid --port"},
      {"--display=Internal", "Invalid --display=Internal"},
      {"--display=", "Invalid --display="},
  };
  // Each bad value must end the run with EX_USAGE and its own message. The output must also lack
  // the word "bus", which any attempt on the nonexistent bus would print.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    RunResult run = RunVncd({state, "--log-to-stderr", c.arg}, "", c.message);
    EXPECT_EQ(run.exit_code, EX_USAGE) << run.output;
    EXPECT_THAT(run.output, HasSubstr(c.message));
    EXPECT_THAT(run.output, ::testing::Not(HasSubstr("bus")));
  }
}

TEST(VncdCommandLineTest, ToolModesComeFirstInTheirOrder) {
  test::ScopedTempDir dir;
  const std::filesystem::path state = dir.path() / "s";
  const std::string state_arg = "--state-dir=" + state.string();
  // The password tool ignores the other switches, even invalid ones.
  RunResult set = RunVncd({state_arg, "--port=0", "--clear-password",
                           "--set-password", "--display=bad"},
                          "pw 1\npw 1", "Password updated.");
  // The password goes in twice on standard input. The tool must succeed although --port=0 and
  // --display=bad are invalid, and --set-password must win over the --clear-password given before
  // it.
  EXPECT_EQ(set.exit_code, 0) << set.output;
  EXPECT_THAT(set.output, HasSubstr("Password updated."));
  EXPECT_TRUE(net::VerifyPassword("pw 1", Contents(state / "password.bcrypt")));
  // The state directory the tool creates is owner-only (0700).
  EXPECT_EQ(Mode(state), 0700u);

  // Here --clear-password wins over the --show-fingerprint given before it, so the tool modes
  // follow their own order rather than the command line's.
  RunResult clear = RunVncd(
      {state_arg, "--show-fingerprint", "--clear-password", "--port=0"}, "",
      "Password cleared.");
  EXPECT_EQ(clear.exit_code, 0) << clear.output;
  EXPECT_THAT(clear.output, HasSubstr("Password cleared."));
  EXPECT_FALSE(std::filesystem::exists(state / "password.bcrypt"));

  const test::TestCertificate& pair = test::SharedTestCertificate();
  std::filesystem::copy_file(pair.cert, state / "cert.pem");
  std::filesystem::copy_file(pair.key, state / "key.pem");
  RunResult fingerprint = RunVncd({state_arg, "--show-fingerprint"}, "",
                                  net::CertificateFingerprint(pair.cert));
  EXPECT_EQ(fingerprint.exit_code, 0);
  // With a certificate in place, --show-fingerprint prints exactly the fingerprint and a newline,
  // nothing else.
  EXPECT_EQ(fingerprint.output, net::CertificateFingerprint(pair.cert) + "\n");

  // --help wins over --set-password, exits 0, and its text lists the switches.
  RunResult help = RunVncd({"--help", "--set-password"}, "", "Exit codes");
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_THAT(help.output, HasSubstr("--set-password"));
}

// Log lines go to standard error only when it is a terminal.
TEST(VncdCommandLineTest, LogLinesReachATerminalOnly) {
  int master = -1, slave = -1;
  // The slave end of the new terminal becomes the daemon's standard error.
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  base::ScopedFD master_fd(master);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Only standard error is redirected; standard input and output stay the test's own.
  posix_spawn_file_actions_adddup2(&actions, slave, STDERR_FILENO);
  std::string program = ZIVERA_VNCD_PATH;
  std::string port = "--port=0";
  char* argv[] = {program.data(), port.data(), nullptr};
  pid_t pid = -1;
  // The daemon is spawned directly, not through ChildProcess, so that its standard error really is
  // the terminal.
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // The test's copy of the slave is closed so that, once the daemon has exited, reading the master
  // fails with EIO and the loop below ends instead of blocking.
  close(slave);
  int status = 0;
  // The daemon is reaped first; the terminal keeps its output until the master reads it.
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_EQ(WEXITSTATUS(status), EX_USAGE);
  std::string seen;
  char buffer[512];
  ssize_t n;
  while ((n = read(master, buffer, sizeof(buffer))) > 0)
    seen.append(buffer, static_cast<size_t>(n));
  EXPECT_THAT(seen, HasSubstr("Invalid --port"));

  // The same run with standard error on a pipe prints nothing.
  RunResult piped = RunVncd({"--port=0"}, "");
  // On a pipe the same invalid port still exits with EX_USAGE but writes nothing at all.
  EXPECT_EQ(piped.exit_code, EX_USAGE);
  EXPECT_EQ(piped.output, "");
}

// ---------------------------------------------------------------------------
// The daemon on a private bus.

class VncdTest : public test::DBusDaemonTest {
 protected:
  std::filesystem::path state() const { return dir_.path() / "state"; }

  // Copies the shared certificate pair, so that no key is generated.
  void SetUp() override {
    DBusDaemonTest::SetUp();
    // fingerprint_ keeps the copied certificate's fingerprint, which is what a fresh daemon's
    // GetStatus must report.
    const test::TestCertificate& pair = test::SharedTestCertificate();
    ASSERT_FALSE(pair.cert.empty());
    std::filesystem::create_directories(state());
    std::filesystem::copy_file(pair.cert, state() / "cert.pem");
    std::filesystem::copy_file(pair.key, state() / "key.pem");
    fingerprint_ = net::CertificateFingerprint(pair.cert);
  }

  void StartDaemon(const std::vector<std::string>& args = {}) {
    // A new VncdProcess is made on each call, so a test can start the daemon again after killing
    // it. The previous object is destroyed when it is replaced.
    daemon_ = std::make_unique<VncdProcess>(state());
    std::string error;
    ASSERT_TRUE(daemon_->Start(args, &error)) << error;
  }

  // Gives this thread the task loop that RunUntil and the bus callbacks need. It is declared first
  // so it is destroyed after daemon_.
  base::SingleThreadTaskExecutor executor_;
  test::ScopedTempDir dir_;
  std::string fingerprint_;
  std::unique_ptr<VncdProcess> daemon_;
};

TEST_F(VncdTest, IntrospectionShowsTheNineMethodsAndTheSignal) {
  StartDaemon();
  const std::string xml = daemon_->IntrospectXml();
  // [\s\S]*? matches lazily across newlines and stops at the first closing tag, so only this
  // interface's body is kept.
  const std::regex interface_re(
      R"(<interface name="org\.zivera\.VncManager">([\s\S]*?)</interface>)");
  std::smatch match;
  ASSERT_TRUE(std::regex_search(xml, match, interface_re)) << xml;
  const std::string body = match[1];
  std::vector<std::string> members;
  // Methods and the signal are collected in the order they appear; ElementsAre checks both the set
  // and that order.
  const std::regex member_re(R"re(<(method|signal) name="(\w+)")re");
  for (auto it = std::sregex_iterator(body.begin(), body.end(), member_re);
       it != std::sregex_iterator(); ++it) {
    members.push_back((*it)[1].str() + " " + (*it)[2].str());
  }
  EXPECT_THAT(members,
              ElementsAre("method SetEnabled", "method GetStatus",
                          "method RegenerateCertificate", "method SetPassword",
                          "method ClearPassword", "method SetInsecurePassword",
                          "method ClearInsecurePassword",
                          "method SetCaptureDisplay", "method ListDisplays",
                          "signal StatusChanged"));
  // The raw string's line breaks and indentation must match the introspection text exactly.
  EXPECT_THAT(body, HasSubstr(R"(<method name="GetStatus">
      <arg name="state" type="s" direction="out"/>
      <arg name="detail" type="s" direction="out"/>
      <arg name="fingerprint" type="s" direction="out"/>
      <arg name="address" type="s" direction="out"/>
    </method>)"));
  // display_id has type x (int64), which is why every SetCaptureDisplay call here uses
  // AppendInt64.
  EXPECT_THAT(body, HasSubstr(R"(<arg name="display_id" type="x" direction="in"/>)"));
  EXPECT_THAT(body, HasSubstr(R"(<signal name="StatusChanged">
      <arg name="state" type="s"/>
      <arg name="detail" type="s"/>
    </signal>)"));
}

TEST_F(VncdTest, FreshDaemonAnswersAndRefusesBadCalls) {
  StartDaemon();
  VncdProcess::Status status = daemon_->GetStatus();
  // A fresh daemon is disabled, with no detail and no address, and publishes the copied
  // certificate's fingerprint.
  EXPECT_EQ(status.state, "Disabled");
  EXPECT_EQ(status.detail, "");
  EXPECT_EQ(status.fingerprint, fingerprint_);
  EXPECT_EQ(status.address, "");

  std::string error_text;
  // While disabled, the listing reports mode "disabled", current as the string "0", and an empty
  // display array.
  auto listing = test::ParseStrictJson(daemon_->CallForString("ListDisplays"),
                                       &error_text);
  ASSERT_TRUE(listing) << error_text;
  EXPECT_EQ(listing->Find("mode")->string, "disabled");
  EXPECT_EQ(listing->Find("current")->string, "0");
  EXPECT_TRUE(listing->Find("displays")->array.empty());

  dbus::Error error;
  // A correctly typed argument reaches the handler, which refuses because nothing runs; the reply
  // is null and error holds both name and message.
  EXPECT_EQ(daemon_->Call("SetCaptureDisplay",
                          [](dbus::MessageWriter* w) { w->AppendInt64(7); },
                          &error),
            nullptr);
  EXPECT_EQ(error.name(), "org.zivera.VncManager.Error.NotRunning");
  EXPECT_EQ(error.message(), "SetCaptureDisplay failed: not-running");

  // Wrong argument types never reach a handler.
  struct Case {
    const char* method;
    VncdProcess::ArgWriter args;
  } cases[] = {
      {"SetEnabled", String("yes")},
      {"SetPassword", [](dbus::MessageWriter* w) { w->AppendInt32(1); }},
      {"SetCaptureDisplay", String("1")},
      {"GetStatus", String("extra")},
      {"RegenerateCertificate", String("extra")},
  };
  // GetStatus and RegenerateCertificate take no arguments, so a single extra string is enough for
  // the bus layer to answer InvalidArgs.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    EXPECT_EQ(daemon_->ErrorOf(c.method, c.args),
              "org.freedesktop.DBus.Error.InvalidArgs");
  }
  // A call that does run logs after anything the refused ones could have.
  EXPECT_EQ(daemon_->ErrorOf("SetCaptureDisplay",
                             [](dbus::MessageWriter* w) { w->AppendInt64(8); }),
            "org.zivera.VncManager.Error.NotRunning");
  // The log is written in call order, so once this line is present, any line from the refused
  // calls would be too, and the zero counts below are final.
  ASSERT_TRUE(daemon_->WaitForLog("D-Bus SetCaptureDisplay(8)"));
  // Count's true argument matches substrings; none of the refused methods logged a D-Bus entry
  // line.
  EXPECT_EQ(daemon_->process().Count("D-Bus SetEnabled", true), 0);
  EXPECT_EQ(daemon_->process().Count("D-Bus SetPassword", true), 0);
  EXPECT_EQ(daemon_->process().Count("D-Bus RegenerateCertificate", true), 0);
}

TEST_F(VncdTest, PasswordMethodsKeepOnePasswordAndNeverLogIt) {
  StartDaemon();
  const std::filesystem::path hash = state() / "password.bcrypt";
  const std::filesystem::path plain = state() / "password.plain";

  // Leading and trailing spaces are kept verbatim, both in the plain file and in the hash.
  EXPECT_EQ(daemon_->ErrorOf("SetInsecurePassword", String(" in secure ")), "");
  EXPECT_EQ(Contents(plain), " in secure ");
  EXPECT_TRUE(net::VerifyPassword(" in secure ", Contents(hash)));
  // Both password files are owner read/write only.
  EXPECT_EQ(Mode(plain), 0600u);
  EXPECT_EQ(Mode(hash), 0600u);

  // A new password ends the old VncAuth one.
  EXPECT_EQ(daemon_->ErrorOf("SetPassword", String("new secret")), "");
  EXPECT_TRUE(net::VerifyPassword("new secret", Contents(hash)));
  // Setting the hash-only password removes the plain file, so only one password stays valid.
  EXPECT_FALSE(std::filesystem::exists(plain));

  // The hash is saved so the check after the refused calls can show they changed nothing.
  const std::string kept = Contents(hash);
  // Empty and 512-byte passwords are both refused by both setters with InvalidPassword.
  for (const std::string& bad : {std::string(), std::string(512, 'p')}) {
    for (const char* method : {"SetPassword", "SetInsecurePassword"}) {
      SCOPED_TRACE(std::string(method) + " " + std::to_string(bad.size()));
      EXPECT_EQ(daemon_->ErrorOf(method, String(bad)),
                "org.zivera.VncManager.Error.InvalidPassword");
    }
  }
  EXPECT_EQ(Contents(hash), kept);
  EXPECT_FALSE(std::filesystem::exists(plain));

  // SetInsecurePassword also writes the hash, so clearing only the insecure password leaves "both"
  // valid through the hash.
  EXPECT_EQ(daemon_->ErrorOf("SetInsecurePassword", String("both")), "");
  EXPECT_EQ(daemon_->ErrorOf("ClearInsecurePassword", {}), "");
  EXPECT_FALSE(std::filesystem::exists(plain));
  EXPECT_TRUE(net::VerifyPassword("both", Contents(hash)));
  EXPECT_EQ(daemon_->ErrorOf("ClearPassword", {}), "");
  EXPECT_FALSE(std::filesystem::exists(hash));

  // Files that cannot be replaced or removed are reported.
  std::filesystem::create_directories(plain / "blocked");
  // plain is now a non-empty directory, so writing it fails. The hash, absent since ClearPassword,
  // must stay absent, so the two files never disagree.
  EXPECT_EQ(daemon_->ErrorOf("SetInsecurePassword", String("x")),
            "org.zivera.VncManager.Error.WriteFailed");
  EXPECT_FALSE(std::filesystem::exists(hash));
  // ClearPassword also reports WriteFailed with only plain blocked, which shows it handles the
  // plain file too.
  EXPECT_EQ(daemon_->ErrorOf("ClearPassword", {}),
            "org.zivera.VncManager.Error.WriteFailed");
  EXPECT_EQ(daemon_->ErrorOf("ClearInsecurePassword", {}),
            "org.zivera.VncManager.Error.WriteFailed");

  // The last call's line comes after every earlier one.
  ASSERT_TRUE(daemon_->WaitForLog(
      "ClearInsecurePassword: writing the state files failed"));
  // Only the length is logged (10 for "new secret"), and only once; none of the secrets appears
  // anywhere in the transcript.
  EXPECT_EQ(daemon_->process().Count("D-Bus SetPassword (length=10)", true), 1);
  for (const char* secret : {"in secure", "new secret", "both"})
    EXPECT_EQ(daemon_->process().Count(secret, true), 0) << secret;
}

TEST_F(VncdTest, SecondSetEnabledIsSilentAndTermEndsCleanly) {
  // The long delay keeps the fake screen dark for the whole test, so enabling stops at
  // WaitingForCrtc.
  StartDaemon({"--fake-screen-delay=600000"});
  EXPECT_EQ(daemon_->ErrorOf("SetEnabled", [](dbus::MessageWriter* w) {
    w->AppendBool(true);
  }), "");
  ASSERT_TRUE(daemon_->WaitForSignal("WaitingForCrtc"));
  // The repeated enable succeeds, but the checks below show it adds neither a signal nor a second
  // waiting line.
  EXPECT_EQ(daemon_->ErrorOf("SetEnabled", [](dbus::MessageWriter* w) {
    w->AppendBool(true);
  }), "");
  EXPECT_EQ(daemon_->ErrorOf("SetEnabled", [](dbus::MessageWriter* w) {
    w->AppendBool(false);
  }), "");
  ASSERT_TRUE(daemon_->WaitForSignal("Disabled"));
  // Exactly two signals arrive: one for waiting and one for disabling.
  EXPECT_THAT(daemon_->signals(),
              ElementsAre(std::pair<std::string, std::string>{"WaitingForCrtc", ""},
                          std::pair<std::string, std::string>{"Disabled", ""}));
  // The log arrives apart from the replies; the last call's line comes after
  // every earlier one.
  ASSERT_TRUE(daemon_->WaitForLog("D-Bus SetEnabled(0)"));
  // Both enables logged their call, but the CRTC wait was entered only once.
  EXPECT_EQ(daemon_->process().Count("D-Bus SetEnabled(1)", true), 2);
  EXPECT_EQ(daemon_->process().Count(
                "No active CRTC; waiting (panel may be asleep).", true),
            1);

  // SIGTERM must end the daemon with exit code 0, after which its bus name has no owner.
  const int status = daemon_->Terminate();
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(daemon_->NameHasOwner());
}

TEST_F(VncdTest, RegenerationWhileDisabledPublishesTheNewFingerprint) {
  StartDaemon();
  // A new RSA key can take long, hence the 180 s timeout. The reply is the new fingerprint, which
  // must equal that of the certificate now on disk.
  const std::string fingerprint =
      daemon_->CallForString("RegenerateCertificate", kKeyGenerationTimeoutMs);
  EXPECT_FALSE(fingerprint.empty());
  EXPECT_NE(fingerprint, fingerprint_);
  EXPECT_EQ(fingerprint, net::CertificateFingerprint(state() / "cert.pem"));
  EXPECT_EQ(daemon_->GetStatus().fingerprint, fingerprint);
  // Regeneration leaves the pipeline disabled, yet a Disabled signal is still sent.
  EXPECT_EQ(daemon_->GetStatus().state, "Disabled");
  ASSERT_TRUE(daemon_->WaitForSignal("Disabled"));
  // The new key file is owner read/write only.
  EXPECT_EQ(Mode(state() / "key.pem"), 0600u);
}

TEST_F(VncdTest, FailedRegenerationPublishesNoFingerprint) {
  StartDaemon();
  // key.pem becomes a non-empty directory so the new key cannot be written.
  std::filesystem::remove(state() / "key.pem");
  std::filesystem::create_directories(state() / "key.pem" / "blocked");
  EXPECT_EQ(daemon_->CallForString("RegenerateCertificate",
                                   kKeyGenerationTimeoutMs),
            "");
  EXPECT_TRUE(daemon_->WaitForLog("RegenerateCertificate failed"));
  // After the failure, GetStatus reports no fingerprint rather than the old one.
  EXPECT_EQ(daemon_->GetStatus().fingerprint, "");
  ASSERT_TRUE(daemon_->WaitForSignal("Disabled"));
}

// ---------------------------------------------------------------------------
// The daemon on a LAN, with the firewall broker and avahi.

class VncdLanTest : public VncdTest {
 protected:
  void StartLan(const std::vector<std::string>& args) {
    std::string error;
    // The broker and avahi are up before the daemon, so its firewall openings and mDNS
    // announcement have somewhere to go once it listens.
    ASSERT_TRUE(broker_.Start(&error)) << error;
    ASSERT_TRUE(avahi_.Start(&error)) << error;
    StartDaemon(args);
  }

  // The viewer trusts only the certificate in the state directory, logs in with password, and
  // connects to the LAN address on port 5900.
  LibVncTestClient::Options ViewerOptions(const std::string& password) {
    LibVncTestClient::Options options;
    options.host = test::kLanAddress;
    options.port = 5900;
    options.ca_file = (state() / "cert.pem").string();
    options.password = password;
    // The cursor travels apart, so the pixels are the screen's alone.
    options.remote_cursor = true;
    return options;
  }

  test::ScopedPermissionBroker broker_;
  test::ScopedAvahiDaemon avahi_;
};

TEST_F(VncdLanTest, ListensOnceTheScreenLightsAndServesTlsViewers) {
  ZIVERA_RUN_IN_NETWORK_NAMESPACE();
  // --start-enabled enables the pipeline before the bus name is taken, and the screen delay lets
  // the screen light only some time after that.
  StartLan({"--start-enabled", "--fake-screen=64x40",
            "--fake-screen-delay=1500"});
  // Enabled before the name was taken: the first answer already says so.
  const VncdProcess::Status first = daemon_->GetStatus();
  EXPECT_TRUE(first.state == "WaitingForCrtc" || first.state == "Listening")
      << first.state;
  // Listening is awaited by signal, so it must happen after the name was taken; the delay above
  // provides for that.
  ASSERT_TRUE(daemon_->WaitForSignal("Listening"));
  VncdProcess::Status status = daemon_->GetStatus();
  EXPECT_EQ(status.state, "Listening");
  EXPECT_EQ(status.address, test::kLanAddress);

  // Once listening, ports 5900 and 6080 are both opened on lan0.
  EXPECT_TRUE(broker_.WaitForEvent("open 5900 lan0"));
  EXPECT_TRUE(broker_.WaitForEvent("open 6080 lan0"));
  EXPECT_TRUE(daemon_->WaitForLog("mDNS: announced ZiveraOS VNC on "));

  EXPECT_EQ(daemon_->ErrorOf("SetPassword", String("lan pw")), "");
  LibVncTestClient viewer(ViewerOptions("lan pw"));
  // Waits until the viewer has left kConnecting and received an update; the assertion below tells
  // success from failure.
  ASSERT_TRUE(test::RunUntil([&] {
    return viewer.state() != LibVncTestClient::State::kConnecting &&
           viewer.updates() > 0;
  })) << daemon_->process().Transcript();
  ASSERT_EQ(viewer.state(), LibVncTestClient::State::kConnected);
  // The KMS capture turns the scanout a quarter turn: the viewer's screen
  // follows the first frame.
  EXPECT_TRUE(test::RunUntil([&] {
    const LibVncTestClient::Picture picture = viewer.Snapshot();
    // The 64x40 fake screen arrives as a 40x64 picture.
    return picture.width == 40 && picture.height == 64;
  })) << daemon_->process().Transcript();
  // The fake screen's pattern moves; some step of it, turned, must show.
  EXPECT_TRUE(test::RunUntil([&] {
    return ShowsFakeScreen(viewer.Snapshot(), 64, 40);
  })) << "the viewer never saw the fake screen";

  // Disabling releases both ports, withdraws the mDNS service and clears the published address.
  EXPECT_EQ(daemon_->ErrorOf("SetEnabled", [](dbus::MessageWriter* w) {
    w->AppendBool(false);
  }), "");
  EXPECT_TRUE(broker_.WaitForEvent("released 5900 lan0"));
  EXPECT_TRUE(broker_.WaitForEvent("released 6080 lan0"));
  EXPECT_TRUE(daemon_->WaitForLog("mDNS: withdrew _rfb._tcp service"));
  EXPECT_EQ(daemon_->GetStatus().address, "");
}

TEST_F(VncdLanTest, SecurityTypesFollowThePasswordCalls) {
  ZIVERA_RUN_IN_NETWORK_NAMESPACE();
  StartLan({"--start-enabled", "--fake-screen=32x32"});
  ASSERT_TRUE(daemon_->WaitForState("Listening"));

  // What a remote client is offered: VncAuth (2) only with the insecure
  // password, VeNCrypt X509Plain (262) with a password, X509None (260)
  // without one.
  auto offered = [&](std::vector<uint8_t>* types, uint32_t* subtype) {
    // Each probe uses a new connection and stops once the subtype is known.
    auto client = net::VncTestClient::Connect(test::kLanAddress, 5900);
    if (!client || !client->ExchangeVersions() ||
        !client->ReadSecurityTypes(types)) {
      return false;
    }
    // Picks type 19 so the VeNCrypt subtype exchange follows; a failed exchange leaves subtype at
    // 0 and makes the probe return false.
    if (!client->WriteU8(19))
      return false;
    std::optional<uint32_t> chosen = client->NegotiateVencrypt();
    *subtype = chosen.value_or(0);
    return chosen.has_value();
  };
  std::vector<uint8_t> types;
  uint32_t subtype = 0;

  ASSERT_EQ(daemon_->ErrorOf("SetInsecurePassword", String("vncpass1")), "");
  // With only the insecure password set (which also writes the hash), both VncAuth and X509Plain
  // are offered.
  ASSERT_TRUE(offered(&types, &subtype));
  EXPECT_THAT(types, ::testing::Contains(2));
  EXPECT_EQ(subtype, 262u);

  // VncAuth logs in with the insecure password.
  {
    auto client = net::VncTestClient::Connect(test::kLanAddress, 5900);
    ASSERT_TRUE(client && client->ExchangeVersions() &&
                client->ReadSecurityTypes(&types));
    // After choosing VncAuth the server sends a 16-byte challenge, answered with the response
    // derived from "vncpass1"; a SecurityResult of 0 means the login succeeded.
    ASSERT_TRUE(client->WriteU8(2));
    auto challenge = client->Read(16);
    ASSERT_TRUE(challenge);
    const auto response = net::VncAuthResponse(
        "vncpass1",
        std::span<const uint8_t, 16>(challenge->data(), 16));
    ASSERT_TRUE(client->Write(
        std::vector<uint8_t>(response.begin(), response.end())));
    EXPECT_EQ(client->ReadU32(), 0u);
  }

  // SetPassword removes the plain password, so VncAuth disappears while X509Plain stays.
  ASSERT_EQ(daemon_->ErrorOf("SetPassword", String("vncpass2")), "");
  ASSERT_TRUE(offered(&types, &subtype));
  EXPECT_THAT(types, ::testing::Not(::testing::Contains(2)));
  EXPECT_EQ(subtype, 262u);

  ASSERT_EQ(daemon_->ErrorOf("ClearPassword", {}), "");
  ASSERT_TRUE(offered(&types, &subtype));
  // With no password at all, the VeNCrypt subtype drops to X509None.
  EXPECT_EQ(subtype, 260u);
}

TEST_F(VncdLanTest, RetriesAfterAFailedStartUntilThePortIsFree) {
  ZIVERA_RUN_IN_NETWORK_NAMESPACE();
  // Another program holds the port on the loopback address.
  base::ScopedFD blocker(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(5900);
  // The blocker listens on loopback port 5900 inside the test's namespace, and the daemon's listen
  // fails while it is held.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(blocker.get(), reinterpret_cast<sockaddr*>(&address),
                 sizeof(address)),
            0);
  ASSERT_EQ(listen(blocker.get(), 1), 0);

  StartLan({"--start-enabled", "--fake-screen=32x32"});
  ASSERT_TRUE(daemon_->WaitForLog("Failed to start VNC server"));
  // While the start fails, the state stays WaitingForCrtc and does not become Listening.
  EXPECT_EQ(daemon_->GetStatus().state, "WaitingForCrtc");
  // Many failed tries, one line.
  ASSERT_TRUE(daemon_->WaitForLog("TcpListener::Start failed on port 5900"));
  // Freeing the port lets a later retry succeed without any call from the test.
  blocker.reset();
  ASSERT_TRUE(daemon_->WaitForSignal("Listening"));
  ASSERT_TRUE(daemon_->WaitForLog("Pipeline listening on :5900"));
  // Across all the retries, the pipeline's failure line appeared only once.
  EXPECT_EQ(daemon_->process().Count("Failed to start VNC server", true), 1);
}

// A regeneration waits for the state directory (here held by the test, as a
// tool run would); status calls and viewers are served meanwhile, and the
// old certificate is refused once the new one is in place.
TEST_F(VncdLanTest, RegenerationWaitsItsTurnWhileEverythingElseIsServed) {
  ZIVERA_RUN_IN_NETWORK_NAMESPACE();
  // The old certificate is copied aside so a viewer trusting only it can be tried both during and
  // after the regeneration.
  const std::string old_fingerprint =
      net::CertificateFingerprint(state() / "cert.pem");
  const std::string old_cert = (dir_.path() / "old-cert.pem").string();
  std::filesystem::copy_file(state() / "cert.pem", old_cert);
  StartLan({"--start-enabled", "--fake-screen=32x32"});
  ASSERT_TRUE(daemon_->WaitForState("Listening"));
  ASSERT_EQ(daemon_->ErrorOf("SetPassword", String("regen pw")), "");

  // Holding the state-directory lock keeps the daemon's regeneration waiting for as long as this
  // object lives.
  auto lock = std::make_unique<StateDirectoryLock>(state());
  ASSERT_TRUE(lock->locked());
  std::promise<std::string> regenerated;
  // The call runs on its own thread with its own bus connection, because it stays blocked until
  // the lock is released while this thread keeps testing the daemon.
  std::thread caller([&regenerated] {
    dbus::Bus::Options options;
    options.bus_type = dbus::Bus::SYSTEM;
    auto bus = base::MakeRefCounted<dbus::Bus>(options);
    dbus::MethodCall call(kInterface, "RegenerateCertificate");
    std::unique_ptr<dbus::Response> response =
        bus->GetObjectProxy(kInterface, dbus::ObjectPath("/org/zivera/VncManager"))
            ->CallMethodAndBlock(&call, kKeyGenerationTimeoutMs);
    // "no answer" remains if the call fails or times out, so the later fingerprint checks fail
    // instead of comparing empty strings.
    std::string fingerprint = "no answer";
    if (response)
      dbus::MessageReader(response.get()).PopString(&fingerprint);
    regenerated.set_value(fingerprint);
    // The bus is shut down on the thread that created and used it, before that thread ends.
    bus->ShutdownAndBlock();
  });
  std::future<std::string> answer = regenerated.get_future();
  // The logged call shows the daemon has the request in hand before the checks that it still
  // serves everything else.
  ASSERT_TRUE(daemon_->WaitForLog("D-Bus RegenerateCertificate"));

  // While regeneration waits, status still shows the old fingerprint and ListDisplays still
  // returns valid JSON.
  EXPECT_EQ(daemon_->GetStatus().fingerprint, old_fingerprint);
  EXPECT_TRUE(test::ParseStrictJson(daemon_->CallForString("ListDisplays")));
  {
    LibVncTestClient::Options options = ViewerOptions("regen pw");
    options.ca_file = old_cert;
    // A viewer trusting only the old certificate still receives updates meanwhile.
    LibVncTestClient viewer(options);
    EXPECT_TRUE(test::RunUntil([&] { return viewer.updates() > 0; }))
        << daemon_->process().Transcript();
  }
  // A zero wait that times out shows the regeneration has not answered yet.
  EXPECT_EQ(answer.wait_for(std::chrono::seconds(0)),
            std::future_status::timeout);

  // Releasing the lock lets the regeneration go on; get() then blocks until the caller thread
  // posts its reply.
  lock.reset();
  const std::string fingerprint = answer.get();
  caller.join();
  EXPECT_NE(fingerprint, old_fingerprint);
  EXPECT_EQ(fingerprint, net::CertificateFingerprint(state() / "cert.pem"));
  // After regeneration the pipeline returns to Listening and publishes the new fingerprint.
  ASSERT_TRUE(daemon_->WaitForState("Listening"));
  EXPECT_EQ(daemon_->GetStatus().fingerprint, fingerprint);

  LibVncTestClient::Options options = ViewerOptions("regen pw");
  options.ca_file = old_cert;
  LibVncTestClient refused(options);
  // A viewer that trusts only the old certificate now ends failed or closed without a single
  // update.
  EXPECT_TRUE(test::RunUntil([&] {
    return refused.state() == LibVncTestClient::State::kFailed ||
           refused.state() == LibVncTestClient::State::kClosed;
  }));
  EXPECT_EQ(refused.updates(), 0);
}


// Input reaches the uinput devices in KMS mode: keys by their codes, the
// pointer turned back onto the screen from the turned picture viewers see.
TEST_F(VncdLanTest, KmsInputReachesTheUinputDevices) {
  ZIVERA_RUN_IN_NETWORK_NAMESPACE();
  const std::filesystem::path uinput_log = dir_.path() / "uinput.log";
  // --uinput-log makes the daemon record its uinput actions in a file this test reads.
  StartLan({"--start-enabled", "--fake-screen=64x40",
            "--uinput-log=" + uinput_log.string()});
  ASSERT_TRUE(daemon_->WaitForState("Listening"));
  ASSERT_EQ(daemon_->ErrorOf("SetPassword", String("input pw")), "");
  LibVncTestClient viewer(ViewerOptions("input pw"));
  ASSERT_TRUE(test::RunUntil([&] {
    return ShowsFakeScreen(viewer.Snapshot(), 64, 40);
  })) << daemon_->process().Transcript();

  // Polls the whole file for a complete line; the added newline keeps a line from matching a
  // longer one that starts the same way.
  auto logged = [&](const std::string& line) {
    return test::RunUntil([&] {
      std::string contents = Contents(uinput_log);
      return contents.find(line + "\n") != std::string::npos;
    });
  };
  // In KMS mode, choosing a display is refused with KmsMode.
  EXPECT_EQ(daemon_->ErrorOf("SetCaptureDisplay",
                             [](dbus::MessageWriter* w) { w->AppendInt64(1); }),
            "org.zivera.VncManager.Error.KmsMode");
  // The pointer's two numbers are the screen width and height less one: 63 and 39 for 64x40.
  EXPECT_TRUE(logged("create zivera-vnc pointer 63 39"));
  viewer.SendKey(kKeysymA, true);
  viewer.SendKey(kKeysymA, false);
  // The key lines read as input-event type 1, code KEY_A (30), and value 1 for press, 0 for
  // release.
  EXPECT_TRUE(logged("event zivera-vnc keyboard 1 " + std::to_string(KEY_A) + " 1"));
  EXPECT_TRUE(logged("event zivera-vnc keyboard 1 " + std::to_string(KEY_A) + " 0"));
  // The picture's bottom-right corner shows the screen's top-right one.
  viewer.SendPointer(39, 63, 1);
  // Turning the picture point (39, 63) of the 40x64 picture back onto the 64x40 screen gives x 63,
  // y 0. These are logged as type 3 with codes 0 and 1.
  EXPECT_TRUE(logged("event zivera-vnc pointer 3 0 63"));
  EXPECT_TRUE(logged("event zivera-vnc pointer 3 1 0"));
  // Button mask 1 presses the left button, logged as code 272, BTN_LEFT in linux/input.h.
  EXPECT_TRUE(logged("event zivera-vnc pointer 1 272 1"));
}

class VncdBrowserTest : public VncdLanTest {
 protected:
  // 64x48 differs from the 64x40 fake screen and its turned 40x64 form, so the size check alone
  // tells the browser's picture from the KMS one.
  static constexpr uint32_t kBrowserWidth = 64;
  static constexpr uint32_t kBrowserHeight = 48;

  void StartBrowser() {
    std::string error;
    ASSERT_TRUE(browser_.Start({"--still",
                                "--width=" + std::to_string(kBrowserWidth),
                                "--height=" + std::to_string(kBrowserHeight)},
                               &error))
        << error;
  }

  // Whether `seen` is the stand-in browser's still picture.
  static bool ShowsBrowserPicture(const LibVncTestClient::Picture& seen) {
    if (seen.width != static_cast<int>(kBrowserWidth) ||
        seen.height != static_cast<int>(kBrowserHeight)) {
      return false;
    }
    // Renders step 0, the frame expected from a browser started with --still, at four bytes per
    // pixel.
    const test::MovingPicture picture(kBrowserWidth, kBrowserHeight);
    std::vector<uint8_t> bytes(picture.size());
    picture.Render(0, bytes.data());
    for (size_t i = 0; i < seen.pixels.size(); ++i) {
      uint32_t expected;
      // memcpy reads each 32-bit pixel from the byte buffer without assuming alignment.
      memcpy(&expected, &bytes[i * 4], 4);
      if (((expected ^ seen.pixels[i]) & 0xFFFFFF) != 0)
        return false;
    }
    return true;
  }

  std::string Mode() {
    auto listing =
        test::ParseStrictJson(daemon_->CallForString("ListDisplays"));
    // Gives an empty string when the listing does not parse.
    return listing ? listing->Find("mode")->string : "";
  }

  test::FakeBrowserProcess browser_{FAKE_BROWSER_PATH};
};

// With the browser's frames, the viewer sees the browser's picture, its
// input and clipboard go to the browser, and the browser's clipboard comes
// back, also to a viewer that connects later.
TEST_F(VncdBrowserTest, InputAndClipboardTravelBothWays) {
  ZIVERA_RUN_IN_NETWORK_NAMESPACE();
  // The browser starts before the daemon, and the viewer must then see its unturned picture rather
  // than the KMS one.
  StartBrowser();
  StartLan({"--start-enabled", "--fake-screen=64x40"});
  ASSERT_TRUE(daemon_->WaitForState("Listening"));
  ASSERT_EQ(daemon_->ErrorOf("SetPassword", String("clip pw")), "");
  LibVncTestClient viewer(ViewerOptions("clip pw"));
  ASSERT_TRUE(test::RunUntil([&] {
    return ShowsBrowserPicture(viewer.Snapshot());
  })) << daemon_->process().Transcript();
  // While the browser's frames are in use, the listing reports mode "framesink".
  EXPECT_EQ(Mode(), "framesink");
  auto listing = test::ParseStrictJson(daemon_->CallForString("ListDisplays"));
  ASSERT_TRUE(listing);
  ASSERT_EQ(listing->Find("displays")->array.size(), 1u);
  const test::JsonValue& display = listing->Find("displays")->array[0];
  // The browser's display is listed once, with id "1" and marked active.
  EXPECT_EQ(display.Find("id")->string, "1");
  EXPECT_TRUE(display.Find("active")->boolean);
  // An id the browser did not list is refused with UnknownDisplay.
  EXPECT_EQ(daemon_->ErrorOf("SetCaptureDisplay",
                             [](dbus::MessageWriter* w) { w->AppendInt64(99); }),
            "org.zivera.VncManager.Error.UnknownDisplay");

  viewer.SendKey(kKeysymA, true);
  EXPECT_TRUE(browser_.WaitForEvent("key " + std::to_string(KEY_A) + " 1"));
  viewer.SendPointer(5, 7, 1);
  // Pointer coordinates reach the browser unturned, since its picture is not rotated.
  EXPECT_TRUE(browser_.WaitForEvent("pointer 5 7 1 0 0"));
  viewer.SendCutText("from the viewer");
  EXPECT_TRUE(browser_.WaitForEvent("text from the viewer"));

  ASSERT_TRUE(browser_.SetClipboard("from the browser"));
  EXPECT_TRUE(test::RunUntil([&] {
    const std::vector<std::string> texts = viewer.cut_texts();
    return std::find(texts.begin(), texts.end(), "from the browser") !=
           texts.end();
  }));
  // A viewer connecting after the clipboard changed must still receive the current text.
  LibVncTestClient later(ViewerOptions("clip pw"));
  EXPECT_TRUE(test::RunUntil([&] {
    const std::vector<std::string> texts = later.cut_texts();
    return std::find(texts.begin(), texts.end(), "from the browser") !=
           texts.end();
  })) << "a viewer that came later never heard the clipboard";

  // Capturing the display by its id: the browser starts its stream.
  EXPECT_EQ(daemon_->ErrorOf("SetCaptureDisplay",
                             [](dbus::MessageWriter* w) { w->AppendInt64(1); }),
            "");
  // Selecting display 1 makes the daemon ask the browser to start that stream, after which the
  // listing shows current "1" in framesink mode.
  EXPECT_TRUE(browser_.WaitForEvent("start 1"));
  EXPECT_TRUE(test::RunUntil([&] {
    auto now = test::ParseStrictJson(daemon_->CallForString("ListDisplays"));
    return now && now->Find("current")->string == "1" &&
           now->Find("mode")->string == "framesink";
  }));
}

// The browser going away mid-stream leaves the viewer connected on the KMS
// picture; once it is back the viewer sees the browser's picture again.
TEST_F(VncdBrowserTest, ABrowserRestartKeepsTheViewer) {
  ZIVERA_RUN_IN_NETWORK_NAMESPACE();
  StartBrowser();
  StartLan({"--start-enabled", "--fake-screen=64x40"});
  ASSERT_TRUE(daemon_->WaitForState("Listening"));
  ASSERT_EQ(daemon_->ErrorOf("SetPassword", String("restart pw")), "");
  LibVncTestClient viewer(ViewerOptions("restart pw"));
  ASSERT_TRUE(test::RunUntil([&] {
    return ShowsBrowserPicture(viewer.Snapshot());
  })) << daemon_->process().Transcript();

  // Killing the browser makes the daemon fall back to KMS; the same viewer then sees the turned
  // fake screen without reconnecting.
  browser_.Kill();
  EXPECT_TRUE(test::RunUntil([&] {
    return ShowsFakeScreen(viewer.Snapshot(), 64, 40);
  })) << daemon_->process().Transcript();
  EXPECT_EQ(Mode(), "kms");

  // A new browser process brings framesink back, and the original viewer is still connected.
  StartBrowser();
  EXPECT_TRUE(test::RunUntil([&] {
    return ShowsBrowserPicture(viewer.Snapshot());
  })) << daemon_->process().Transcript();
  EXPECT_EQ(Mode(), "framesink");
  EXPECT_EQ(viewer.state(), LibVncTestClient::State::kConnected);
}

// Without a LAN-class address the daemon waits, saying so on every try, and
// never listens on a wildcard address; it listens once the address is there.
TEST_F(VncdLanTest, WaitsForALanAddress) {
  ZIVERA_RUN_IN_NETWORK_NAMESPACE();
  // The /24 prefix must match the address as the namespace assigned it, or ip addr del fails.
  const std::string address = std::string(test::kLanAddress) + "/24";
  ASSERT_EQ(RunCommand({"/sbin/ip", "addr", "del", address, "dev", "lan0"}), 0);
  std::string error;
  // Only the broker is started here, and its event list must stay empty while the daemon has no
  // address.
  ASSERT_TRUE(broker_.Start(&error)) << error;
  StartDaemon({"--start-enabled", "--fake-screen=32x32"});
  // count=2 requires the message twice, showing the daemon retries and logs on each try.
  ASSERT_TRUE(daemon_->process().WaitFor(
      "No LAN-class interface found; deferring listen", test::kRunUntilTimeout,
      /*substring=*/true, /*count=*/2));
  VncdProcess::Status status = daemon_->GetStatus();
  EXPECT_EQ(status.state, "WaitingForCrtc");
  EXPECT_EQ(status.address, "");
  EXPECT_EQ(broker_.Events(), std::vector<std::string>());

  // Restoring the address lets a later try listen, open 5900 on lan0 and publish the address.
  ASSERT_EQ(RunCommand({"/sbin/ip", "addr", "add", address, "dev", "lan0"}), 0);
  ASSERT_TRUE(daemon_->WaitForSignal("Listening"));
  EXPECT_EQ(daemon_->GetStatus().address, test::kLanAddress);
  EXPECT_TRUE(broker_.WaitForEvent("open 5900 lan0"));
}

// However the daemon ends, the firewall closes: on SIGTERM it releases its
// openings, on SIGKILL the broker sees the lifelines close.
TEST_F(VncdLanTest, TheFirewallClosesHoweverTheDaemonEnds) {
  ZIVERA_RUN_IN_NETWORK_NAMESPACE();
  std::string error;
  ASSERT_TRUE(broker_.Start(&error)) << error;
  ASSERT_TRUE(avahi_.Start(&error)) << error;
  // runs grows with each iteration because the broker's event list keeps the earlier run's events,
  // so the nth run waits for the nth occurrence.
  int runs = 0;
  for (int signal_number : {SIGTERM, SIGKILL}) {
    SCOPED_TRACE(strsignal(signal_number));
    ++runs;
    // StartDaemon replaces daemon_, whose previous process was already killed.
    StartDaemon({"--start-enabled", "--fake-screen=32x32"});
    ASSERT_TRUE(daemon_->WaitForState("Listening"));
    ASSERT_TRUE(broker_.WaitForEvent("open 5900 lan0", runs));
    ASSERT_TRUE(broker_.WaitForEvent("open 6080 lan0", runs));
    // Kill returns the wait status. Only the SIGTERM case is checked for a normal exit with code
    // 0.
    const int status = daemon_->process().Kill(signal_number);
    if (signal_number == SIGTERM) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    // Released events must follow after SIGKILL too, where the daemon can release nothing itself.
    EXPECT_TRUE(broker_.WaitForEvent("released 5900 lan0", runs));
    EXPECT_TRUE(broker_.WaitForEvent("released 6080 lan0", runs));
  }
}

}  // namespace
}  // namespace zivera::vnc::daemon
