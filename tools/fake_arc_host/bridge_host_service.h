// Copyright 2026 The ZiveraOS Authors

#ifndef TOOLS_FAKE_ARC_HOST_BRIDGE_HOST_SERVICE_H_
#define TOOLS_FAKE_ARC_HOST_BRIDGE_HOST_SERVICE_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mojo/public/cpp/bindings/receiver.h"
#include "mojo/public/cpp/system/message_pipe.h"
#include "tools/fake_arc_host/fake_cdm.h"
#include "vendor/arcbridge/ArcBridgeHostMethods.h"

namespace arc::fake {

// The browser's side of ArcBridgeHost: serves every root pipe it is given,
// reports each registration and keeps each instance pipe open until told
// to drop it. A CdmInstance is given a CdmHost of the fake CDM. Kept instance pipes answer interface control messages (the
// version query), so that a client holding the other end can time round
// trips through whatever relays the pipe. Single-threaded.
class BridgeHostService : public mojom::ArcBridgeHost {
 public:
  using EventSink = std::function<void(const std::string&)>;

  explicit BridgeHostService(EventSink events);
  BridgeHostService(const BridgeHostService&) = delete;
  BridgeHostService& operator=(const BridgeHostService&) = delete;
  ~BridgeHostService() override;

  // The version answered to version queries on roots bound from now on.
  void set_host_version(uint32_t version) { host_version_ = version; }

  void BindRoot(mojo::ScopedMessagePipeHandle pipe);
  // Closes every root pipe, as a browser that lost the container would.
  void DropRoots();
  // Closes the instance pipes too, as a browser that went away would.
  void DropAll();

  FakeCdmHost& cdm() { return cdm_; }

#define ARC_FAKE_HOST_DECLARE(name, type, rule) \
  void On##name##InstanceReady(mojo::InterfacePtr<type> instance) override;
  ARC_BRIDGE_HOST_METHODS(ARC_FAKE_HOST_DECLARE)
#undef ARC_FAKE_HOST_DECLARE

 private:
  void Keep(const char* method, mojo::ScopedMessagePipeHandle pipe);

  const EventSink events_;
  FakeCdmHost cdm_;
  uint32_t host_version_ = kArcBridgeHostVersion;
  std::vector<std::unique_ptr<mojo::Receiver<mojom::ArcBridgeHost>>> roots_;
  // No instance interface of the browser is served here; AppInstance is
  // one without methods, enough to answer control messages.
  class ControlOnly : public mojom::AppInstance {};
  ControlOnly control_only_;
  std::vector<std::unique_ptr<mojo::Receiver<mojom::AppInstance>>> instances_;
};

}  // namespace arc::fake

#endif  // TOOLS_FAKE_ARC_HOST_BRIDGE_HOST_SERVICE_H_
