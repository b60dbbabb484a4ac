// Copyright 2026 The ZiveraOS Authors

#include "daemon/pipeline.h"

#include <arpa/inet.h>
#include <stdio.h>

#include <utility>
#include <vector>

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "capture/crtc.h"
#include "capture/frame.h"
#include "daemon/state_directory.h"
#include "daemon/state_files.h"
#include "dbus/bus.h"
#include "encoder/vnc_server.h"
#include "mojo/chrome_client.h"
#include "net/bind_selector.h"
#include "net/mdns.h"
#include "net/port_access.h"
#include "net/tls.h"

namespace zivera::vnc::daemon {
namespace {

// Period of the repeating timer that calls TryStart again while the pipeline waits for a lit
// display, a LAN address or a server that starts.
constexpr base::TimeDelta kRetryPeriod = base::Milliseconds(500);
// Handed to the capture-source selector only when it is first created; a later TryStart resumes
// that selector, so these values stay as they were.
constexpr int32_t kFrameSinkFps = 30;
constexpr base::TimeDelta kProbeTimeout = base::Seconds(5);
constexpr base::TimeDelta kKmsRetryPeriod = base::Seconds(5);
// Model string sent with every mDNS announcement of the RFB service.
constexpr char kMdnsModel[] = "zivera";

std::string FormatAddress(uint32_t address) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&address);
  char text[16];
  snprintf(text, sizeof(text), "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2],
           bytes[3]);
  return text;
}

}  // namespace

// The fallback covers values outside the enum, such as one cast from an integer.
const char* PipelineStateName(PipelineState state) {
  switch (state) {
    case PipelineState::kDisabled:
      return "Disabled";
    case PipelineState::kWaitingForCrtc:
      return "WaitingForCrtc";
    case PipelineState::kListening:
      return "Listening";
  }
  return "?";
}

// Prepares the certificate before anything listens: EnsureSelfSignedCertificate runs while the
// state-directory lock is held, and the fingerprint is read after the lock is released. The
// pipeline starts disabled, and nothing runs until SetEnabled(true).
Pipeline::Pipeline(PipelineConfig config,
                   ChromeClient* chrome,
                   scoped_refptr<dbus::Bus> bus,
                   SelectorPlatform platform)
    : config_(std::move(config)),
      chrome_(chrome),
      bus_(std::move(bus)),
      platform_(platform) {
  // Runs before the lock is taken, because StateDirectoryLock opens the directory itself and
  // cannot lock one that does not exist.
  EnsureStateDirectory(config_.state_dir);
  {
    // A tool run at the same moment sees the pair whole or not at all.
    StateDirectoryLock lock(config_.state_dir);
    if (!net::EnsureSelfSignedCertificate(CertificatePath(config_.state_dir),
                                          KeyPath(config_.state_dir))) {
      LOG(ERROR) << "Failed to ensure self-signed cert; daemon will run but "
                    "the cert path will be empty until next start.";
    }
  }
  // Per the header, a missing certificate leaves this empty, and GetStatus reports it as is.
  fingerprint_ = net::CertificateFingerprint(CertificatePath(config_.state_dir));
  LOG(INFO) << "TLS cert fingerprint (SHA-256): " << fingerprint_;
}

Pipeline::~Pipeline() {
  // Releases the server, the mDNS announcement and the port openings before the members are
  // destroyed.
  Stop();
}

void Pipeline::SetEnabled(bool enabled) {
  // A call with the current value does nothing, not even a status notification.
  if (enabled == enabled_)
    return;
  // Set before Stop runs, because Stop chooses between kDisabled and kWaitingForCrtc from
  // enabled_.
  enabled_ = enabled;
  if (enabled_) {
    TryStart();
  } else {
    Stop();
  }
  // Sent after either branch, so listeners see the state the call left behind.
  NotifyStatusChanged();
}

