// Copyright 2026 The ZiveraOS Authors
// The bus policy of org.zivera.VncManager on a dbus-daemon configured as
// Debian's system bus: root owns and calls, the browser's user calls, and
// every other user is refused.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/files/scoped_file.h"
#include "base/functional/bind.h"
#include "base/location.h"
#include "base/threading/thread.h"
#include "brillo/dbus/dbus_object.h"
#include "dbus/bus.h"
#include "testing/dbus_daemon.h"

extern char** environ;

namespace {

constexpr char kName[] = "org.zivera.VncManager";
constexpr char kPath[] = "/org/zivera/VncManager";
// The browser's user does not exist here; an existing one stands in.
constexpr char kBrowserUserStandIn[] = "daemon";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Debian's system bus configuration on `socket`, with the policy file under
// test as its only addition: no user switch, no forking, no pid file, no
// activation helper, no other service policies.
std::string SystemBusConfig(const std::string& socket,
                            const std::string& policy_path) {
  std::string config = ReadFile("/usr/share/dbus-1/system.conf");
  // Each pattern is removed throughout the text. The include pattern needs a space after the tag
  // name, so <include ignore_missing="yes">x.conf</include> is dropped while a bare
  // <include>x.conf</include> would stay; with every includedir and such include gone, no other
  // policy file is read.
  const std::pair<const char*, const char*> edits[] = {
      {R"(<user>[^<]*</user>)", ""},
      {R"(<fork/>)", ""},
      {R"(<pidfile>[^<]*</pidfile>)", ""},
      {R"(<servicehelper>[^<]*</servicehelper>)", ""},
      {R"(<standard_system_servicedirs/>)", ""},
      {R"(<syslog/>)", ""},
      {R"(<includedir>[^<]*</includedir>)", ""},
      {R"(<include [^>]*>[^<]*</include>)", ""},
  };
  for (const auto& [pattern, replacement] : edits)
    config = std::regex_replace(config, std::regex(pattern), replacement);
  config = std::regex_replace(config, std::regex(R"(<listen>[^<]*</listen>)"),
                              "<listen>unix:path=" + socket + "</listen>");
  // Placed last, the policy file's rules follow the base configuration's rules, and dbus-daemon
  // lets a later matching rule in the same context win over an earlier one.
  config = std::regex_replace(
      config, std::regex("</busconfig>"),
      "<include>" + policy_path + "</include>\n</busconfig>");
  return config;
}

// exit_code stays -1 when spawning fails or the child is killed by a signal; output holds stdout
// and stderr together, in the order the child wrote them to the one pipe.
struct CallResult {
  int exit_code = -1;
  std::string output;
};

// dbus-send as root, or under `user` through setpriv.
CallResult Send(const std::string& address,
                const std::string& user,
                const std::string& interface_and_method) {
  std::vector<std::string> args;
  // An empty user runs dbus-send under the test's own identity; --clear-groups keeps the test
  // process's supplementary groups from satisfying any group rule in the policy.
  if (!user.empty()) {
    args = {"/usr/bin/setpriv", "--reuid=" + user, "--regid=nogroup",
            "--clear-groups"};
  }
  // --print-reply makes dbus-send wait for the answer and exit nonzero on an error reply, printing
  // the error name that the denied cases look for.
  for (const std::string& arg :
       {std::string("/usr/bin/dbus-send"), "--bus=" + address,
        std::string("--print-reply"), std::string("--dest=") + kName,
        std::string(kPath), interface_and_method}) {
    args.push_back(arg);
  }
  // These pointers alias the strings in args, which must stay alive and unchanged until
  // posix_spawn has returned.
  std::vector<char*> argv;
  for (std::string& arg : args)
    argv.push_back(arg.data());
  argv.push_back(nullptr);

  int out[2];
  // EXPECT rather than ASSERT because ASSERT cannot be used in a function that returns a value;
  // O_CLOEXEC leaves only the duplicated stdout and stderr open in the child after exec.
  EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
  pid_t pid = -1;
  CallResult result;
  const int rc =
      posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // Unless the parent's copy of the write end is closed, read would never reach end of file after
  // the child exits.
  close(out[1]);
  base::ScopedFD read_end(out[0]);
  // exit_code stays -1 here, so an allowed case fails, and a denied case fails on the missing
  // AccessDenied text.
  if (rc != 0) {
    result.output = "cannot run " + args[0];
    return result;
  }
  char buffer[1024];
  ssize_t n;
  while ((n = read(read_end.get(), buffer, sizeof(buffer))) > 0)
    result.output.append(buffer, static_cast<size_t>(n));
  int status = 0;
  // The child is reaped only after the pipe is drained, so a child with much output cannot block
  // on a full pipe while the parent waits.
  waitpid(pid, &status, 0);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

TEST(DBusPolicyTest, OnlyRootAndTheBrowserUserReachTheService) {
  const std::string source_dir = getenv("ZIVERA_SOURCE_DIR");
  std::string policy = ReadFile(source_dir +
                                "/packaging/dbus/org.zivera.VncManager.conf");
  // Ensures the replacement below has something to change; every occurrence is then rewritten to
  // kBrowserUserStandIn, an account setpriv can switch to.
  ASSERT_NE(policy.find("user=\"chronos\""), std::string::npos);
  policy = std::regex_replace(policy, std::regex("user=\"chronos\""),
                              std::string("user=\"") + kBrowserUserStandIn +
                                  "\"");
  zivera::test::ScopedTempDir policy_dir;
  const std::string policy_path = policy_dir.path() / "policy.conf";
  // The temporary stream is flushed and closed at the end of this statement, before the daemon
  // ever reads the file.
  std::ofstream(policy_path) << policy;

  zivera::test::ScopedDBusDaemon bus_daemon(
      [&policy_path](const std::string& socket) {
        return SystemBusConfig(socket, policy_path);
      });
  std::string error;
  ASSERT_TRUE(bus_daemon.Start(&error)) << error;

  // The service, as root, on a thread of its own.
  base::Thread service("PolicyTestService");
  // The main thread blocks in read and waitpid during each Send, so the service must answer calls
  // from another thread.
  ASSERT_TRUE(service.Start());
  // Both are created and destroyed only on the service thread; they are declared here so they
  // outlive the posted tasks that use them.
  scoped_refptr<dbus::Bus> bus;
  std::unique_ptr<brillo::dbus_utils::DBusObject> object;
  std::promise<bool> owned;
  service.task_runner()->PostTask(FROM_HERE, base::OnceClosure([&] {
    dbus::Bus::Options options;
    options.bus_type = dbus::Bus::CUSTOM_ADDRESS;
    options.address = bus_daemon.address();
    bus = base::MakeRefCounted<dbus::Bus>(options);
    object = std::make_unique<brillo::dbus_utils::DBusObject>(
        nullptr, bus, dbus::ObjectPath(kPath));
    object->AddOrGetInterface(kName)->AddSimpleMethodHandler(
        "GetStatus", base::RepeatingCallback<std::string()>(
                         [] { return std::string("Disabled"); }));
    // && skips the ownership request when registration fails; REQUIRE_PRIMARY makes the request
    // fail unless root becomes primary owner, which the policy must allow.
    owned.set_value(object->RegisterAndBlock() &&
                    bus->RequestOwnershipAndBlock(
                        kName, dbus::Bus::REQUIRE_PRIMARY));
  }));
  // A false result ends the test here, before any call is sent.
  ASSERT_TRUE(owned.get_future().get());

  struct Case {
    const char* user;
    const char* method;
    bool allowed;
  } cases[] = {
      {"", "org.zivera.VncManager.GetStatus", true},
      {"", "org.freedesktop.DBus.Introspectable.Introspect", true},
      {kBrowserUserStandIn, "org.zivera.VncManager.GetStatus", true},
      {kBrowserUserStandIn, "org.freedesktop.DBus.Peer.Ping", true},
      {"nobody", "org.zivera.VncManager.GetStatus", false},
      {"nobody", "org.freedesktop.DBus.Introspectable.Introspect", false},
      {"nobody", "org.freedesktop.DBus.Peer.Ping", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.user) + " " + c.method);
    CallResult result = Send(bus_daemon.address(), c.user, c.method);
    if (c.allowed) {
      EXPECT_EQ(result.exit_code, 0) << result.output;
    } else {
      // A nonzero exit alone could also come from an unknown method or a failed setpriv, so the
      // error name must be AccessDenied.
      EXPECT_NE(result.exit_code, 0);
      EXPECT_NE(result.output.find("org.freedesktop.DBus.Error.AccessDenied"),
                std::string::npos)
          << result.output;
    }
  }

  std::promise<void> done;
  // The object is released before the bus shuts down, both on the thread that created them; the
  // wait below keeps the captured locals alive until this finishes.
  service.task_runner()->PostTask(FROM_HERE, base::OnceClosure([&] {
    object.reset();
    bus->ShutdownAndBlock();
    done.set_value();
  }));
  done.get_future().wait();
}

}  // namespace
