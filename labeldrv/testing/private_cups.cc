/*
 * Runs a private CUPS scheduler for tests and drives it with the command-line clients. Start
 * builds a tree under the temporary directory (configuration, spool, logs, and symlinked filters,
 * daemons and data), writes the two configuration files, launches cupsd in the foreground and
 * waits until its socket accepts connections. AddQueue and Print then run lpadmin and lp with
 * CUPS_SERVER set to that socket. WaitForJob polls the job's state over IPP, and JobLog picks the
 * job's lines out of the error log. Start must succeed before any other call, and the destructor
 * sends SIGTERM to a cupsd that is still running.
 */
#include "labeldrv/testing/private_cups.h"

#include <cups/cups.h>
#include <grp.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace labeldrv::testing {
namespace {

namespace fs = std::filesystem;

constexpr char kCupsd[] = "/usr/sbin/cupsd";
constexpr char kLpadmin[] = "/usr/sbin/lpadmin";
constexpr char kLp[] = "/usr/bin/lp";
constexpr char kSystemServerBin[] = "/usr/lib/cups";
constexpr char kSystemDataDir[] = "/usr/share/cups";
// Each wait below sleeps this long between tries, so it can run up to one interval past its bound.
constexpr auto kPollInterval = std::chrono::milliseconds(20);
constexpr base::TimeDelta kStartBound = base::Seconds(30);
constexpr base::TimeDelta kClientBound = base::Seconds(30);

bool WriteText(const fs::path& path, const std::string& text) {
  std::ofstream file(path);
  file << text;
  // The stream state after the write turns both a failed open and a failed write into false.
  return static_cast<bool>(file);
}

// A successful connect shows that cupsd is listening on the socket; the connection is closed again
// at once.
bool Accepts(const std::string& socket_path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The address is zeroed, so copying at most size - 1 bytes always leaves a terminating NUL; a
  // longer path is cut short.
  strncpy(address.sun_path, socket_path.c_str(), sizeof(address.sun_path) - 1);
  bool connected =
      connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  close(fd);
  return connected;
}

// Polls `done` until it holds or `bound` passes.
template <typename Predicate>
bool PollUntil(Predicate done, base::TimeDelta bound) {
  auto deadline = std::chrono::steady_clock::now() +
                  std::chrono::milliseconds(bound.InMilliseconds());
  // done is tried before the deadline is checked, so a predicate that already holds returns true
  // without sleeping.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(kPollInterval);
  }
  return true;
}

// The job's state over IPP, or 0 when the scheduler does not answer.
int JobState(const std::string& socket_path, int job) {
  // CUPS takes a host name that starts with / as a local socket path, so the port is unused; 5000
  // ms bounds the connect.
  http_t* http = httpConnect2(socket_path.c_str(), 0, nullptr, AF_UNSPEC,
                              HTTP_ENCRYPTION_NEVER, 1, 5000, nullptr);
  if (!http)
    return 0;
  ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
               "ipp://localhost/");
  ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD,
               "requested-attributes", nullptr, "job-state");
  // cupsDoRequest frees the request. A null response makes ippFindAttribute find nothing, so state
  // stays 0, the same as a reply without job-state.
  ipp_t* response = cupsDoRequest(http, request, "/");
  int state = 0;
  if (ipp_attribute_t* attribute =
          ippFindAttribute(response, "job-state", IPP_TAG_ENUM)) {
    state = ippGetInteger(attribute, 0);
  }
  ippDelete(response);
  httpClose(http);
  return state;
}

}  // namespace

PrivateCups::PrivateCups() = default;

PrivateCups::~PrivateCups() {
  // Only a scheduler that is still running is signalled; cupsd_ stays null if Start never reached
  // the launch.
  if (cupsd_ && cupsd_->running())
    cupsd_->Kill(SIGTERM);
}

std::string PrivateCups::socket() const {
  return (dir_.path() / "cups.sock").string();
}

std::string PrivateCups::OutputPath(const std::string& queue) const {
  // For example, queue "q" under /tmp/x gives /tmp/x/out/q.xlabel, which is also the target of the
  // queue's file: device.
  return (dir_.path() / "out" / (queue + ".xlabel")).string();
}

