// Copyright 2026 The ZiveraOS Authors

#ifndef VENDOR_ARCBRIDGE_ARCBRIDGEHOSTFORWARDER_H_
#define VENDOR_ARCBRIDGE_ARCBRIDGEHOSTFORWARDER_H_

#include <cstdint>
#include <set>
#include <string>

#include "base/memory/scoped_refptr.h"
#include "base/task/single_thread_task_runner.h"
#include "mojo/public/cpp/bindings/binding.h"
#include "mojo/public/cpp/system/message_pipe.h"
#include "vendor/arcbridge/ArcBridgeHostMethods.h"

namespace arc {

// Serves one Android process's ArcBridgeHost pipe by relaying each instance
// registration to the browser's root host. A repeat from the same process
// is dropped (Ime excepted); a takeover by another process is logged. Lives
// and runs on the Mojo thread; the instance owning the root host outlives
// it.
class ArcBridgeHostForwarder : public mojom::ArcBridgeHost {
 public:
  ArcBridgeHostForwarder(mojo::InterfacePtr<mojom::ArcBridgeHost>* root_host,
                         const uint32_t* root_host_version,
                         int pid);
  ArcBridgeHostForwarder(const ArcBridgeHostForwarder&) = delete;
  ArcBridgeHostForwarder& operator=(const ArcBridgeHostForwarder&) = delete;
  ~ArcBridgeHostForwarder() override;

  // Serves |pipe| at version 71, whatever the browser's version.
  void Bind(mojo::ScopedMessagePipeHandle pipe,
            scoped_refptr<base::SingleThreadTaskRunner> task_runner);

#define ARC_FORWARDER_DECLARE(name, type, rule) \
  void On##name##InstanceReady(mojo::InterfacePtr<type> instance) override;
  ARC_BRIDGE_HOST_METHODS(ARC_FORWARDER_DECLARE)
#undef ARC_FORWARDER_DECLARE

 private:
  enum class Repeats { kDrop, kRelay };
  enum class Takeover { kWarn, kSilent };

  // Records |method| as relayed by this process; false when the call is to
  // be dropped as a repeat (and says so in the log).
  bool admit(const std::string& method, Repeats repeats, Takeover takeover);
  // True when the root host can take the call.
  bool rootReady(const std::string& method) const;

  mojo::InterfacePtr<mojom::ArcBridgeHost>* const root_host_;
  const uint32_t* const root_host_version_;
  const int pid_;
  mojo::Binding<mojom::ArcBridgeHost> binding_;
  std::set<std::string> forwarded_;
};

}  // namespace arc

#endif  // VENDOR_ARCBRIDGE_ARCBRIDGEHOSTFORWARDER_H_
