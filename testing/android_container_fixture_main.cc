// Runs a test program (a JVM with its tests, say) next to an Android
// container: the stand-in browser and arcbridge-hal, with the program in
// the container's service directory. The program steers the container and
// asks about what was logged through a line protocol on the Unix socket
// named by $ANDROID_CONTAINER_CONTROL:
//   kill-hal                 kill arcbridge-hal             -> "ok"
//   start-hal                restart it, wait until it serves -> "ok"/"failed"
//   host-wait N EVENT        the browser's Nth EVENT line   -> "ok"/"timeout"
//   log-wait N TEXT          the program's Nth line with TEXT -> "ok"/"timeout"
//   log-count TEXT           lines of the program with TEXT -> the count
// Exits with the program's status, after printing everything it wrote.

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/files/scoped_file.h"
#include "testing/android_container.h"
#include "testing/child_process.h"

namespace {

using zivera::test::AndroidContainer;
using zivera::test::ChildProcess;

constexpr char kUsage[] =
    "Usage: android_container_fixture --hal=PATH --host=PATH --manifest=PATH "
    "[--program-env=NAME=VALUE]... -- PROGRAM [ARG]...\n";
// Bound for each host-wait and log-wait command.
constexpr base::TimeDelta kPromptly = base::Seconds(20);
// Bound on the whole program's run; past it the fixture reports that the program did not finish.
constexpr base::TimeDelta kProgramBound = base::Seconds(280);

// Answers one command line.
std::string Answer(const std::string& line,
                   AndroidContainer* container,
                   const ChildProcess& program,
                   int* hal_runs) {
  // The first word picks the command; rest() returns what remains after the words read so far,
  // with leading spaces dropped, so TEXT may hold spaces.
  std::istringstream words(line);
  std::string command;
  words >> command;
  auto rest = [&words] {
    std::string text;
    std::getline(words >> std::ws, text);
    return text;
  };
  if (command == "kill-hal") {
    // Kill also reaps the HAL, so a later start-hal begins with no process left running.
    container->hal().Kill(SIGKILL);
    return "ok";
  }
  if (command == "start-hal") {
    // hal_runs is the registration total expected over all runs: it is 1 after start-up, so the
    // first restart waits for 2 in all, one of them from the new run.
    return container->StartHal() && container->WaitForService(++*hal_runs)
               ? "ok"
               : "failed";
  }
  if (command == "host-wait" || command == "log-wait") {
    int count = 0;
    // A missing or unreadable N leaves count at 0, which any transcript meets at once.
    words >> count;
    const std::string text = rest();
    // Browser events must match a whole line; the program's log lines need only contain TEXT.
    const bool seen =
        command == "host-wait"
            ? container->host().WaitFor(text, kPromptly, false, count)
            : program.WaitFor(text, kPromptly, true, count);
    return seen ? "ok" : "timeout";
  }
  if (command == "log-count")
    return std::to_string(program.Count(rest(), /*substring=*/true));
  return "unknown command";
}

// Serves one connection at a time and answers each complete line in order; a line split across
// reads waits in |pending| for its newline.
void Serve(int listener,
           AndroidContainer* container,
           const ChildProcess* program,
           int* hal_runs) {
  while (true) {
    base::ScopedFD connection(
        accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
    if (!connection.is_valid())
      return;  // The listener was shut down.
    std::string pending;
    char buffer[512];
    ssize_t size;
    while ((size = read(connection.get(), buffer, sizeof(buffer))) > 0) {
      pending.append(buffer, size);
      size_t end;
      while ((end = pending.find('\n')) != std::string::npos) {
        const std::string reply =
            Answer(pending.substr(0, end), container, *program, hal_runs) +
            "\n";
        pending.erase(0, end + 1);
        // Each reply is one line; a failed write stops answering what is buffered, and the next
        // read decides whether the connection goes on.
        if (write(connection.get(), reply.data(), reply.size()) < 0)
          break;
      }
    }
  }
}

// Returns an invalid descriptor when the path does not fit or any socket step fails.
base::ScopedFD Listen(const std::string& path) {
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  // The path must leave room for the terminating NUL, which the zeroed address supplies.
  if (path.size() >= sizeof(address.sun_path))
    return base::ScopedFD();
  path.copy(address.sun_path, path.size());
  base::ScopedFD fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.is_valid() ||
      bind(fd.get(), reinterpret_cast<const sockaddr*>(&address),
           sizeof(address)) != 0 ||
      listen(fd.get(), 4) != 0) {
    return base::ScopedFD();
  }
  return fd;
}

}  // namespace

