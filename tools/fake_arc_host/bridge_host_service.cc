// Copyright 2026 The ZiveraOS Authors

#include "tools/fake_arc_host/bridge_host_service.h"

#include <utility>

#include "base/functional/bind.h"

namespace arc::fake {

// cdm_ is given events_, which is declared before it in the class and so is already built.
BridgeHostService::BridgeHostService(EventSink events)
    : events_(std::move(events)), cdm_(events_) {}

BridgeHostService::~BridgeHostService() = default;

void BridgeHostService::BindRoot(mojo::ScopedMessagePipeHandle pipe) {
  // The version is set before binding, so version queries on this root answer the host_version_ in
  // effect now.
  auto root = std::make_unique<mojo::Receiver<mojom::ArcBridgeHost>>(this);
  root->set_interface_version(host_version_);
  root->Bind(mojo::PendingReceiver<mojom::ArcBridgeHost>(std::move(pipe)));
  // A closed root stays in the list until the next drop: destroying a
  // receiver from inside its own handler is not allowed.
  root->set_disconnect_handler(base::BindOnce(
      [](BridgeHostService* self) { self->events_("root-closed"); }, this));
  // Each root receiver lives until the next DropRoots or DropAll.
  roots_.push_back(std::move(root));
}

// Destroying the receivers closes every root pipe. Kept instances and the CDM stay open.
void BridgeHostService::DropRoots() {
  roots_.clear();
  events_("dropped-root");
}

void BridgeHostService::DropAll() {
  roots_.clear();
  instances_.clear();
  cdm_.DropAll();
  events_("dropped-all");
}

// The pipe is bound to control_only_, which has no methods, so the pipe stays open and answers
// only control messages.
void BridgeHostService::Keep(const char* method,
                             mojo::ScopedMessagePipeHandle pipe) {
  events_(std::string("instance ") + method);
  instances_.push_back(std::make_unique<mojo::Receiver<mojom::AppInstance>>(
      &control_only_,
      mojo::PendingReceiver<mojom::AppInstance>(std::move(pipe))));
}

void BridgeHostService::OnCdmInstanceReady(
    mojo::InterfacePtr<mojom::CdmInstance> instance) {
  events_("instance OnCdmInstanceReady");
  cdm_.Attach(std::move(instance));
}

// Every instance but the CDM's is only kept.
#define ARC_FAKE_HOST_DEFINE_Once(name, type)                               \
  void BridgeHostService::On##name##InstanceReady(                          \
      mojo::InterfacePtr<type> instance) {                                  \
    Keep("On" #name "InstanceReady", instance.PassInterface().PassPipe()); \
  }
// ARC_BRIDGE_HOST_METHODS expands the macro once per method with rule Once, Every or Cdm. Once and
// Every both define a handler that keeps the pipe. Cdm defines nothing, because OnCdmInstanceReady
// is written out above.
#define ARC_FAKE_HOST_DEFINE_Every(name, type) \
  ARC_FAKE_HOST_DEFINE_Once(name, type)
#define ARC_FAKE_HOST_DEFINE_Cdm(name, type)
#define ARC_FAKE_HOST_DEFINE(name, type, rule) \
  ARC_FAKE_HOST_DEFINE_##rule(name, type)
ARC_BRIDGE_HOST_METHODS(ARC_FAKE_HOST_DEFINE)
#undef ARC_FAKE_HOST_DEFINE
#undef ARC_FAKE_HOST_DEFINE_Cdm
#undef ARC_FAKE_HOST_DEFINE_Every
#undef ARC_FAKE_HOST_DEFINE_Once

}  // namespace arc::fake
