// Copyright 2026 The ZiveraOS Authors

#include "encoder/vnc_server.h"

#include <stdarg.h>
#include <string.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <utility>

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/posix/eintr_wrapper.h"
#include "encoder/vnc_utils.h"

namespace zivera::vnc {

namespace {

constexpr int kBitsPerSample = 8;
constexpr int kSamplesPerPixel = 3;
constexpr int kBytesPerPixel = 4;

// libvncserver's own chatter goes to our log instead of stderr.
void LogFromLibrary(const char* format, ...) {
  if (!VLOG_IS_ON(3))
    return;
  char line[512];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  std::string text(line);
  while (!text.empty() && text.back() == '\n')
    text.pop_back();
  VLOG(3) << "libvncserver: " << text;
}

void ErrorFromLibrary(const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  std::string text(line);
  while (!text.empty() && text.back() == '\n')
    text.pop_back();
  // Our client sockets are Unix sockets; it says so for every client.
  if (text.find("TCP_NODELAY") != std::string::npos) {
    VLOG(3) << "libvncserver: " << text;
    return;
  }
  LOG(WARNING) << "libvncserver: " << text;
}

void RouteLibraryLogging() {
  static const bool routed = [] {
    rfbLog = LogFromLibrary;
    rfbErr = ErrorFromLibrary;
    return true;
  }();
  (void)routed;
}

bool InHandshake(rfbClientPtr client) {
  return client->state != rfbClientRec::RFB_NORMAL &&
         client->state != rfbClientRec::RFB_SHUTDOWN;
}

}  // namespace

VncServer::VncServer(VncServerOptions opts)
    : opts_(std::move(opts)),
      width_(opts_.width),
      height_(opts_.height),
      padded_width_(PaddedWidth(opts_.width)),
      port_(opts_.port),
      framebuffer_(size_t{padded_width_} * height_, 0) {
  CHECK(opts_.input_sink_provider) << "opts_.input_sink_provider";
}

VncServer::~VncServer() {
  Stop();
}

void VncServer::CheckSequence() const {
  DCHECK_CALLED_ON_VALID_SEQUENCE(sequence_checker_);
}

VncServer* VncServer::FromClient(rfbClientPtr client) {
  return static_cast<VncServer*>(client->screen->screenData);
}

bool VncServer::Start() {
  CheckSequence();
  CHECK(!started_) << "!started_";
  if (opts_.certificate_path.empty() || opts_.key_path.empty()) {
    LOG(ERROR) << "VeNCrypt requires a cert/key pair; refusing to start";
    return false;
  }
  ssl_ctx_ = net::MakeServerSSLContext(opts_.certificate_path, opts_.key_path);
  if (!ssl_ctx_) {
    LOG(ERROR) << "MakeServerSSLContext failed";
    return false;
  }
  if (port_ <= 0 || port_ > 65535) {
    LOG(ERROR) << "TcpListener::Start failed on port " << port_;
    ssl_ctx_.reset();
    return false;
  }

  RouteLibraryLogging();
  screen_ = rfbGetScreen(nullptr, nullptr, static_cast<int>(padded_width_),
                         static_cast<int>(height_), kBitsPerSample,
                         kSamplesPerPixel, kBytesPerPixel);
  if (!screen_) {
    LOG(ERROR) << "rfbGetScreen failed";
    ssl_ctx_.reset();
    return false;
  }
  ApplyServerPixelFormat(screen_);
  screen_->port = -1;
  screen_->ipv6port = -1;
  screen_->frameBuffer = reinterpret_cast<char*>(framebuffer_.data());
  screen_->screenData = this;
  screen_->kbdAddEvent = &VncServer::OnKey;
  screen_->ptrAddEvent = &VncServer::OnPointer;
  screen_->setXCutText = &VncServer::OnCutText;
  screen_->setXCutTextUTF8 = &VncServer::OnCutTextUtf8;
  screen_->newClientHook = &VncServer::OnNewClient;
  screen_->handleEventsEagerly = TRUE;

  rfbCursorPtr cursor = MakeArrowCursor();
  if (cursor)
    rfbSetCursor(screen_, cursor);

  rfbInitServer(screen_);
  if (!rfbIsActive(screen_)) {
    LOG(ERROR) << "rfbInitServer failed; is port " << port_ << " in use?";
    rfbScreenCleanup(screen_);
    screen_ = nullptr;
    ssl_ctx_.reset();
    return false;
  }

  pump_timer_.Start(
      FROM_HERE, kPumpInterval,
      base::BindRepeating(&VncServer::Pump, base::Unretained(this)));
  front_end_ = std::make_unique<net::VencryptFrontEnd>(
      ssl_ctx_.get(), base::BindRepeating(&VncServer::OnAuthenticated,
                                          weak_factory_.GetWeakPtr()));
  front_end_->SetPasswords(opts_.password_hash, opts_.vnc_auth_password);
  if (!listener_.Start(opts_.listen_address, static_cast<uint16_t>(port_),
                       base::BindRepeating(&VncServer::OnAccept,
                                           weak_factory_.GetWeakPtr()))) {
    LOG(ERROR) << "TcpListener::Start failed on port " << port_;
    front_end_.reset();
    pump_timer_.Stop();
    rfbScreenCleanup(screen_);
    screen_ = nullptr;
    ssl_ctx_.reset();
    return false;
  }

  started_ = true;
  LOG(INFO) << "VNC server listening on port " << port_ << " (frame "
            << padded_width_ << "x" << height_ << "; TLS=mandatory, password="
            << (opts_.password_hash.empty() ? "no" : "yes") << ")";
  return true;
}

void VncServer::Stop() {
  CheckSequence();
  listener_.Stop();
  front_end_.reset();
  pump_timer_.Stop();
  if (screen_) {
    rfbShutdownServer(screen_, TRUE);
    rfbScreenCleanup(screen_);
    screen_ = nullptr;
  }
  ssl_ctx_.reset();
  clipboard_push_pending_ = false;
  started_ = false;
}

void VncServer::Pump() {
  if (!screen_ || !rfbIsActive(screen_))
    return;
  rfbProcessEvents(screen_, 0);
  if (clipboard_push_pending_)
    PushClipboard();
}

void VncServer::OnAccept(base::ScopedFD client_fd, std::string peer) {
  CheckSequence();
  if (!screen_ || !front_end_)
    return;  // dropping `client_fd` closes it
  front_end_->OnAccept(std::move(client_fd), std::move(peer));
}

void VncServer::OnAuthenticated(base::ScopedFD server_fd, std::string peer) {
  CheckSequence();
  if (!screen_)
    return;  // dropping `server_fd` closes it
  attaching_peer_ = &peer;
  rfbClientPtr client = AttachClient(std::move(server_fd));
  attaching_peer_ = nullptr;
  if (!client) {
    LOG(WARNING) << "rfbNewClient failed for peer " << peer;
    return;
  }
  // The front end did the version and security exchange; ClientInit is next.
  client->state = rfbClientRec::RFB_INITIALISATION;
  free(client->host);
  client->host = strdup(peer.c_str());
}

rfbClientPtr VncServer::AttachClient(base::ScopedFD server_fd) {
  // libvncserver's new-client code peeks at the socket to spot WebSocket
  // clients: it waits 100 ms when nothing has arrived, and it drops the
  // connection when anything but "RFB " has (such as the viewer's ClientInit,
  // often already on its way). So the client is created on a stand-in socket
  // that holds "RFB ", and the real socket takes its place at once.
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    PLOG(WARNING) << "socketpair";
    return nullptr;
  }
  base::ScopedFD stand_in_peer(pair[0]);
  const int stand_in = pair[1];
  if (HANDLE_EINTR(write(stand_in_peer.get(), "RFB ", 4)) != 4) {
    close(stand_in);
    return nullptr;
  }
  rfbClientPtr client = rfbNewClient(screen_, stand_in);
  if (!client)
    return nullptr;  // libvncserver closed the stand-in
  FD_CLR(stand_in, &screen_->allFds);
  close(stand_in);
  const int fd = server_fd.release();
  client->sock = fd;
  FD_SET(fd, &screen_->allFds);
  screen_->maxFd = std::max(screen_->maxFd, fd);
  // Its version message went to the stand-in; the front end drops the first
  // 12 bytes that come from this side, so they must still be sent here.
  char version[16];
  snprintf(version, sizeof(version), "RFB %03d.%03d\n",
           screen_->protocolMajorVersion, screen_->protocolMinorVersion);
  rfbWriteExact(client, version, 12);
  return client;
}

