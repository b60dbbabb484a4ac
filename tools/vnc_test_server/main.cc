// Copyright 2026 The ZiveraOS Authors
// Serves a moving test picture with the real RFB server and security front
// end, so that any VNC viewer can try the server before the daemon exists.
// Input and clipboard text from viewers are logged; lines typed on standard
// input become the host clipboard.

#include <arpa/inet.h>
#include <signal.h>
#include <sys/stat.h>
#include <systemd/sd-event.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/command_line.h"
#include "base/files/file_descriptor_watcher_posix.h"
#include "base/functional/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/run_loop.h"
#include "base/task/sd_event_loop.h"
#include "base/task/single_thread_task_executor.h"
#include "base/task/single_thread_task_runner.h"
#include "base/timer/timer.h"
#include "capture/frame.h"
#include "encoder/vnc_server.h"
#include "input/input_sink.h"
#include "net/password.h"
#include "net/tls.h"
#include "testing/test_picture.h"

namespace {

constexpr char kUsage[] =
    "Usage: vnc_test_server --address=IPV4 --state-dir=DIR [options]\n"
    "\n"
    "Runs the RFB server with its VeNCrypt/TLS front end and serves a moving\n"
    "test picture. Viewer input and clipboard text are logged; each line\n"
    "typed on standard input is pushed to the viewers as clipboard text.\n"
    "\n"
    "  --address=IPV4         address to listen on besides 127.0.0.1 and\n"
    "                         every IPv6 address (not 127.0.0.1 itself)\n"
    "  --port=N               TCP port (default 5900)\n"
    "  --state-dir=DIR        holds cert.pem and key.pem (made when missing)\n"
    "                         and password.bcrypt, when present\n"
    "  --password=TEXT        password for this run instead of "
    "password.bcrypt\n"
    "  --vnc-auth-password=T  also offer classic VNC authentication "
    "(insecure)\n"
    "  --width=N --height=N   picture size (default 1024x768)\n"
    "  --fps=N                pictures per second (default 30)\n"
    "  --verbose=N            log verbosity (1: clipboard pushes, 3: library)\n"
    "  --help                 this text\n"
    "\n"
    "Viewers connect with VeNCrypt (X509Plain) to the address, or without\n"
    "TLS from 127.0.0.1; compare the fingerprint printed at start.\n";

// Logs what viewers send.
class LoggingSink : public zivera::vnc::input::InputSink {
 public:
  void OnKeyEvent(uint32_t keysym, bool down) override {
    LOG(INFO) << "key 0x" << std::hex << keysym << (down ? " down" : " up");
  }
  // Every pointer event is logged at verbosity 1, but at INFO only when the button mask changes,
  // so plain motion stays quiet. last_mask_ starts at 0, so a first event with no buttons is not
  // logged at INFO.
  void OnPointerEvent(int32_t x, int32_t y, uint32_t button_mask) override {
    VLOG(1) << "pointer " << x << "," << y << " buttons 0x" << std::hex
            << button_mask;
    if (button_mask != last_mask_) {
      LOG(INFO) << "pointer " << x << "," << y << " buttons 0x" << std::hex
                << button_mask;
    }
    last_mask_ = button_mask;
  }
  void OnClipboardText(const char* text, size_t length) override {
    LOG(INFO) << "clipboard text from viewer (" << length
              << " bytes): " << std::string(text, length);
  }

 private:
  uint32_t last_mask_ = 0;
};

// The moving test picture as a stream of frames.
class TestFrames {
 public:
  // picture_ is declared before pixels_, so it is built first and its size() can size the buffer;
  // reordering the members would break that.
  TestFrames(uint32_t width, uint32_t height)
      : picture_(width, height), pixels_(picture_.size()) {}

  // Renders frame number frame_count_ into the one shared buffer and returns a Frame pointing at
  // it, so each call paints over the previous frame's pixels. The damage is taken for the same
  // frame number before the counter advances.
  std::unique_ptr<zivera::vnc::capture::Frame> Next() {
    picture_.Render(frame_count_, pixels_.data());
    auto frame = std::make_unique<zivera::vnc::capture::Frame>();
    frame->width = picture_.width();
    frame->height = picture_.height();
    frame->stride = picture_.stride();
    frame->data = pixels_.data();
    for (const auto& rect : picture_.Damage(frame_count_)) {
      frame->damage.push_back({rect.x, rect.y, rect.width, rect.height});
    }
    frame->capture_time = base::TimeTicks::Now();
    ++frame_count_;
    return frame;
  }