// Brings the pipeline up step by step: find a CRTC for the size, read the passwords, pick a LAN
// bind address, create or resume the selector, start the server, then open firewall ports and
// announce over mDNS. A failed step falls back to kWaitingForCrtc with the retry timer running. It
// is called on enable, from the timer and on certificate regeneration.
void Pipeline::TryStart() {
  std::unique_ptr<capture::Crtc> crtc =
      capture::FindCrtc(capture::CrtcSpec(config_.display), *platform_.drm);
  if (!crtc) {
    // Logs only on the first miss, so a sleeping panel gives one line rather than one per 500 ms
    // retry.
    if (state_ != PipelineState::kWaitingForCrtc)
      LOG(INFO) << "No active CRTC; waiting (panel may be asleep).";
    state_ = PipelineState::kWaitingForCrtc;
    StartRetryTimer();
    return;
  }
  display_width_ = crtc->width();
  display_height_ = crtc->height();
  // Only the size is kept; the CRTC object is released before the server starts.
  crtc.reset();

  // A missing password file becomes an empty string, passed to the server as is.
  const std::string password_hash =
      ReadPasswordHash(config_.state_dir).value_or("");
  const std::string vnc_auth_password =
      ReadVncAuthPassword(config_.state_dir).value_or("");

  // One scan gives both the address and its interface: two scans could
  // disagree, and an empty interface name would open the port everywhere.
  const std::vector<net::LanInterface> interfaces = net::ListLanInterfaces();
  const uint32_t address = net::SelectBindAddress(interfaces);
  address_ = FormatAddress(address);
  if (address == 0) {
    LOG(WARNING) << "No LAN-class interface found; deferring listen (never "
                    "bind to a public wildcard address).";
    // Reuses the waiting state so that OnRetryTimer keeps calling TryStart until an address
    // appears.
    state_ = PipelineState::kWaitingForCrtc;
    StartRetryTimer();
    return;
  }
  const std::string interface_name = net::SelectBindInterface(interfaces);

  // Stop only pauses the selector, so after the first start the same selector is resumed rather
  // than rebuilt.
  if (selector_) {
    selector_->Resume();
  } else {
    SelectorConfig selector_config;
    selector_config.display = config_.display;
    selector_config.width = static_cast<int32_t>(display_width_);
    selector_config.height = static_cast<int32_t>(display_height_);
    selector_config.kms_fps = config_.kms_fps;
    selector_config.framesink_fps = kFrameSinkFps;
    selector_config.probe_timeout = kProbeTimeout;
    selector_config.kms_retry_period = kKmsRetryPeriod;
    // Selector callbacks are bound through weak pointers, so one that fires after the Pipeline is
    // gone is dropped.
    selector_ = std::make_unique<CaptureSourceSelector>(
        selector_config, chrome_,
        base::BindRepeating(&Pipeline::NotifyStatusChanged,
                            weak_factory_.GetWeakPtr()),
        base::BindRepeating(&Pipeline::OnDeviceClipboard,
                            weak_factory_.GetWeakPtr()),
        base::BindRepeating(&Pipeline::OnFrame, weak_factory_.GetWeakPtr()),
        platform_);
    selector_->Start();
  }

  VncServerOptions options;
  options.width = display_width_;
  options.height = display_height_;
  options.port = config_.port;
  // Server callbacks use Unretained: server_ is owned by the Pipeline and reset in Stop, which the
  // destructor runs.
  options.input_sink_provider = base::BindRepeating(
      &Pipeline::InputSinkInForce, base::Unretained(this));
  options.certificate_path = CertificatePath(config_.state_dir).string();
  options.key_path = KeyPath(config_.state_dir).string();
  options.password_hash = password_hash;
  options.vnc_auth_password = vnc_auth_password;
  options.listen_address = address;
  options.on_idle_changed =
      base::BindRepeating(&Pipeline::OnIdleChanged, base::Unretained(this));

  // Nobody watches a server that has just started.
  selector_->SetViewerActive(false);
  // Capture stays paused until the server reports a viewer through OnIdleChanged(false), which
  // resumes it.
  selector_->Pause();
  server_ = std::make_unique<VncServer>(std::move(options));
  // On failure the server is dropped and the state returns to waiting. The timer then repeats the
  // whole sequence, including the LAN scan and the password reads.
  if (!server_->Start()) {
    // Retried on the timer: the port may be freed, the certificate mended.
    if (!start_failure_logged_)
      LOG(ERROR) << "Failed to start VNC server";
    start_failure_logged_ = true;
    server_.reset();
    selector_->Pause();
    state_ = PipelineState::kWaitingForCrtc;
    StartRetryTimer();
    return;
  }
  // A success ends the spell of failures, so the next failure logs again.
  start_failure_logged_ = false;

  if (interface_name.empty()) {
    // Never ask with an empty name: that opens the port on every interface.
    LOG(WARNING) << "No interface name for " << address_
                 << "; the firewall is not asked to open any port";
  } else {
    vnc_port_access_ = net::PortAccess::Request(
        bus_, static_cast<uint16_t>(config_.port), interface_name);
    // A refused opening is only logged: the server stays up and the state still becomes
    // kListening.
    if (!vnc_port_access_) {
      LOG(WARNING) << "permission_broker did not open port " << config_.port
                   << " on " << interface_name
                   << "; clients may be blocked by the system firewall";
    }
    // Requested on the same interface; its failure is logged alone and does not undo the VNC
    // opening.
    web_port_access_ =
        net::PortAccess::Request(bus_, kWebPort, interface_name);
    if (!web_port_access_) {
      LOG(WARNING) << "permission_broker did not open port 6080 on "
                   << interface_name
                   << "; the noVNC web UI will be blocked by the system "
                      "firewall";
    }
  }
  // TryStart may have been called from OnRetryTimer, so any running retry is stopped here.
  retry_timer_.Stop();
  state_ = PipelineState::kListening;
  // Withdraws a previous announcement before the new one takes its place, so only one stays
  // registered.
  if (mdns_) {
    net::WithdrawRfbService(mdns_.get());
    mdns_.reset();
  }
  mdns_ = net::AnnounceRfbService(bus_, static_cast<uint16_t>(config_.port),
                                  kMdnsModel);
  LOG(INFO) << "Pipeline listening on :" << config_.port << " ("
            << display_width_ << "x" << display_height_ << ")";
}