bool PrivateCups::Start(const std::string& filter,
                        const std::string& model_dir,
                        std::string* error) {
  const fs::path& root = dir_.path();
  // Nothing is created unless the temporary directory and the lp group both exist; either failure
  // is reported in error.
  if (!dir_.IsValid()) {
    *error = "no temporary directory";
    return false;
  }
  group* lp = getgrnam("lp");
  if (!lp) {
    *error = "no group lp";
    return false;
  }
  std::error_code ignored;
  for (const char* sub :
       {"conf", "conf/ppd", "bin/filter", "bin/daemon", "data/model", "spool",
        "tmp", "cache", "state", "log", "out"}) {
    // Errors are ignored here; a missing directory surfaces later, when the configuration cannot
    // be written or cupsd fails to start.
    fs::create_directories(root / sub, ignored);
  }
  // The scheduler runs filters as lp: they must reach their files and the
  // temporary directory.
  chmod(root.c_str(), 0755);
  chown((root / "tmp").c_str(), 0, lp->gr_gid);
  // Mode 01770 gives root and group lp full access with the sticky bit set; spool gets only group
  // traversal.
  chmod((root / "tmp").c_str(), 01770);
  chown((root / "spool").c_str(), 0, lp->gr_gid);
  chmod((root / "spool").c_str(), 0710);
  // Link errors are ignored, so links already present from an earlier run are left as they are.
  fs::create_symlink(fs::path(kSystemServerBin) / "filter/imagetoraster",
                     root / "bin/filter/imagetoraster", ignored);
  fs::create_symlink(filter, root / "bin/filter/labeldrv-filter", ignored);
  for (const char* daemon : {"cups-exec", "cups-driverd"}) {
    fs::create_symlink(fs::path(kSystemServerBin) / "daemon" / daemon,
                       root / "bin/daemon" / daemon, ignored);
  }
  // The system's data files, with the installed models in place of the
  // system's, for lpadmin -m.
  for (const auto& entry : fs::directory_iterator(kSystemDataDir, ignored)) {
    // Every system data entry except model is linked as it is. model becomes a real directory that
    // holds only links to model_dir's entries.
    if (entry.path().filename() != "model") {
      fs::create_symlink(entry.path(), root / "data" / entry.path().filename(),
                         ignored);
    }
  }
  for (const auto& entry : fs::directory_iterator(model_dir, ignored)) {
    fs::create_symlink(entry.path(),
                       root / "data/model" / entry.path().filename(), ignored);
  }

  // Both files use absolute paths under the root; for example, a root of /tmp/x gives DataDir
  // /tmp/x/data.
  std::string r = root.string();
  // FileDevice Yes lets queues use the file: URIs that AddQueue gives them.
  std::string files =
      "FileDevice Yes\n"
      "DataDir " +
      r +
      "/data\n"
      "User lp\n"
      "Group lp\n"
      "SystemGroup root lpadmin\n"
      "ServerRoot " +
      r +
      "/conf\n"
      "ServerBin " +
      r +
      "/bin\n"
      "RequestRoot " +
      r +
      "/spool\n"
      "TempDir " +
      r +
      "/tmp\n"
      "CacheDir " +
      r +
      "/cache\n"
      "StateDir " +
      r +
      "/state\n"
      "ErrorLog " +
      r +
      "/log/error_log\n"
      "AccessLog " +
      r +
      "/log/access_log\n"
      "PageLog " +
      r + "/log/page_log\n";
  // The scheduler listens only on the private socket, with browsing and the web interface off; the
  // Location and Policy blocks let every local request through, and PassEnv hands the sanitizer
  // options on to filters.
  std::string daemon =
      "LogLevel debug\n"
      "Listen " +
      socket() +
      "\n"
      "Browsing No\n"
      "DefaultAuthType None\n"
      "WebInterface No\n"
      "PassEnv ASAN_OPTIONS UBSAN_OPTIONS\n"
      "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
      "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n"
      "</Policy>\n";
  if (!WriteText(root / "cups-files.conf", files) ||
      !WriteText(root / "cupsd.conf", daemon)) {
    *error = "cannot write the scheduler's configuration";
    return false;
  }
  cupsd_ = std::make_unique<zivera::test::ChildProcess>();
  // -f keeps cupsd in the foreground as this child process; -c and -s point it at the two files
  // written above.
  if (!cupsd_->Start(
          {kCupsd, "-f", "-c", r + "/cupsd.conf", "-s", r + "/cups-files.conf"},
          {}, error)) {
    return false;
  }
  // cupsd's own transcript is attached, so a failed start shows the scheduler's complaint.
  if (!PollUntil([&] { return Accepts(socket()); }, kStartBound)) {
    *error = "cupsd did not come up:\n" + cupsd_->Transcript();
    return false;
  }
  return true;
}

