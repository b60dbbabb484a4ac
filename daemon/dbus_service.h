// Copyright 2026 The ZiveraOS Authors
// org.zivera.VncManager at /org/zivera/VncManager: the settings UI switches
// the remote desktop on and off, reads its status, sets the passwords,
// regenerates the certificate and picks the display to capture.
//
// Main thread only. Changes to the state files run in order on a worker
// thread (a bcrypt hash takes a moment, a new RSA key much longer) and are
// answered when done; status, display and enable calls and the RFB clients
// are served meanwhile.

#ifndef DAEMON_DBUS_SERVICE_H_
#define DAEMON_DBUS_SERVICE_H_

#include <stdint.h>

#include <memory>
#include <string>

#include "base/functional/callback.h"
#include "base/memory/scoped_refptr.h"
#include "base/memory/weak_ptr.h"
#include "base/threading/thread.h"
#include "brillo/dbus/async_event_sequencer.h"
#include "brillo/dbus/dbus_method_response.h"
#include "brillo/dbus/dbus_object.h"
#include "brillo/errors/error.h"
#include "daemon/state_files.h"

namespace dbus {
class Bus;
}

namespace zivera::vnc::daemon {

class Pipeline;

inline constexpr char kVncManagerServiceName[] = "org.zivera.VncManager";
inline constexpr char kVncManagerInterface[] = "org.zivera.VncManager";
inline constexpr char kVncManagerPath[] = "/org/zivera/VncManager";

class DbusService {
 public:
  DbusService(scoped_refptr<dbus::Bus> bus, Pipeline* pipeline);
  DbusService(const DbusService&) = delete;
  DbusService& operator=(const DbusService&) = delete;
  // Waits for a state-file change in progress (a key being generated).
  ~DbusService();

  // Adds the nine methods and StatusChanged, installs the pipeline's status
  // callback and exports the object; a failed export is fatal.
  void RegisterAsync(brillo::dbus_utils::AsyncEventSequencer* sequencer);

 private:
  using EmptyResponse = brillo::dbus_utils::DBusMethodResponse<>;
  using StringResponse = brillo::dbus_utils::DBusMethodResponse<std::string>;

  void SetEnabled(bool enabled);
  void GetStatus(std::string* state,
                 std::string* detail,
                 std::string* fingerprint,
                 std::string* address);
  void RegenerateCertificate(std::unique_ptr<StringResponse> response);
  void SetPassword(std::unique_ptr<EmptyResponse> response,
                   const std::string& password);
  void ClearPassword(std::unique_ptr<EmptyResponse> response);
  void SetInsecurePassword(std::unique_ptr<EmptyResponse> response,
                           const std::string& password);
  void ClearInsecurePassword(std::unique_ptr<EmptyResponse> response);
  bool HandleSetCaptureDisplay(brillo::ErrorPtr* error, int64_t display_id);
  std::string ListDisplays();

  // Runs `change` on the state-file thread, then reloads the passwords and
  // answers `response` (an error named after the outcome, logged with
  // `method`).
  void ChangePasswords(const char* method,
                       base::OnceCallback<StateChange()> change,
                       std::unique_ptr<EmptyResponse> response);
  void OnPasswordsChanged(const char* method,
                          std::unique_ptr<EmptyResponse> response,
                          StateChange result);
  void OnCertificateRegenerated(std::unique_ptr<StringResponse> response,
                                bool success);

  Pipeline* const pipeline_;
  brillo::dbus_utils::DBusObject dbus_object_;
  std::shared_ptr<brillo::dbus_utils::DBusSignal<std::string, std::string>>
      status_changed_;
  base::Thread state_files_thread_{"StateFiles"};
  base::WeakPtrFactory<DbusService> weak_factory_{this};
};

}  // namespace zivera::vnc::daemon

#endif  // DAEMON_DBUS_SERVICE_H_
