/*
 * Reruns the current GoogleTest test inside a fresh network namespace. It spawns unshare on a
 * shell script that builds the bridge and then execs this same binary, filtered to the one test.
 * First it probes which unshare flags work, then builds a child environment carrying a marker
 * variable, and sends the child's output to a file and its XML report to a temporary directory.
 * The report decides between passed, failed, not run and skipped. The marker makes
 * RunInNetworkNamespace in the child return kInChild, so the test body runs there instead of
 * spawning again.
 */
#include "testing/network_namespace.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "testing/scoped_temp_dir.h"

extern char** environ;

namespace zivera::test {
namespace {

// Set to "1" only in the environment given to the re-executed child.
constexpr char kChildMarker[] = "ZIVERA_NETNS_CHILD";
// ZIVERA_UNSHARE replaces the tool, so that a missing one can be tested.
const char* UnsharePath() {
  const char* path = getenv("ZIVERA_UNSHARE");
  // An unset or empty variable falls back to the default path.
  return path && *path ? path : "/usr/bin/unshare";
}

// A dummy link cannot carry the address on every kernel; a bridge can.
constexpr char kSetupScript[] =
    "set -e\n"
    "ip link add lan0 type bridge\n"
    "ip addr add 192.168.77.2/24 dev lan0\n"
    "ip link set lan0 up\n"
    "ip link set lo up\n";

struct ChildResult {
  bool started = false;
  int exit_code = -1;  // -1 when killed by a signal
  int signal = 0;
  std::string output;  // only when captured
};

std::string Describe(const ChildResult& result) {
  if (!result.started)
    return "could not be started";
  if (result.signal)
    return std::string("killed by signal ") + strsignal(result.signal);
  return "exit status " + std::to_string(result.exit_code);
}

// Runs |argv| with |envp| and waits for it. With |capture| its standard
// output and error are collected instead of inherited; with |output_file|
// they go to that file.
ChildResult RunAndWait(const std::vector<std::string>& args,
                       char* const* envp,
                       bool capture,
                       const std::string& output_file = std::string()) {
  ChildResult result;
  std::vector<char*> argv;
  for (const std::string& arg : args)
    argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  int out_pipe[2] = {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (capture) {
    // Both ends are close-on-exec. The dup2 actions give the child descriptors 1 and 2 without
    // that flag, so only they stay open in the child after exec.
    if (pipe2(out_pipe, O_CLOEXEC) != 0) {
      posix_spawn_file_actions_destroy(&actions);
      return result;
    }
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDERR_FILENO);
  } else if (!output_file.empty()) {
    // The file is opened as standard output and then duplicated onto standard error, so both
    // streams land interleaved in one file.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO,
                                     output_file.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  }
  pid_t pid = -1;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp);
  posix_spawn_file_actions_destroy(&actions);
  if (capture) {
    // The parent's copy of the write end must be closed before reading; otherwise read would never
    // see end of file. It is closed even when the spawn failed.
    close(out_pipe[1]);
    if (rc == 0) {
      char buffer[512];
      ssize_t n;
      // Reads until end of file, which comes once every holder of the write end has closed it.
      // Interrupted reads are retried, and any other error keeps what was read so far.
      while ((n = read(out_pipe[0], buffer, sizeof(buffer))) != 0) {
        if (n < 0 && errno == EINTR)
          continue;
        if (n < 0)
          break;
        result.output.append(buffer, n);
      }
    }
    close(out_pipe[0]);
  }
  if (rc != 0)
    return result;
  result.started = true;
  int status = 0;
  // A wait that fails for any reason other than EINTR leaves started true with exit_code -1 and
  // signal 0.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR)
      return result;
  }
  if (WIFEXITED(status))
    result.exit_code = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    result.signal = WTERMSIG(status);
  return result;
}

std::string Trim(std::string text) {
  while (!text.empty() && isspace(static_cast<unsigned char>(text.back())))
    text.pop_back();
  return text;
}

// Finds unshare flags that give a namespace where the bridge can be set up:
// plain `-n` as root, or with a user namespace (`-rn`) otherwise.
bool FindUnshareFlags(std::string* flags, std::string* reason) {
  // Plain -n is tried first. -rn adds a user namespace in which the caller maps to root. `reason`
  // is rewritten on each try, so a total failure reports the last candidate.
  for (const char* candidate : {"-n", "-rn"}) {
    ChildResult probe = RunAndWait(
        {UnsharePath(), candidate, "--", "/bin/sh", "-c", kSetupScript},
        environ,
        /*capture=*/true);
    if (probe.started && probe.exit_code == 0) {
      *flags = candidate;
      return true;
    }
    *reason = "no network namespace with a bridge (unshare " +
              std::string(candidate) + ": " + Describe(probe);
    std::string output = Trim(probe.output);
    if (!output.empty())
      *reason += ": " + output;
    *reason += ")";
  }
  return false;
}