int main(int argc, char** argv) {
  AndroidContainer::Programs programs;
  std::vector<std::string> program_env;
  std::vector<std::string> program_argv;
  // Options come before "--"; everything after it is the program and its arguments.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--") {
      program_argv.assign(argv + i + 1, argv + argc);
      break;
    }
    // rfind at position 0 tests for a prefix, and each substr skips exactly that prefix, for
    // example the 6 characters of "--hal=".
    if (arg.rfind("--hal=", 0) == 0) {
      programs.hal = arg.substr(6);
    } else if (arg.rfind("--host=", 0) == 0) {
      programs.host = arg.substr(7);
    } else if (arg.rfind("--manifest=", 0) == 0) {
      programs.manifest = arg.substr(11);
    } else if (arg.rfind("--program-env=", 0) == 0) {
      program_env.push_back(arg.substr(14));
    } else {
      std::cerr << kUsage;
      // An unknown option prints the usage; only --help exits 0, the rest exit 64.
      return arg == "--help" ? 0 : 64;
    }
  }
  if (programs.hal.empty() || programs.host.empty() ||
      programs.manifest.empty() || program_argv.empty()) {
    std::cerr << kUsage;
    return 64;
  }

  AndroidContainer container(programs);
  std::string error;
  // The service directory must exist before the namespace and the programs, whose environment
  // names it.
  if (!container.MakeServiceDirectory(&error) ||
      !container.EnterNamespace(&error)) {
    std::cerr << "android_container_fixture: " << error << "\n";
    return 1;
  }
  if (!container.StartHost() || !container.StartHal() ||
      !container.WaitForService()) {
    std::cerr << "android_container_fixture: the container did not start\n"
              << container.HalTranscript();
    return 1;
  }
  // The first HAL run has registered once; start-hal counts on from here.
  int hal_runs = 1;

  // The socket sits beside the service directory, in the container's temporary directory.
  const std::string control = container.service_dir() + "/../control.sock";
  base::ScopedFD listener = Listen(control);
  if (!listener.is_valid()) {
    perror("android_container_fixture: control socket");
    return 1;
  }
  // Order matters: ChildProcess::Start puts given entries first and getenv takes the first match,
  // so a --program-env entry cannot replace HWSERVICE_DIR or ANDROID_CONTAINER_CONTROL.
  std::vector<std::string> env = container.Environment();
  env.push_back("ANDROID_CONTAINER_CONTROL=" + control);
  env.insert(env.end(), program_env.begin(), program_env.end());
  ChildProcess program;
  if (!program.Start(program_argv, env, &error)) {
    std::cerr << "android_container_fixture: " << error << "\n";
    return 1;
  }
  // The server thread answers the program's commands while main blocks on its exit.
  std::thread server(&Serve, listener.get(), &container, &program, &hal_runs);
  const int status = program.WaitForExit(kProgramBound);
  // Shutting the listener down makes the server's accept fail, so the thread returns and can be
  // joined.
  shutdown(listener.get(), SHUT_RDWR);
  server.join();

  std::cout << program.Transcript() << std::flush;
  // -1 from WaitForExit means kProgramBound passed before the program exited.
  if (status == -1) {
    std::cerr << "android_container_fixture: the program did not finish\n";
    return 1;
  }
  // When the program fails or is killed, the HAL's output goes to stderr to help explain it.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::cerr << "android_container_fixture: arcbridge-hal said:\n"
              << container.HalTranscript();
  }
  // A program ended by a signal yields 1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
