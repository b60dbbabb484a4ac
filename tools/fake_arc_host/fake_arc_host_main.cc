// Copyright 2026 The ZiveraOS Authors
// A stand-in for the browser's side of the ARC bridge socket, for tests and
// development of arcbridge-hal.

#include <hidl/HidlTransportSupport.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>

#include "base/command_line.h"
#include "base/files/file_descriptor_watcher_posix.h"
#include "base/functional/bind.h"
#include "base/logging.h"
#include "base/run_loop.h"
#include "base/task/single_thread_task_executor.h"
#include "mojo/core/embedder/embedder.h"
#include "mojo/core/embedder/scoped_ipc_support.h"
#include "tools/fake_arc_host/bridge_host_service.h"
#include "tools/fake_arc_host/bridge_socket.h"
#include "tools/fake_arc_host/video_bridge_service.h"
#include "tools/fake_arc_host/video_host_service.h"

namespace {

// Printed for --help and when the options are rejected.
constexpr char kUsage[] =
    R"(Usage: fake_arc_host [options]

Serves ArcBridgeHost v71 on an ARC bridge socket the way the browser does:
each connection gets a Mojo invitation over a fresh platform channel and the
MojoInitData record carrying its descriptor. Also serves
IArcVideoBridgeService/default (in $HWSERVICE_DIR) with a VideoHost v5 whose
accelerators decode a toy bitstream (16-byte "ZTOY" frames) into NV12
patterns.

Options:
  --socket=PATH            socket to listen on
                           (default /var/run/chrome/arc_bridge.sock)
  --protocol-version=N     version byte of the record (default 0)
  --token-length=N         length byte, and that many token bytes (default 32)
  --no-fd                  send the record without a descriptor
  --short                  send only 33 bytes of the record
  --extra-bytes=N          append N bytes to the record
  --close-after-accept     close each connection without sending
  --stall                  keep each connection open without sending
  --help                   show this text

Commands on standard input, one a line:
  drop-root                close every root ArcBridgeHost pipe
  drop-all                 close the root pipes and every instance pipe
  host-version N           version answered on roots bound from now on
  cdm-create-result N      what CreateCdm answers (0 success, 1 no Widevine,
                           other CdmResult values)
  cdm-delay CALL MS        answer CreateCdm or the Cdm method CALL MS late
  cdm-renewal              a license renewal message on the newest session
  cdm-expiry SECONDS       an expiry update on the newest session
  cdm-close                the CDM closes the newest session itself
  drop-video-host          close every VideoHost pipe
  vda-buffers N            picture buffers the next decoders ask for (6)
  vda-error-at N           the next decoders fail their Nth Decode (from 0)
  vda-close-before-init 0|1  the next decoders close before answering
  vda-rerequest N          live decoders ask again for N buffers

Events on standard output, one a line: listening, accepted, record-sent,
record-failed, closed-after-accept, stalled, root-closed,
instance <method name>, dropped-root, dropped-all, host-version N,
bad-command <line>; of the video host: video-registered (or
video-unregistered), video-bootstrap N, video-host-closed,
dropped-video-host, video-factory, vda-created, vda-initialize profile=P,
vda-decode id=I bytes=B, vda-assign count=N, vda-flush, vda-reset,
vda-error R, vda-bad-frame id=I, vda-closed, and each video command line as
it takes effect; of the fake CDM: cdm-init (Init answered),
cdm-call <method> [arguments] (before it is answered), cdm-certificate
<bytes>, cdm-late-reply <method>, cdm-closed (a Cdm pipe closed), and
cdm-<command> ok / cdm-<command> none for the commands above.

The fake CDM's licenses: a request is "license-request:" and the init data;
a response is 33-byte entries of key id (16), AES-128 key (16) and a
CdmKeyStatus byte. Samples are decrypted with the usable keys (AES-CTR, or
AES-CBC with a pattern).
)";