// static
enum rfbNewClientAction VncServer::OnNewClient(rfbClientPtr client) {
  VncServer* server = FromClient(client);
  server->CheckSequence();
  // Its host is still libvncserver's name for the Unix socket.
  LOG(INFO) << "RFB client connected: "
            << (server->attaching_peer_ ? server->attaching_peer_->c_str()
                : client->host          ? client->host
                                        : "<unknown>");
  client->clientGoneHook = &VncServer::OnClientGone;
  const bool was_idle = server->client_count_ == 0;
  ++server->client_count_;
  server->needs_full_update_ = true;
  // libvncserver sends cut text only on a change: a viewer that comes later
  // hears the current text once it is initialised (the others again).
  if (!server->clipboard_text_.empty())
    server->clipboard_push_pending_ = true;
  if (was_idle && server->opts_.on_idle_changed)
    server->opts_.on_idle_changed.Run(false);
  return RFB_CLIENT_ACCEPT;
}

// static
void VncServer::OnClientGone(rfbClientPtr client) {
  VncServer* server = FromClient(client);
  server->CheckSequence();
  if (server->client_count_ > 0)
    --server->client_count_;
  if (server->client_count_ == 0 && server->opts_.on_idle_changed)
    server->opts_.on_idle_changed.Run(true);
}

