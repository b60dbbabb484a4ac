/*
 * Exports one D-Bus method that hands a caller a Mojo connection to ZiveraVncService. Each call
 * builds a platform channel, attaches pipe 0 of a fresh invitation and binds that pipe to the
 * service. It then sends the invitation over the local end and replies with the remote end's
 * descriptor. With omit_fd set, the reply is empty and nothing is bound.
 */
#include "tools/fake_browser/bootstrap_service.h"

#include <utility>

#include "base/functional/bind.h"
#include "dbus/message.h"
#include "dbus/object_path.h"
#include "mojo/public/cpp/platform/platform_channel.h"
#include "mojo/public/cpp/system/invitation.h"

namespace zivera::fake_browser {

namespace {
constexpr char kInterface[] = "org.chromium.MojoConnectionService";
constexpr char kPath[] = "/org/chromium/MojoConnectionService";
constexpr char kMethod[] = "BootstrapMojoConnectionForZiveraVnc";
}  // namespace

BootstrapService::BootstrapService(EventLog* log,
                                   ZiveraVncService* service,
                                   bool omit_fd)
    : log_(log), service_(service), omit_fd_(omit_fd) {}

bool BootstrapService::Export(dbus::Bus* bus) {
  dbus::ExportedObject* object =
      bus->GetExportedObject(dbus::ObjectPath(kPath));
  // Unretained requires this object to outlive the export.
  return object && object->ExportMethodAndBlock(
                       kInterface, kMethod,
                       base::BindRepeating(&BootstrapService::Bootstrap,
                                           base::Unretained(this)));
}

void BootstrapService::Bootstrap(dbus::MethodCall* call,
                                 dbus::ExportedObject::ResponseSender sender) {
  // Logged even when the reply carries no descriptor.
  log_->Add("bootstrap");
  std::unique_ptr<dbus::Response> response =
      dbus::Response::FromMethodCall(call);
  if (omit_fd_) {
    std::move(sender).Run(std::move(response));
    return;
  }
  mojo::PlatformChannel channel;
  mojo::OutgoingInvitation invitation;
  service_->Bind(mojo::PendingReceiver<mojom::ZiveraVncService>(
      invitation.AttachMessagePipe(uint64_t{0})));
  mojo::PlatformChannelEndpoint remote = channel.TakeRemoteEndpoint();
  mojo::OutgoingInvitation::Send(std::move(invitation), 0,
                                 channel.TakeLocalEndpoint());
  dbus::MessageWriter writer(response.get());
  writer.AppendFileDescriptor(remote.platform_handle().GetFD());
  std::move(sender).Run(std::move(response));
}

}  // namespace zivera::fake_browser