void Pipeline::StartRetryTimer() {
  // Returns early while the timer runs, so repeated waiting paths keep one 500 ms cadence instead
  // of restarting it.
  if (retry_timer_.IsRunning())
    return;
  retry_timer_.Start(FROM_HERE, kRetryPeriod,
                     base::BindRepeating(&Pipeline::OnRetryTimer,
                                         base::Unretained(this)));
}

void Pipeline::OnRetryTimer() {
  // Stops retrying once the pipeline is disabled or no longer waiting, for example after a
  // successful start.
  if (!enabled_ || state_ != PipelineState::kWaitingForCrtc) {
    retry_timer_.Stop();
    return;
  }
  TryStart();
  // Only reaching Listening is announced; a retry that fails again leaves the state where it was.
  if (state_ == PipelineState::kListening)
    NotifyStatusChanged();
}

// Tears down in order: retry timer, mDNS announcement, server, then the selector, which is paused
// but kept for a later TryStart, and finally the port openings. Called by SetEnabled(false),
// certificate regeneration and the destructor.
void Pipeline::Stop() {
  retry_timer_.Stop();
  if (mdns_) {
    net::WithdrawRfbService(mdns_.get());
    mdns_.reset();
  }
  if (server_) {
    server_->Stop();
    server_.reset();
  }
  if (selector_) {
    selector_->SetViewerActive(false);
    selector_->Pause();
  }
  vnc_port_access_.reset();
  web_port_access_.reset();
  start_failure_logged_ = false;
  // Still enabled means a later TryStart is expected; only a disabled pipeline reports kDisabled.
  state_ = enabled_ ? PipelineState::kWaitingForCrtc : PipelineState::kDisabled;
}

