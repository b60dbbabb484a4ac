// Copyright 2026 The ZiveraOS Authors
// The daemon's single owner of everything that serves the remote desktop:
// the capture-source selector, the RFB server, the firewall openings, the
// mDNS announcement, the certificate fingerprint and the listening address.
// Switched on and off as a whole; while enabled it keeps trying to come up
// until a display is lit and a LAN address exists.
//
// Main thread only; frames and input reach it as callbacks it wires between
// the selector and the server.

#ifndef DAEMON_PIPELINE_H_
#define DAEMON_PIPELINE_H_

#include <stdint.h>

#include <filesystem>
#include <memory>
#include <string>

#include "base/functional/callback.h"
#include "base/memory/scoped_refptr.h"
#include "base/memory/weak_ptr.h"
#include "base/timer/timer.h"
#include "daemon/capture_source_selector.h"
#include "daemon/display_list_json.h"
#include "daemon/pipeline_config.h"

namespace dbus {
class Bus;
}

namespace zivera::vnc {
class ChromeClient;
class VncServer;
namespace capture {
struct Frame;
}
namespace input {
class InputSink;
}
namespace net {
class MdnsAnnouncement;
class PortAccess;
}  // namespace net
}  // namespace zivera::vnc

namespace zivera::vnc::daemon {

enum class PipelineState : int32_t {
  kDisabled = 0,
  kWaitingForCrtc = 1,
  kListening = 2,
};

// "Disabled", "WaitingForCrtc", "Listening"; "?" for any other value.
const char* PipelineStateName(PipelineState state);

struct PipelineStatus {
  PipelineState state = PipelineState::kDisabled;
  std::string detail;  // always empty
  std::string fingerprint;
  std::string address;  // only while listening
  int32_t port = 0;     // only while listening
};

class Pipeline {
 public:
  static constexpr int32_t kWebPort = 6080;

  Pipeline(PipelineConfig config,
           ChromeClient* chrome,
           scoped_refptr<dbus::Bus> bus,
           SelectorPlatform platform);
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;
  ~Pipeline();

  void SetEnabled(bool enabled);
  PipelineStatus GetStatus() const;
  void SetStatusCallback(
      base::RepeatingCallback<void(const PipelineStatus&)> callback);

  // Re-reads both password files into a running server.
  void ReloadPasswords();
  // Re-reads the fingerprint (empty without a certificate), restarts a
  // listening server on the new pair and notifies.
  void OnCertificateRegenerated();

  // False with the reason ("not-running", "kms-mode", "unknown-display",
  // "chrome-unavailable", "internal-error") in `error_out`.
  bool SetCaptureDisplay(int64_t display_id, std::string* error_out);

  // The browser's displays as the selector last heard them.
  DisplayListing GetDisplayListing() const;

  const std::filesystem::path& state_dir() const { return config_.state_dir; }
  CaptureSourceSelector* selector() const { return selector_.get(); }

 private:
  void TryStart();
  void Stop();
  void OnRetryTimer();
  void StartRetryTimer();
  void NotifyStatusChanged();
  void OnFrame(std::unique_ptr<capture::Frame> frame);
  void OnDeviceClipboard(const std::string& text);
  void OnIdleChanged(bool idle);
  input::InputSink* InputSinkInForce();

  const PipelineConfig config_;
  ChromeClient* const chrome_;
  const scoped_refptr<dbus::Bus> bus_;
  const SelectorPlatform platform_;
  bool enabled_ = false;
  PipelineState state_ = PipelineState::kDisabled;
  std::string fingerprint_;
  std::string address_;
  uint32_t display_width_ = 0;
  uint32_t display_height_ = 0;
  // One ERROR line per spell of failing server starts.
  bool start_failure_logged_ = false;
  std::unique_ptr<CaptureSourceSelector> selector_;
  std::unique_ptr<VncServer> server_;
  std::unique_ptr<net::PortAccess> vnc_port_access_;
  std::unique_ptr<net::PortAccess> web_port_access_;
  std::unique_ptr<net::MdnsAnnouncement> mdns_;
  base::RepeatingTimer retry_timer_;
  base::RepeatingCallback<void(const PipelineStatus&)> status_callback_;
  base::WeakPtrFactory<Pipeline> weak_factory_{this};
};

}  // namespace zivera::vnc::daemon

#endif  // DAEMON_PIPELINE_H_