 private:
  const zivera::test::MovingPicture picture_;
  std::vector<uint8_t> pixels_;
  uint64_t frame_count_ = 0;
};

// Each line on standard input becomes the host clipboard text.
class StdinClipboard {
 public:
  explicit StdinClipboard(zivera::vnc::VncServer* server) : server_(server) {
    // Only a terminal or a pipe: files and /dev/null have nothing to say.
    struct stat info;
    // A failed fstat also leaves stdin unwatched.
    if (fstat(STDIN_FILENO, &info) != 0 ||
        !(isatty(STDIN_FILENO) || S_ISFIFO(info.st_mode) ||
          S_ISSOCK(info.st_mode))) {
      return;
    }
    // Unretained is enough because watch_ is a member: destroying this object destroys the
    // controller, and with it the callbacks.
    watch_ = base::FileDescriptorWatcher::WatchReadable(
        STDIN_FILENO, base::BindRepeating(&StdinClipboard::OnReadable,
                                          base::Unretained(this)));
  }

 private:
  void OnReadable() {
    char buffer[4096];
    const ssize_t n = read(STDIN_FILENO, buffer, sizeof(buffer));
    // A result of 0 is end of input and a negative one a read error; both stop the watch.
    if (n <= 0) {
      // End of input: stop watching, outside this callback.
      base::SingleThreadTaskRunner::GetCurrentDefault()->PostTask(
          FROM_HERE,
          base::BindOnce([](StdinClipboard* self) { self->watch_.reset(); },
                         base::Unretained(this)));
      return;
    }
    // pending_ keeps a partial line across reads. Reading "ab" then "c\nd" pushes "abc" and keeps
    // "d" until its newline arrives.
    pending_.append(buffer, static_cast<size_t>(n));
    size_t newline;
    while ((newline = pending_.find('\n')) != std::string::npos) {
      server_->SetClipboardText(pending_.substr(0, newline));
      LOG(INFO) << "clipboard text pushed to viewers";
      // Erases through the newline, so the newline itself is never part of the pushed text.
      pending_.erase(0, newline + 1);
    }
  }