int PrivateCups::RunClient(const std::vector<std::string>& argv,
                           std::string* output) {
  zivera::test::ChildProcess client;
  std::string error;
  // CUPS_SERVER makes the client talk to this scheduler rather than the system one.
  if (!client.Start(argv, {"CUPS_SERVER=" + socket()}, &error)) {
    *output = error;
    return -1;
  }
  int status = client.WaitForExit(kClientBound);
  *output = client.Transcript();
  // A failed start, a negative wait status or a death by signal all give -1; otherwise this is the
  // client's exit code, and 0 counts as success.
  return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool PrivateCups::AddQueue(const std::string& name,
                           const std::string& model,
                           const std::vector<std::string>& options,
                           std::string* error) {
  std::vector<std::string> argv = {kLpadmin, "-p", name,
                                   "-E",     "-v", "file://" + OutputPath(name),
                                   "-m",     model};
  argv.insert(argv.end(), options.begin(), options.end());
  std::string output;
  if (RunClient(argv, &output) != 0) {
    *error = "lpadmin failed:\n" + output;
    return false;
  }
  return true;
}

int PrivateCups::Print(const std::string& queue,
                       const std::string& file,
                       const std::vector<std::string>& options,
                       std::string* error) {
  std::vector<std::string> argv = {kLp, "-d", queue};
  argv.insert(argv.end(), options.begin(), options.end());
  // The file goes last, after every option, as lp's single operand.
  argv.push_back(file);
  zivera::test::ChildProcess lp;
  if (!lp.Start(argv, {"CUPS_SERVER=" + socket()}, error))
    return 0;
  std::string prefix = "request id is " + queue + "-";
  // This is matched as a substring, so the id is found wherever lp puts it in a line.
  if (!lp.WaitFor(prefix, kClientBound, /*substring=*/true)) {
    *error = "lp printed no request id:\n" + lp.Transcript();
    return 0;
  }
  int job = 0;
  // The last matching line wins. For example, "request id is q-7 (1 file(s))" with the prefix
  // "request id is q-" gives atoi of "7 (1 file(s))", which is 7.
  for (const std::string& line : lp.Lines()) {
    size_t at = line.find(prefix);
    if (at != line.npos)
      job = atoi(line.c_str() + at + prefix.size());
  }
  // lp's exit status is not checked; the id already parsed is what counts.
  lp.WaitForExit(kClientBound);
  return job;
}

PrivateCups::JobEnd PrivateCups::WaitForJob(int job, base::TimeDelta bound) {
  int state = 0;
  bool done = PollUntil(
      [&] {
        state = JobState(socket(), job);
        // IPP numbers the stopped, canceled, aborted and completed states above pending, held and
        // processing, so >= stopped means the job has ended. The 0 from an unreachable scheduler
        // keeps polling.
        return state >= IPP_JSTATE_STOPPED;
      },
      bound);
  if (!done)
    return JobEnd::kNotDone;
  // Only completed counts as success; stopped, canceled and aborted all map to kFailed.
  return state == IPP_JSTATE_COMPLETED ? JobEnd::kCompleted : JobEnd::kFailed;
}

std::vector<std::string> PrivateCups::JobLog(int job) const {
  std::ifstream log(dir_.path() / "log/error_log");
  // The closing bracket keeps job 1's tag from matching lines about job 12.
  std::string tag = "[Job " + std::to_string(job) + "]";
  std::vector<std::string> lines;
  for (std::string line; std::getline(log, line);) {
    if (line.find(tag) != line.npos)
      lines.push_back(line);
  }
  return lines;
}

}  // namespace labeldrv::testing