PipelineStatus Pipeline::GetStatus() const {
  // detail stays empty. Address and port keep their empty and zero defaults unless the pipeline is
  // listening, so a waiting pipeline never shows a stale address.
  PipelineStatus status;
  status.state = state_;
  status.fingerprint = fingerprint_;
  if (state_ == PipelineState::kListening) {
    status.address = address_;
    status.port = config_.port;
  }
  return status;
}

void Pipeline::SetStatusCallback(
    base::RepeatingCallback<void(const PipelineStatus&)> callback) {
  status_callback_ = std::move(callback);
}

void Pipeline::NotifyStatusChanged() {
  // With no callback registered, changes are not reported anywhere.
  if (status_callback_)
    status_callback_.Run(GetStatus());
}

void Pipeline::ReloadPasswords() {
  // With no running server there is nothing to update; the next TryStart reads both files anyway.
  if (!server_)
    return;
  server_->SetPasswordHash(ReadPasswordHash(config_.state_dir).value_or(""));
  server_->SetVncAuthPassword(
      ReadVncAuthPassword(config_.state_dir).value_or(""));
}

void Pipeline::OnCertificateRegenerated() {
  // The fingerprint is refreshed in every state. Only a listening server is restarted; a waiting
  // pipeline builds its server from the certificate files on its next TryStart.
  fingerprint_ = net::CertificateFingerprint(CertificatePath(config_.state_dir));
  if (enabled_ && state_ == PipelineState::kListening) {
    Stop();
    TryStart();
  }
  NotifyStatusChanged();
}

bool Pipeline::SetCaptureDisplay(int64_t display_id, std::string* error_out) {
  // A null error_out crashes here rather than being ignored.
  CHECK(error_out);
  if (!selector_) {
    *error_out = "not-running";
    return false;
  }
  // Maps the selector's result code to a reason. For example, code 2 yields "unknown-display", and
  // any code outside 0 to 3 yields "internal-error".
  switch (selector_->SwitchToDisplay(display_id)) {
    case 0:
      return true;
    case 1:
      *error_out = "kms-mode";
      return false;
    case 2:
      *error_out = "unknown-display";
      return false;
    case 3:
      *error_out = "chrome-unavailable";
      return false;
    default:
      *error_out = "internal-error";
      return false;
  }
}

DisplayListing Pipeline::GetDisplayListing() const {
  DisplayListing listing;
  // "disabled" appears only before the first selector exists. Stop keeps the selector, so a
  // pipeline switched off later still lists its displays.
  if (!selector_) {
    listing.mode = "disabled";
    return listing;
  }
  // Any selector state other than kFrameSinkActive is reported as "kms".
  listing.mode = selector_->state() == SelectorState::kFrameSinkActive
                     ? "framesink"
                     : "kms";
  listing.current = selector_->current_display();
  for (const auto& display : selector_->displays()) {
    listing.displays.push_back({display->id, display->name, display->width,
                                display->height, display->is_primary});
  }
  return listing;
}

void Pipeline::OnFrame(std::unique_ptr<capture::Frame> frame) {
  // Frames that arrive while no server runs, such as between Stop and the next start, are dropped;
  // device clipboard text below is handled the same way.
  if (server_)
    server_->UpdateFrame(std::move(frame));
}

void Pipeline::OnDeviceClipboard(const std::string& text) {
  if (server_)
    server_->SetClipboardText(text);
}

void Pipeline::OnIdleChanged(bool idle) {
  if (!selector_)
    return;
  // An idle server means no viewer, so capture is paused; a returning viewer resumes it.
  selector_->SetViewerActive(!idle);
  if (idle)
    selector_->Pause();
  else
    selector_->Resume();
}

input::InputSink* Pipeline::InputSinkInForce() {
  // Looked up on every call, so the server always gets the selector's current sink, or null before
  // a selector exists.
  return selector_ ? selector_->input_sink() : nullptr;
}

}  // namespace zivera::vnc::daemon