  zivera::vnc::VncServer* const server_;
  std::string pending_;
  std::unique_ptr<base::FileDescriptorWatcher::Controller> watch_;
};

// Returns `fallback` when the switch is absent. It returns nullopt, after a message, when the
// switch is present but not a whole decimal number from 1 to 65535.
std::optional<int> IntSwitch(const base::CommandLine& command_line,
                             const char* name,
                             int fallback) {
  if (!command_line.HasSwitch(name))
    return fallback;
  char* end = nullptr;
  const std::string text = command_line.GetSwitchValueASCII(name);
  const long value = strtol(text.c_str(), &end, 10);
  // The empty test is needed because strtol on "" leaves end at the terminator. *end catches
  // trailing text such as "12x", and "0" or "-5" fail the range.
  if (text.empty() || *end != '\0' || value <= 0 || value > 65535) {
    std::cerr << "--" << name << " needs a positive number\n";
    return std::nullopt;
  }
  return static_cast<int>(value);
}

// sd-event signal handler: main passes the RunLoop as userdata, and 0 reports success to sd-event.
int QuitOnSignal(sd_event_source*, const signalfd_siginfo*, void* loop) {
  static_cast<base::RunLoop*>(loop)->Quit();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  base::CommandLine command_line(argc, argv);
  if (command_line.HasSwitch("help")) {
    std::cout << kUsage;
    return EXIT_SUCCESS;
  }
  // All four are parsed before any is checked, so each bad switch prints its own message before
  // the exit with 64.
  const std::optional<int> port = IntSwitch(command_line, "port", 5900);
  const std::optional<int> width = IntSwitch(command_line, "width", 1024);
  const std::optional<int> height = IntSwitch(command_line, "height", 768);
  const std::optional<int> fps = IntSwitch(command_line, "fps", 30);
  in_addr address = {};
  const std::filesystem::path state_dir =
      command_line.GetSwitchValuePath("state-dir");
  if (!port || !width || !height || !fps) {
    return 64;
  }
  if (inet_pton(AF_INET, command_line.GetSwitchValueASCII("address").c_str(),
                &address) != 1 ||
      address.s_addr == htonl(INADDR_LOOPBACK) || state_dir.empty()) {
    std::cerr << kUsage;
    return 64;
  }
  logging::InitLogging("vnc_test_server", logging::kLogToStderr);
  // Per the usage text, 1 shows clipboard pushes and 3 adds library logging.
  if (command_line.HasSwitch("verbose"))
    logging::SetVerbosity(
        atoi(command_line.GetSwitchValueASCII("verbose").c_str()));

  const std::filesystem::path cert =
      state_dir / zivera::vnc::net::kCertificateFileName;
  const std::filesystem::path key =
      state_dir / zivera::vnc::net::kPrivateKeyFileName;
  std::error_code error;
  // The error_code overload does not throw, and an existing directory is not an error.
  std::filesystem::create_directories(state_dir, error);
  // Makes cert.pem and key.pem only when they are missing; 74 is the sysexits I/O-error status.
  if (!zivera::vnc::net::EnsureSelfSignedCertificate(cert, key)) {
    std::cerr << "cannot make the certificate in " << state_dir << "\n";
    return 74;
  }
  std::string password_hash;
  // --password takes precedence over the file. A failed hash or an absent file leaves
  // password_hash empty through value_or.
  if (command_line.HasSwitch("password")) {
    password_hash = zivera::vnc::net::HashPassword(
                        command_line.GetSwitchValueASCII("password"))
                        .value_or("");
  } else {
    password_hash = zivera::vnc::net::ReadSecretFile(
                        state_dir / zivera::vnc::net::kPasswordHashFileName)
                        .value_or("");
  }
  // Printed before serving, so a viewer's first TLS prompt can be compared against it.
  std::cout << "Certificate fingerprint (SHA-256): "
            << zivera::vnc::net::CertificateFingerprint(cert) << std::endl;

  // Gives this thread the task runner that StdinClipboard posts to and that the timer and watcher
  // run on, so it is built before any of them.
  base::SingleThreadTaskExecutor executor;
  // sink is declared before server, so it outlives it; the provider hands out this one sink for
  // every request.
  LoggingSink sink;
  zivera::vnc::VncServerOptions options;
  options.width = static_cast<uint32_t>(*width);
  options.height = static_cast<uint32_t>(*height);
  options.port = *port;
  options.input_sink_provider = base::BindRepeating(
      [](LoggingSink* sink) -> zivera::vnc::input::InputSink* { return sink; },
      base::Unretained(&sink));
  options.certificate_path = cert;
  options.key_path = key;
  options.password_hash = password_hash;
  options.vnc_auth_password =
      command_line.GetSwitchValueASCII("vnc-auth-password");
  // s_addr is kept in network byte order, as inet_pton wrote it.
  options.listen_address = address.s_addr;
  options.on_idle_changed = base::BindRepeating([](bool idle) {
    LOG(INFO) << (idle ? "last viewer left" : "first viewer arrived");
  });
  zivera::vnc::VncServer server(std::move(options));
  // 70 is the sysexits software-error status.
  if (!server.Start())
    return 70;

  TestFrames picture(static_cast<uint32_t>(*width),
                     static_cast<uint32_t>(*height));
  // A first frame goes in before the timer starts, so viewers have a picture from the beginning
  // rather than after one interval.
  server.UpdateFrame(picture.Next());
  // Declared after server and picture, so it is destroyed first and no tick reaches them once they
  // are gone.
  base::RepeatingTimer frame_timer;
  // The interval is in whole milliseconds: 30 fps gives 33 ms, about 30.3 frames a second, and any
  // rate above 1000 gives 0 ms.
  frame_timer.Start(
      FROM_HERE, base::Milliseconds(1000 / *fps),
      base::BindRepeating(
          [](zivera::vnc::VncServer* server, TestFrames* picture) {
            server->UpdateFrame(picture->Next());
          },
          base::Unretained(&server), base::Unretained(&picture)));

  // Built after the server it pushes clipboard text to, so it is destroyed before it.
  StdinClipboard clipboard(&server);

  base::RunLoop loop;
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // SIGINT and SIGTERM are blocked so they reach the sd-event signal sources below instead of
  // ending the process by default; sd-event needs the signals it watches blocked.
  sigprocmask(SIG_BLOCK, &signals, nullptr);
  // A viewer closing its socket then makes writes fail with EPIPE instead of killing the process.
  signal(SIGPIPE, SIG_IGN);
  sd_event_add_signal(base::CurrentSdEvent(), nullptr, SIGINT, &QuitOnSignal,
                      &loop);
  sd_event_add_signal(base::CurrentSdEvent(), nullptr, SIGTERM, &QuitOnSignal,
                      &loop);
  // Runs until a signal quits it. The locals then go in reverse order: the clipboard watch and the
  // timer before the server and the sink.
  loop.Run();
  LOG(INFO) << "stopping";
  return EXIT_SUCCESS;
}