// std::endl flushes each event, so a process reading the pipe sees it at once.
void Emit(const std::string& event) {
  std::cout << event << std::endl;
}

// Reads a switch as a number in [lo, hi]; nullopt (and a message) if it is
// something else.
std::optional<int> NumberSwitch(const base::CommandLine& command_line,
                                const char* name,
                                int fallback,
                                int lo,
                                int hi) {
  // A missing switch gives |fallback| without a range check.
  if (!command_line.HasSwitch(name))
    return fallback;
  const std::string text = command_line.GetSwitchValueASCII(name);
  size_t used = 0;
  int value = 0;
  try {
    // stoi throws on text that is not a number or is out of range, and |used| counts the
    // characters it parsed. The whole text must parse: "12" is accepted, "12x" stops at 2 of 3
    // characters and is rejected, and "" throws.
    value = std::stoi(text, &used);
  } catch (...) {
    used = 0;
  }
  if (used == 0 || used != text.size() || value < lo || value > hi) {
    std::cerr << "fake_arc_host: --" << name << " needs a number from " << lo
              << " to " << hi << ", got \"" << text << "\"\n";
    return std::nullopt;
  }
  return value;
}

// Runs a command of the fake CDM; false if |line| is none.
bool RunCdmCommand(const std::string& line, arc::fake::FakeCdmHost* cdm) {
  // The first word names the command and the rest are its arguments. Missing arguments return
  // false, so the line is reported as a bad command.
  std::istringstream words(line);
  std::string command;
  words >> command;
  // Reports "ok" or "none" as the fake CDM's call returned true or false.
  auto done = [&](bool ok) { Emit(command + (ok ? " ok" : " none")); };
  if (command == "cdm-create-result") {
    int result;
    if (!(words >> result))
      return false;
    cdm->set_create_result(result);
    done(true);
  } else if (command == "cdm-delay") {
    std::string call;
    int ms;
    if (!(words >> call >> ms))
      return false;
    cdm->set_delay(call, ms);
    done(true);
  } else if (command == "cdm-renewal") {
    done(cdm->SendRenewal());
  } else if (command == "cdm-expiry") {
    double seconds;
    if (!(words >> seconds))
      return false;
    done(cdm->SendExpiry(seconds));
  } else if (command == "cdm-close") {
    done(cdm->CloseNewestSession());
  } else {
    return false;
  }
  return true;
}

// Runs one command line from standard input.
void RunCommand(const std::string& line,
                arc::fake::BridgeHostService* host,
                arc::fake::VideoHostService* video) {
  // The video host is offered the line first, and a line it takes is not tried as any other
  // command.
  if (video->RunCommand(line))
    return;
  if (line == "drop-root") {
    host->DropRoots();
  } else if (line == "drop-all") {
    host->DropAll();
  } else if (line.rfind("host-version ", 0) == 0) {
    try {
      // stoul reads the leading number, so "host-version 7" sets 7 and "host-version x" throws and
      // is reported as a bad command.
      const unsigned long version = std::stoul(line.substr(13));
      host->set_host_version(static_cast<uint32_t>(version));
      Emit("host-version " + std::to_string(version));
    } catch (...) {
      Emit("bad-command " + line);
    }
  } else if (!line.empty() && !RunCdmCommand(line, &host->cdm())) {
    Emit("bad-command " + line);
  }
}

}  // namespace