// static
void VncServer::OnKey(rfbBool down, rfbKeySym keysym, rfbClientPtr client) {
  VncServer* server = FromClient(client);
  server->CheckSequence();
  if (input::InputSink* sink = server->opts_.input_sink_provider.Run())
    sink->OnKeyEvent(keysym, down);
}

// static
void VncServer::OnPointer(int button_mask, int x, int y, rfbClientPtr client) {
  VncServer* server = FromClient(client);
  server->CheckSequence();
  if (input::InputSink* sink = server->opts_.input_sink_provider.Run())
    sink->OnPointerEvent(x, y, static_cast<uint32_t>(button_mask));
  // libvncserver keeps its own cursor position from this.
  rfbDefaultPtrAddEvent(button_mask, x, y, client);
}

// static
void VncServer::OnCutText(char* text, int length, rfbClientPtr client) {
  VncServer* server = FromClient(client);
  server->CheckSequence();
  // Classic cut text is Latin-1; sinks take UTF-8.
  if (!text || length <= 0)
    return;
  input::InputSink* sink = server->opts_.input_sink_provider.Run();
  if (!sink)
    return;
  const std::string utf8 = Latin1ToUtf8(std::string_view(text, length));
  sink->OnClipboardText(utf8.data(), utf8.size());
}

// static
void VncServer::OnCutTextUtf8(char* text, int length, rfbClientPtr client) {
  VncServer* server = FromClient(client);
  server->CheckSequence();
  // libvncserver hands over the extended clipboard's TEXT with its
  // terminating NUL.
  if (!text || length < 0)
    return;
  size_t size = static_cast<size_t>(length);
  if (size > 0 && text[size - 1] == '\0')
    --size;
  input::InputSink* sink = server->opts_.input_sink_provider.Run();
  if (!sink)
    return;
  sink->OnClipboardText(text, size);
}

void VncServer::UpdateFrame(std::unique_ptr<capture::Frame> frame) {
  CheckSequence();
  if (!started_ || !screen_ || !frame)
    return;
  if (frame->width == 0 || frame->height == 0 || !frame->data ||
      frame->stride / 4 < frame->width) {
    return;  // nothing a screen can show
  }
  if (frame->width != width_ || frame->height != height_) {
    LOG(INFO) << "Frame dims changed: server " << width_ << "x" << height_
              << " \u2192 " << frame->width << "x" << frame->height
              << "; resizing framebuffer";
    ResizeFramebuffer(frame->width, frame->height);
  }

  const size_t row_bytes = size_t{frame->width} * 4;
  const size_t screen_row_bytes = size_t{padded_width_} * 4;
  uint8_t* out = reinterpret_cast<uint8_t*>(framebuffer_.data());
  if (frame->stride == screen_row_bytes && row_bytes == screen_row_bytes) {
    memcpy(out, frame->data, row_bytes * frame->height);
  } else {
    for (uint32_t row = 0; row < frame->height; ++row) {
      memcpy(out + row * screen_row_bytes,
             frame->data + size_t{row} * frame->stride, row_bytes);
    }
  }

  if (frame->damage.empty() || needs_full_update_) {
    needs_full_update_ = false;
    rfbMarkRectAsModified(screen_, 0, 0, static_cast<int>(padded_width_),
                          static_cast<int>(height_));
    return;
  }
  for (const capture::DamageRect& rect : frame->damage) {
    if (auto clipped = ClipDamage(rect, padded_width_, height_))
      rfbMarkRectAsModified(screen_, clipped->x1, clipped->y1, clipped->x2,
                            clipped->y2);
  }
}