std::string AttributeAfter(const std::string& text, const std::string& prefix) {
  size_t start = text.find(prefix);
  if (start == std::string::npos)
    return std::string();
  start += prefix.size();
  size_t end = text.find('"', start);
  // With no closing quote, the npos length takes the rest of the text. For `<testsuites tests="1"
  // ...` and the prefix `<testsuites tests="`, the result is "1".
  return text.substr(start, end == std::string::npos ? end : end - start);
}

}  // namespace

bool InNetworkNamespaceChild() {
  const char* marker = getenv(kChildMarker);
  return marker && strcmp(marker, "1") == 0;
}

NamespaceRun RunInNetworkNamespace() {
  if (InNetworkNamespaceChild())
    return {NamespaceRun::kInChild, std::string()};

  const ::testing::TestInfo* test =
      ::testing::UnitTest::GetInstance()->current_test_info();
  if (!test)
    return {NamespaceRun::kParentFailed, "not called from a running test"};

  std::string flags;
  std::string reason;
  if (!FindUnshareFlags(&flags, &reason))
    return {NamespaceRun::kUnavailable, reason};

  char exe[4096];
  // readlink does not add a terminator, so one byte is kept free for it.
  ssize_t length = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
  if (length <= 0)
    return {NamespaceRun::kUnavailable, "cannot resolve /proc/self/exe"};
  exe[length] = '\0';

  ScopedTempDir results;
  if (!results.IsValid())
    return {NamespaceRun::kUnavailable, "cannot create a temporary directory"};
  const std::string xml_path = results.path() / "result.xml";
  // The child's own report would read as this test's outcome (a skipped
  // child in a passing parent); it is shown only when the child fails.
  const std::string output_path = results.path() / "output.txt";

  std::vector<std::string> env_storage;
  // Any existing marker entry is dropped, so the child gets exactly one "ZIVERA_NETNS_CHILD=1".
  // The match requires '=' right after the name, so a variable such as ZIVERA_NETNS_CHILDX is
  // kept.
  for (char** entry = environ; *entry; ++entry) {
    if (strncmp(*entry, kChildMarker, strlen(kChildMarker)) == 0 &&
        (*entry)[strlen(kChildMarker)] == '=') {
      continue;
    }
    env_storage.push_back(*entry);
  }
  env_storage.push_back(std::string(kChildMarker) + "=1");
  std::vector<char*> envp;
  // env_storage is not changed after this point, so these data() pointers stay valid until the
  // spawn.
  for (std::string& entry : env_storage)
    envp.push_back(entry.data());
  envp.push_back(nullptr);

  const std::string full_name =
      std::string(test->test_suite_name()) + "." + test->name();
  // In `sh -c script sh exe ...`, "sh" becomes $0 and the rest become $@. The final exec "$@"
  // therefore replaces the shell with the test binary inside the namespace the script just set up.
  ChildResult child = RunAndWait(
      {UnsharePath(), flags, "--", "/bin/sh", "-c",
       std::string(kSetupScript) + "exec \"$@\"\n", "sh", exe,
       "--gtest_filter=" + full_name, "--gtest_output=xml:" + xml_path},
      envp.data(), /*capture=*/false, output_path);

  std::ifstream xml_file(xml_path);
  std::stringstream xml;
  xml << xml_file.rdbuf();
  const std::string report = xml.str();

  // A child that never started or exited nonzero is reported with its full output, read from the
  // file.
  if (!child.started || child.exit_code != 0) {
    std::ifstream output_file(output_path);
    std::stringstream output;
    output << output_file.rdbuf();
    return {NamespaceRun::kParentFailed,
            full_name + ": " + Describe(child) + "\n" + output.str()};
  }
  // A filter that matched nothing would exit 0 without running anything.
  if (AttributeAfter(report, "<testsuites tests=\"") != "1")
    return {NamespaceRun::kParentFailed, full_name + " did not run"};
  // Checked after the test count, so a single skipped test becomes kUnavailable carrying the
  // child's skip message.
  if (report.find("result=\"skipped\"") != std::string::npos) {
    return {NamespaceRun::kUnavailable,
            "skipped in the network namespace: " +
                AttributeAfter(report, "<skipped message=\"")};
  }
  return {NamespaceRun::kParentPassed, std::string()};
}

}  // namespace zivera::test