int main(int argc, char** argv) {
  base::CommandLine::Init(argc, argv);
  const base::CommandLine& command_line =
      *base::CommandLine::ForCurrentProcess();
  // --help is answered before logging or Mojo is set up.
  if (command_line.HasSwitch("help")) {
    std::cout << kUsage;
    return 0;
  }
  logging::InitLogging("fake_arc_host", logging::kLogToStderr);

  arc::fake::RecordOptions options;
  const std::optional<int> version =
      NumberSwitch(command_line, "protocol-version", 0, 0, 255);
  const std::optional<int> token_length =
      NumberSwitch(command_line, "token-length", 32, 0, 200);
  const std::optional<int> extra_bytes =
      NumberSwitch(command_line, "extra-bytes", 0, 0, 4096);
  // Any bad number or any positional argument ends the program with the usage status 64.
  if (!version || !token_length || !extra_bytes || !command_line.GetArgs().empty()) {
    std::cerr << kUsage;
    return 64;
  }
  // The ranges checked above keep the version and length values within a single byte of the
  // record.
  options.protocol_version = *version;
  options.token_length = *token_length;
  options.extra_bytes = *extra_bytes;
  options.no_fd = command_line.HasSwitch("no-fd");
  options.short_record = command_line.HasSwitch("short");
  options.close_after_accept = command_line.HasSwitch("close-after-accept");
  options.stall = command_line.HasSwitch("stall");
  std::string path = command_line.GetSwitchValueASCII("socket");
  if (path.empty())
    path = "/var/run/chrome/arc_bridge.sock";

  // The Mojo core is initialised before IPC support, and IPC support runs its work on this
  // thread's task runner.
  mojo::core::Init();
  base::SingleThreadTaskExecutor executor;
  mojo::core::ScopedIPCSupport ipc(
      executor.task_runner(),
      mojo::core::ScopedIPCSupport::ShutdownPolicy::CLEAN);

  // The host, the socket and the video host all report through the same Emit, so their events
  // share one ordered output stream.
  arc::fake::BridgeHostService host(&Emit);
  arc::fake::BridgeSocket socket(&host, options, &Emit);
  if (!socket.Listen(path))
    return 1;

  arc::fake::VideoHostService video(&Emit);
  // One HIDL thread serves the video bridge service, and main does not join it. The bootstrap
  // callback is given the executor's task runner.
  android::hardware::configureRpcThreadpool(1, /*callerWillJoin=*/false);
  android::sp<arc::fake::VideoBridgeService> video_bridge =
      new arc::fake::VideoBridgeService(
          executor.task_runner(),
          [&video](int count, mojo::ScopedMessagePipeHandle pipe) {
            // The callback holds |video| by reference. |video| lives until main returns, after the
            // loop has stopped.
            Emit("video-bootstrap " + std::to_string(count));
            video.BindVideoHost(std::move(pipe));
          });
  // Without a service directory the ARC bridge alone is served.
  Emit(video_bridge->registerAsService("default") == android::OK
           ? "video-registered"
           : "video-unregistered");
  // Printed after the socket listens and the video service has been offered, so a test can connect
  // as soon as it sees this line.
  Emit("listening");

  base::RunLoop loop;
  std::string pending;
  // Reads up to 256 bytes at a time and runs each complete line, keeping any partial line for
  // later. For example, "drop-root\nhost-ver" runs drop-root and keeps "host-ver". Text after the
  // last newline is never run.
  auto stdin_watcher = base::FileDescriptorWatcher::WatchReadable(
      STDIN_FILENO, base::BindRepeating(
                        [](std::string* pending, base::RunLoop* loop,
                           arc::fake::BridgeHostService* host,
                           arc::fake::VideoHostService* video) {
                          char buffer[256];
                          const ssize_t n =
                              read(STDIN_FILENO, buffer, sizeof(buffer));
                          // End of input or a read error stops the loop, which ends the program.
                          if (n <= 0) {
                            loop->Quit();  // Standard input closed: done.
                            return;
                          }
                          pending->append(buffer, n);
                          size_t end;
                          while ((end = pending->find('\n')) !=
                                 std::string::npos) {
                            RunCommand(pending->substr(0, end), host, video);
                            pending->erase(0, end + 1);
                          }
                        },
                        &pending, &loop, &host, &video));
  // Without a watcher the loop still runs and serves the socket, but it never quits by itself.
  if (!stdin_watcher)
    std::cerr << "fake_arc_host: standard input cannot be watched; no commands\n";
  // Returns only after Quit, which is called when standard input ends.
  loop.Run();
  return 0;
}