void VncServer::ResizeFramebuffer(uint32_t width, uint32_t height) {
  width_ = width;
  height_ = height;
  padded_width_ = PaddedWidth(width);
  std::vector<uint32_t> resized(size_t{padded_width_} * height_, 0);
  // The screen switches buffers before the old one goes away.
  rfbNewFramebuffer(screen_, reinterpret_cast<char*>(resized.data()),
                    static_cast<int>(padded_width_), static_cast<int>(height_),
                    kBitsPerSample, kSamplesPerPixel, kBytesPerPixel);
  ApplyServerPixelFormat(screen_);
  framebuffer_.swap(resized);
}

void VncServer::SetPasswordHash(std::string password_hash) {
  CheckSequence();
  opts_.password_hash = std::move(password_hash);
  if (front_end_)
    front_end_->SetPasswords(opts_.password_hash, opts_.vnc_auth_password);
  LOG(INFO) << "VeNCrypt: password_hash updated live (length="
            << opts_.password_hash.size() << ")";
}

void VncServer::SetVncAuthPassword(std::string password) {
  CheckSequence();
  const bool was_enabled = !opts_.vnc_auth_password.empty();
  opts_.vnc_auth_password = std::move(password);
  if (front_end_)
    front_end_->SetPasswords(opts_.password_hash, opts_.vnc_auth_password);
  const bool enabled = !opts_.vnc_auth_password.empty();
  if (enabled != was_enabled) {
    LOG(INFO) << "VncAuth advertise mode " << (enabled ? "ENABLED" : "disabled")
              << " (insecure clients)";
  }
}

void VncServer::SetClipboardText(std::string text) {
  CheckSequence();
  clipboard_text_ = std::move(text);
  if (!started_ || !screen_)
    return;
  clipboard_push_pending_ = true;
  PushClipboard();
}

void VncServer::PushClipboard() {
  std::vector<rfbClientPtr> classic;
  int extended = 0;
  bool wait = false;
  rfbClientIteratorPtr iterator = rfbGetClientIterator(screen_);
  while (rfbClientPtr client = rfbClientIteratorNext(iterator)) {
    if (InHandshake(client))
      wait = true;
    else if (client->state != rfbClientRec::RFB_NORMAL)
      continue;
    else if (client->enableExtendedClipboard)
      ++extended;
    else
      classic.push_back(client);
  }
  rfbReleaseClientIterator(iterator);
  // Retried after the next pump, once ServerInit has gone out.
  if (wait)
    return;
  clipboard_push_pending_ = false;

  // Classic ServerCutText, Latin-1. libvncserver's own fallback announces
  // the UTF-8 length but sends only the Latin-1 bytes, which breaks the
  // client's stream whenever the text is not plain ASCII.
  const std::string latin1 = Utf8ToLatin1(clipboard_text_);
  for (rfbClientPtr client : classic)
    SendClassicCutText(client, latin1);

  // The extended clipboard stays libvncserver's (it also answers requests
  // and peeks from what it sent), with the classic clients out of its reach.
  if (extended > 0) {
    for (rfbClientPtr client : classic)
      UnlinkClient(client);
    std::string utf8 = clipboard_text_;
    rfbSendServerCutTextUTF8(screen_, utf8.data(),
                             static_cast<int>(utf8.size()), nullptr, 0);
    for (rfbClientPtr client : classic)
      RelinkClient(client);
  }
  const size_t clients = classic.size() + static_cast<size_t>(extended);
  if (clients > 0) {
    VLOG(1) << "Clipboard pushed to " << clients << " client(s), "
            << clipboard_text_.size() << " bytes";
  }
}

void VncServer::SendClassicCutText(rfbClientPtr client,
                                   const std::string& latin1) {
  const uint32_t length = static_cast<uint32_t>(latin1.size());
  const char header[8] = {rfbServerCutText,
                          0,
                          0,
                          0,
                          static_cast<char>(length >> 24),
                          static_cast<char>(length >> 16),
                          static_cast<char>(length >> 8),
                          static_cast<char>(length)};
  if (rfbWriteExact(client, header, sizeof(header)) < 0 || latin1.empty())
    return;
  rfbWriteExact(client, latin1.data(), static_cast<int>(latin1.size()));
}

// Only ever between the two calls above: nothing else runs meanwhile, and
// the client is not closed while it is out of the list.
void VncServer::UnlinkClient(rfbClientPtr client) {
  if (client->prev)
    client->prev->next = client->next;
  else
    screen_->clientHead = client->next;
  if (client->next)
    client->next->prev = client->prev;
  client->prev = nullptr;
  client->next = nullptr;
}

void VncServer::RelinkClient(rfbClientPtr client) {
  client->prev = nullptr;
  client->next = screen_->clientHead;
  if (screen_->clientHead)
    screen_->clientHead->prev = client;
  screen_->clientHead = client;
}

}  // namespace zivera::vnc
