// Copyright 2026 The ZiveraOS Authors
// zivera-vncd as a D-Bus service daemon: it owns org.zivera.VncManager,
// builds the browser link, the pipeline and the manager object, and runs
// the main task loop until a termination signal.

#ifndef DAEMON_ZIVERA_VNC_DAEMON_H_
#define DAEMON_ZIVERA_VNC_DAEMON_H_

#include <memory>

#include "brillo/daemons/dbus_daemon.h"
#include "daemon/capture_source_selector.h"
#include "daemon/pipeline_config.h"

namespace zivera::vnc {
class ChromeClient;
}

namespace zivera::vnc::daemon {

class DbusService;
class Pipeline;

class ZiveraVncDaemon : public brillo::DBusServiceDaemon {
 public:
  ZiveraVncDaemon(PipelineConfig config,
                  bool start_enabled,
                  SelectorPlatform platform);
  ZiveraVncDaemon(const ZiveraVncDaemon&) = delete;
  ZiveraVncDaemon& operator=(const ZiveraVncDaemon&) = delete;
  ~ZiveraVncDaemon() override;

 protected:
  // The manager object goes first, then the pipeline (server, mDNS record
  // and firewall openings with it).
  void OnShutdown(int* exit_code) override;
  void RegisterDBusObjectsAsync(
      brillo::dbus_utils::AsyncEventSequencer* sequencer) override;

 private:
  const PipelineConfig config_;
  const bool start_enabled_;
  const SelectorPlatform platform_;
  std::unique_ptr<Pipeline> pipeline_;
  std::unique_ptr<DbusService> dbus_service_;
  std::unique_ptr<ChromeClient> chrome_;
};

}  // namespace zivera::vnc::daemon

#endif  // DAEMON_ZIVERA_VNC_DAEMON_H_
