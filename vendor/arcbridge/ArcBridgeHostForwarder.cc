// Copyright 2026 The ZiveraOS Authors

#include "vendor/arcbridge/ArcBridgeHostForwarder.h"

#include <map>
#include <utility>

#include "base/functional/bind.h"
#include "base/logging.h"

namespace arc {
namespace {

// Which process last registered each instance kind, through any forwarder.
// Kept for the life of the process, across reconnects. Mojo thread only.
std::map<std::string, int>& instanceOwnerPids() {
  // Allocated once and never deleted, so no destructor runs for the map at process exit.
  static std::map<std::string, int>* const owners =
      new std::map<std::string, int>();
  return *owners;
}

}  // namespace

// |root_host| and |root_host_version| point into the owning instance and are read on each relay,
// so a reconnect there is seen here. |binding_| stays unbound until Bind.
ArcBridgeHostForwarder::ArcBridgeHostForwarder(
    mojo::InterfacePtr<mojom::ArcBridgeHost>* root_host,
    const uint32_t* root_host_version,
    int pid)
    : root_host_(root_host),
      root_host_version_(root_host_version),
      pid_(pid),
      binding_(this) {}

ArcBridgeHostForwarder::~ArcBridgeHostForwarder() {
  if (binding_.is_bound())
    binding_.Close();
  LOG(INFO) << "ArcBridgeHostForwarder: destroyed for PID " << pid_;
}

void ArcBridgeHostForwarder::Bind(
    mojo::ScopedMessagePipeHandle pipe,
    scoped_refptr<base::SingleThreadTaskRunner> task_runner) {
  // The Android side sees v71 even from an older browser, so it may send OnCdmInstanceReady; that
  // method therefore checks the browser's real version itself.
  binding_.set_interface_version(kArcBridgeHostVersion);
  binding_.Bind(mojo::InterfaceRequest<mojom::ArcBridgeHost>(std::move(pipe)),
                std::move(task_runner));
  // This handler only logs. The forwarder stays in the instance's list until the next disconnect
  // clears it.
  binding_.set_connection_error_handler(base::BindOnce(
      [](int pid) {
        LOG(WARNING) << "ArcBridgeHostForwarder: connection lost for PID "
                     << pid;
      },
      pid_));
}

// Example: PID 1200 sends OnAppInstanceReady twice. The first insert succeeds, the owners map
// records 1200, and true is returned; the second call finds the name already in |forwarded_| and
// returns false. If PID 1300's forwarder then sends it, its own set is empty, so the call passes,
// the 1200 entry logs a takeover, and the owner becomes 1300.
bool ArcBridgeHostForwarder::admit(const std::string& method,
                                   Repeats repeats,
                                   Takeover takeover) {
  const bool first = forwarded_.insert(method).second;
  if (!first && repeats == Repeats::kDrop) {
    if (takeover == Takeover::kWarn) {
      LOG(WARNING) << "ArcBridgeHostForwarder: dropping duplicate " << method
                   << " from PID " << pid_
                   << " (already forwarded by this forwarder)";
    } else {
      LOG(WARNING) << "ArcBridgeHostForwarder: dropping duplicate " << method
                   << " from PID " << pid_;
    }
    return false;
  }
  auto& owners = instanceOwnerPids();
  auto owner = owners.find(method);
  if (takeover == Takeover::kWarn && owner != owners.end() &&
      owner->second != pid_) {
    LOG(WARNING) << "ArcBridgeHostForwarder: " << method
                 << " already registered by PID " << owner->second
                 << ", re-registering from PID " << pid_;
  }
  owners[method] = pid_;
  LOG(INFO) << "ArcBridgeHostForwarder: forwarding " << method << " from PID "
            << pid_;
  return true;
}

// The pointer is checked before is_bound(), so a forwarder given a null root host drops every
// call.
bool ArcBridgeHostForwarder::rootReady(const std::string& method) const {
  if (root_host_ && root_host_->is_bound())
    return true;
  // Forwarders go before the root host does; this is a safety net.
  LOG(WARNING) << "ArcBridgeHostForwarder: dropping " << method << " from PID "
               << pid_ << ", no root host";
  return false;
}

// Relayed once per process; a repeat is dropped.
#define ARC_FORWARD_Once(name, type)                                        \
  void ArcBridgeHostForwarder::On##name##InstanceReady(                     \
      mojo::InterfacePtr<type> instance) {                                  \
    const std::string method = "On" #name "InstanceReady";                  \
    if (admit(method, Repeats::kDrop, Takeover::kWarn) && rootReady(method)) \
      (*root_host_)->On##name##InstanceReady(std::move(instance));          \
  }
// Written out below.
#define ARC_FORWARD_Every(name, type)
// Cdm rows generate no code here either. A new row with rule Every or Cdm needs its own
// hand-written method, or its declared override has no definition.
#define ARC_FORWARD_Cdm(name, type)
// Pastes the rule onto the macro name: X(App, ::arc::mojom::AppInstance, Once) becomes
// ARC_FORWARD_Once, which defines OnAppInstanceReady.
#define ARC_FORWARD(name, type, rule) ARC_FORWARD_##rule(name, type)
ARC_BRIDGE_HOST_METHODS(ARC_FORWARD)
#undef ARC_FORWARD
#undef ARC_FORWARD_Cdm
#undef ARC_FORWARD_Every
#undef ARC_FORWARD_Once

void ArcBridgeHostForwarder::OnCdmInstanceReady(
    mojo::InterfacePtr<mojom::CdmInstance> instance) {
  const std::string method = "OnCdmInstanceReady";
  // With no version pointer, or after a disconnect resets the field to 0 and before QueryVersion
  // replies, this is 0 and Cdm is dropped. A v70 browser is dropped too, since 70 < 71.
  const uint32_t version = root_host_version_ ? *root_host_version_ : 0;
  if (version < kArcBridgeHostVersion) {
    // Not recorded as relayed: a retry once the browser's version is known
    // may still go through.
    LOG(WARNING) << "ArcBridgeHostForwarder: dropping " << method
                 << " from PID " << pid_ << " \u2014 Chrome's "
                 << "ArcBridgeHost is v" << version << ", needs v"
                 << kArcBridgeHostVersion;
    return;
  }
  // kSilent means a Cdm registration taking over from another process is not logged, and a
  // repeat's drop message omits the "already forwarded" note.
  if (admit(method, Repeats::kDrop, Takeover::kSilent) && rootReady(method))
    (*root_host_)->OnCdmInstanceReady(std::move(instance));
}

void ArcBridgeHostForwarder::OnImeInstanceReady(
    mojo::InterfacePtr<mojom::ImeInstance> instance) {
  // The input method service re-registers whenever it restarts its
  // connection; each one must reach the browser.
  const std::string method = "OnImeInstanceReady";
  // kRelay makes admit return true on every call while still updating the owners map and warning
  // on a takeover, so only a missing root host can drop it.
  if (admit(method, Repeats::kRelay, Takeover::kWarn) && rootReady(method))
    (*root_host_)->OnImeInstanceReady(std::move(instance));
}

}  // namespace arc
