// Copyright 2026 The ZiveraOS Authors
// The daemon's RFB server: one libvncserver screen whose framebuffer holds
// the latest captured frame. Connections arrive through our own listener
// and pass the VeNCrypt front end before libvncserver sees them (it never
// listens and never authenticates). Client input goes to the input sink in
// force; clipboard text flows both ways through libvncserver's own cut-text
// and extended-clipboard handling.
//
// Single sequence: create, call and destroy on one task loop, which also
// pumps libvncserver every 16 ms; every hook runs there.

#ifndef ENCODER_VNC_SERVER_H_
#define ENCODER_VNC_SERVER_H_

#include <rfb/rfb.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/files/scoped_file.h"
#include "base/functional/callback.h"
#include "base/memory/weak_ptr.h"
#include "base/sequence_checker.h"
#include "base/time/time.h"
#include "base/timer/timer.h"
#include "capture/frame.h"
#include "input/input_sink.h"
#include "net/tcp_listener.h"
#include "net/tls.h"
#include "net/vencrypt_front_end.h"

namespace zivera::vnc {

struct VncServerOptions {
  uint32_t width = 0;
  uint32_t height = 0;
  int32_t port = 5900;
  // Asked on every input event; may return null (the event is dropped).
  base::RepeatingCallback<input::InputSink*()> input_sink_provider;
  std::string certificate_path;
  std::string key_path;
  // bcrypt hash; empty: no password.
  std::string password_hash;
  // Plain text; empty: VncAuth is not offered.
  std::string vnc_auth_password;
  // IPv4, network byte order.
  uint32_t listen_address = 0;
  // true when the last client leaves, false when the first arrives.
  base::RepeatingCallback<void(bool)> on_idle_changed;
};

class VncServer {
 public:
  static constexpr base::TimeDelta kPumpInterval = base::Milliseconds(16);

  explicit VncServer(VncServerOptions opts);
  VncServer(const VncServer&) = delete;
  VncServer& operator=(const VncServer&) = delete;
  ~VncServer();

  // Call once. False (logged) leaves the server stopped.
  bool Start();
  void Stop();

  // Copies the frame into the framebuffer and marks its damage; ignored
  // unless started.
  void UpdateFrame(std::unique_ptr<capture::Frame> frame);

  // For connections accepted from now on.
  void SetPasswordHash(std::string password_hash);
  void SetVncAuthPassword(std::string password);

  // Pushes host clipboard text (UTF-8) to every client: UTF-8 to those that
  // use the extended clipboard, Latin-1 to the others.
  void SetClipboardText(std::string text);

  int client_count() const { return client_count_; }
  bool started() const { return started_; }
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  uint32_t padded_width() const { return padded_width_; }
  const std::vector<uint32_t>& framebuffer() const { return framebuffer_; }

 private:
  // libvncserver hooks; the server is the screen's screenData.
  static enum rfbNewClientAction OnNewClient(rfbClientPtr client);
  static void OnClientGone(rfbClientPtr client);
  static void OnKey(rfbBool down, rfbKeySym keysym, rfbClientPtr client);
  static void OnPointer(int button_mask, int x, int y, rfbClientPtr client);
  static void OnCutText(char* text, int length, rfbClientPtr client);
  static void OnCutTextUtf8(char* text, int length, rfbClientPtr client);
  static VncServer* FromClient(rfbClientPtr client);

  void OnAccept(base::ScopedFD client_fd, std::string peer);
  void OnAuthenticated(base::ScopedFD server_fd, std::string peer);
  rfbClientPtr AttachClient(base::ScopedFD server_fd);
  void Pump();
  void ResizeFramebuffer(uint32_t width, uint32_t height);
  void PushClipboard();
  void SendClassicCutText(rfbClientPtr client, const std::string& latin1);
  // Keep a client out of libvncserver's client list for one call.
  void UnlinkClient(rfbClientPtr client);
  void RelinkClient(rfbClientPtr client);
  void CheckSequence() const;

  VncServerOptions opts_;
  uint32_t width_;
  uint32_t height_;
  uint32_t padded_width_;
  int32_t port_;
  std::vector<uint32_t> framebuffer_;
  std::string clipboard_text_;
  // Text waiting for every client to finish its initialisation: a cut text
  // written before ServerInit would break the client's protocol.
  bool clipboard_push_pending_ = false;
  rfbScreenInfoPtr screen_ = nullptr;
  int client_count_ = 0;
  bool needs_full_update_ = true;
  base::RepeatingTimer pump_timer_;
  net::TcpListener listener_;
  net::ScopedSslCtx ssl_ctx_;
  std::unique_ptr<net::VencryptFrontEnd> front_end_;
  bool started_ = false;
  // The peer of the client being created, for the new-client hook.
  const std::string* attaching_peer_ = nullptr;
  SEQUENCE_CHECKER(sequence_checker_);
  // Connections report back through posted tasks that may outlive the
  // server.
  base::WeakPtrFactory<VncServer> weak_factory_{this};
};

}  // namespace zivera::vnc

#endif  // ENCODER_VNC_SERVER_H_
