// Copyright 2026 The ZiveraOS Authors

#ifndef VENDOR_ARCBRIDGE_ARCBRIDGEINSTANCE_H_
#define VENDOR_ARCBRIDGE_ARCBRIDGEINSTANCE_H_

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <utils/RefBase.h>
#include <vendor/hostlink/bridge/1.0/types.h>

#include "arc/mojom/bridge.mojom.h"
#include "base/memory/scoped_refptr.h"
#include "base/task/single_thread_task_runner.h"
#include "bridgesupport/MojoThread.h"
#include "mojo/public/cpp/bindings/interface_ptr.h"

namespace arc {

class ArcBridgeHostForwarder;

inline constexpr char kArcBridgeSocketPath[] =
    "/var/run/chrome/arc_bridge.sock";

// The container's one connection to the browser's ARC bridge socket: the
// root ArcBridgeHost and the per-process forwarders relaying into it. Mojo
// state lives on the Mojo thread; connect() and disconnect() post to it.
class ArcBridgeInstance : public android::RefBase {
 public:
  explicit ArcBridgeInstance(MojoThread* mojo_thread,
                             std::string socket_path = kArcBridgeSocketPath);

  // Makes one connection attempt and blocks until it has finished; true if
  // the root host is bound. Not from the Mojo thread.
  bool connect();
  // Tears the connection and every forwarder down (on the Mojo thread) and
  // returns at once; requests wait for the next connect() from now on.
  void disconnect();
  // Run (on the Mojo thread) each time the root host connection is lost.
  void setOnDisconnect(std::function<void()> callback);

  // Gives process |pid| a Mojo bootstrap channel of its own, served by a new
  // forwarder. Waits up to 30 s for the bridge to be up; false, leaving
  // |out| empty, on failure. Not from the Mojo thread.
  bool createMojoBootstrapChannel(
      uint32_t version,
      int pid,
      ::vendor::hostlink::bridge::V1_0::MojoBootstrapChannel* out);

 private:
  ~ArcBridgeInstance() override;

  void connectOnMojoThread();
  // Reads the bootstrap record and binds the root host; false on failure.
  bool bindRootHost();
  void finishConnect(bool ok);
  void disconnectOnMojoThread();
  void onRootHostDisconnected();

  MojoThread* const mojo_thread_;
  const scoped_refptr<base::SingleThreadTaskRunner> task_runner_;
  const std::string socket_path_;

  mojo::InterfacePtr<mojom::ArcBridgeHost> root_host_;
  uint32_t root_host_version_ = 0;

  std::mutex connect_mutex_;
  std::condition_variable connect_cv_;
  bool connect_done_ = false;
  bool connect_ok_ = false;

  std::mutex callback_mutex_;
  std::function<void()> on_disconnect_;

  std::mutex forwarders_mutex_;
  std::vector<std::unique_ptr<ArcBridgeHostForwarder>> forwarders_;
};

// Connects |instance|, retrying with backoff until it succeeds; |label|
// ("initial connect", "reconnect") starts its log lines.
void connectWithBackoff(const android::sp<ArcBridgeInstance>& instance,
                        const std::string& label);

}  // namespace arc

#endif  // VENDOR_ARCBRIDGE_ARCBRIDGEINSTANCE_H_
