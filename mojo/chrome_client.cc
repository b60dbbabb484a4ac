/*
 * Connects the daemon to the browser over Mojo, with the link bootstrapped through D-Bus. Connect
 * calls the browser's bootstrap method, takes the descriptor from the reply, accepts the Mojo
 * invitation on it and binds the root remote to its pipe 0. The two getters then bind their
 * service remotes through the root on first use. Each of the three remotes resets itself when its
 * pipe closes, and EnsureConnected reruns Connect with the stored bus whenever the root is
 * unbound.
 */
#include "mojo/chrome_client.h"

#include <fcntl.h>

#include <utility>

#include "base/files/scoped_file.h"
#include "base/functional/bind.h"
#include "base/logging.h"
#include "base/task/single_thread_task_runner.h"
#include "dbus/bus.h"
#include "dbus/message.h"
#include "dbus/object_path.h"
#include "dbus/object_proxy.h"
#include "mojo/core/embedder/embedder.h"
#include "mojo/core/embedder/scoped_ipc_support.h"
#include "mojo/public/c/system/types.h"
#include "mojo/public/cpp/platform/platform_channel_endpoint.h"
#include "mojo/public/cpp/system/invitation.h"

namespace zivera::vnc {

namespace {

constexpr char kMojoConnectionServiceName[] =
    "org.chromium.MojoConnectionService";
constexpr char kMojoConnectionServicePath[] =
    "/org/chromium/MojoConnectionService";
constexpr char kMojoConnectionServiceInterface[] =
    "org.chromium.MojoConnectionService";
constexpr char kBootstrapMethod[] = "BootstrapMojoConnectionForZiveraVnc";
// The bootstrap call blocks the calling thread for up to this long.
constexpr int kBootstrapTimeoutMs = 25000;
constexpr uint64_t kZiveraVncServicePipe = 0;

// Mojo core is initialised once per process and never torn down.
bool g_mojo_initialized = false;

// Resets |remote| when its pipe closes, so the next use binds afresh.
template <typename Interface>
void ResetOnDisconnect(mojo::Remote<Interface>* remote) {
  // The handler holds a raw pointer to the remote, which owns the handler, so the handler can only
  // run while the remote exists.
  remote->set_disconnect_handler(base::BindOnce(
      [](mojo::Remote<Interface>* remote) { remote->reset(); }, remote));
}

}  // namespace

ChromeClient::ChromeClient() = default;

ChromeClient::~ChromeClient() {
  // The child remotes and the root go first and IPC support goes last, so no pipe is left open
  // when Mojo's IPC support shuts down.
  input_service_.reset();
  frame_sink_service_.reset();
  vnc_service_.reset();
  bus_ = nullptr;
  ipc_support_.reset();
}

bool ChromeClient::Connect(scoped_refptr<dbus::Bus> bus) {
  // The bus is kept even when the root is already bound or the bootstrap fails, so EnsureConnected
  // can retry later.
  bus_ = std::move(bus);
  if (vnc_service_.is_bound())
    return true;

  if (!g_mojo_initialized) {
    mojo::core::Init();
    g_mojo_initialized = true;
  }
  if (!ipc_support_) {
    // IPC runs on the calling thread's task runner, which is why every call must stay on that
    // thread.
    ipc_support_ = std::make_unique<mojo::core::ScopedIPCSupport>(
        base::SingleThreadTaskRunner::GetCurrentDefault(),
        mojo::core::ScopedIPCSupport::ShutdownPolicy::CLEAN);
  }

  dbus::ObjectProxy* proxy = bus_->GetObjectProxy(
      kMojoConnectionServiceName, dbus::ObjectPath(kMojoConnectionServicePath));
  if (!proxy) {
    LOG(ERROR) << "MojoConnectionService proxy unavailable";
    return false;
  }

  dbus::MethodCall call(kMojoConnectionServiceInterface, kBootstrapMethod);
  std::unique_ptr<dbus::Response> response =
      proxy->CallMethodAndBlock(&call, kBootstrapTimeoutMs);
  if (!response) {
    LOG(WARNING)
        << "Bootstrap call to Chrome returned no response (Chrome not up?)";
    return false;
  }

  dbus::MessageReader reader(response.get());
  base::ScopedFD fd;
  if (!reader.PopFileDescriptor(&fd) || !fd.is_valid()) {
    LOG(ERROR) << "Bootstrap response missing valid fd";
    return false;
  }
  // Close-on-exec keeps the descriptor out of any child the daemon starts; a failure to set it is
  // only logged.
  int flags = fcntl(fd.get(), F_GETFD);
  if (flags < 0 || fcntl(fd.get(), F_SETFD, flags | FD_CLOEXEC) < 0)
    PLOG(WARNING) << "SetCloseOnExec on mojo fd";

  mojo::IncomingInvitation invitation = mojo::IncomingInvitation::Accept(
      mojo::PlatformChannelEndpoint(mojo::PlatformHandle(std::move(fd))),
      MOJO_ACCEPT_INVITATION_FLAG_INHERIT_BROKER);
  vnc_service_.Bind(mojo::PendingRemote<mojom::ZiveraVncService>(
      invitation.ExtractMessagePipe(kZiveraVncServicePipe), 0));
  // A pipe that is already closed is dropped at once instead of kept, and the return value below
  // then reports false.
  if (vnc_service_.is_connected())
    ResetOnDisconnect(&vnc_service_);
  else
    vnc_service_.reset();

  LOG(INFO) << "Bootstrapped Mojo connection to Chrome ZiveraVncService";
  return vnc_service_.is_bound();
}

bool ChromeClient::EnsureConnected() {
  if (vnc_service_.is_bound())
    return true;
  // Without a stored bus, Connect has never run, so there is nothing to retry with.
  if (!bus_)
    return false;
  return Connect(bus_);
}

mojom::FrameSinkCaptureService* ChromeClient::GetFrameSinkCaptureService() {
  if (!vnc_service_.is_bound())
    return nullptr;
  // The first call sends the new receiver to the browser through the root; later calls return the
  // same remote until its pipe closes.
  if (!frame_sink_service_.is_bound()) {
    vnc_service_->BindFrameSinkCaptureService(
        frame_sink_service_.BindNewPipeAndPassReceiver());
    ResetOnDisconnect(&frame_sink_service_);
  }
  return frame_sink_service_.get();
}

mojom::InputInjectionService* ChromeClient::GetInputInjectionService() {
  if (!vnc_service_.is_bound())
    return nullptr;
  if (!input_service_.is_bound()) {
    vnc_service_->BindInputInjectionService(
        input_service_.BindNewPipeAndPassReceiver());
    ResetOnDisconnect(&input_service_);
  }
  return input_service_.get();
}

}  // namespace zivera::vnc
