// Copyright 2026 The ZiveraOS Authors

#include "daemon/zivera_vnc_daemon.h"

#include <utility>

#include "base/logging.h"
#include "daemon/dbus_service.h"
#include "daemon/pipeline.h"
#include "mojo/chrome_client.h"

namespace zivera::vnc::daemon {

// The service name goes to the base daemon. The existing comment in RegisterDBusObjectsAsync
// relies on the name being taken only after that method's work.
ZiveraVncDaemon::ZiveraVncDaemon(PipelineConfig config,
                                 bool start_enabled,
                                 SelectorPlatform platform)
    : brillo::DBusServiceDaemon(kVncManagerServiceName),
      config_(std::move(config)),
      start_enabled_(start_enabled),
      platform_(platform) {}

ZiveraVncDaemon::~ZiveraVncDaemon() = default;

void ZiveraVncDaemon::RegisterDBusObjectsAsync(
    brillo::dbus_utils::AsyncEventSequencer* sequencer) {
  // A failed Mojo bootstrap is only logged. The pipeline is still built with this client, so the
  // daemon runs on the KMS path.
  chrome_ = std::make_unique<ChromeClient>();
  if (!chrome_->Connect(bus_)) {
    LOG(WARNING) << "Chrome Mojo bootstrap unavailable; Selector will stay on "
                    "KMS path only.";
  }
  // Pipeline keeps a raw pointer to chrome_, and DbusService keeps one to pipeline_. That ordering
  // is why OnShutdown drops the service before the pipeline.
  pipeline_ =
      std::make_unique<Pipeline>(config_, chrome_.get(), bus_, platform_);
  dbus_service_ = std::make_unique<DbusService>(bus_, pipeline_.get());
  dbus_service_->RegisterAsync(sequencer);
  // Before the name is taken: whoever sees the name sees it enabled.
  if (start_enabled_)
    pipeline_->SetEnabled(true);
}

void ZiveraVncDaemon::OnShutdown(int* exit_code) {
  // The manager object goes first so no D-Bus call can reach a pipeline being torn down. Both go
  // before the base class's own shutdown runs.
  dbus_service_.reset();
  pipeline_.reset();
  brillo::DBusServiceDaemon::OnShutdown(exit_code);
}

}  // namespace zivera::vnc::daemon
