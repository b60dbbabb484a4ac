// Copyright 2026 The ZiveraOS Authors

#include "net/port_access.h"

#include <fcntl.h>
#include <unistd.h>

#include <utility>

#include "base/logging.h"
#include "dbus/bus.h"
#include "dbus/message.h"
#include "dbus/object_path.h"
#include "dbus/object_proxy.h"

namespace zivera::vnc::net {
namespace {

constexpr char kBrokerService[] = "org.chromium.PermissionBroker";
constexpr char kBrokerPath[] = "/org/chromium/PermissionBroker";
constexpr char kBrokerInterface[] = "org.chromium.PermissionBroker";
constexpr char kRequestTcpPortAccess[] = "RequestTcpPortAccess";
constexpr int kRequestTimeoutMs = 5000;

}  // namespace

// static
std::unique_ptr<PortAccess> PortAccess::Request(scoped_refptr<dbus::Bus> bus,
                                                uint16_t port,
                                                const std::string& interface) {
  if (!bus)
    return nullptr;

  // Close-on-exec: a copy of the write end in a child process would keep
  // the port open after we let go of it.
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) {
    PLOG(ERROR) << "PortAccess: pipe()";
    return nullptr;
  }
  // Our read end closes on every return; the broker holds its own copy.
  base::ScopedFD read_end(ends[0]);
  base::ScopedFD write_end(ends[1]);

  dbus::ObjectProxy* proxy =
      bus->GetObjectProxy(kBrokerService, dbus::ObjectPath(kBrokerPath));
  if (!proxy) {
    LOG(ERROR) << "PortAccess: PermissionBroker proxy unavailable";
    return nullptr;
  }

  std::unique_ptr<dbus::Response> response;
  {
    // The call holds copies of the read end; they go with it.
    dbus::MethodCall call(kBrokerInterface, kRequestTcpPortAccess);
    dbus::MessageWriter writer(&call);
    writer.AppendUint16(port);
    writer.AppendString(interface);
    writer.AppendFileDescriptor(read_end.get());
    response = proxy->CallMethodAndBlock(&call, kRequestTimeoutMs);
  }
  read_end.reset();
  if (!response) {
    LOG(WARNING) << "PortAccess: no response from PermissionBroker (broker "
                    "down?)";
    return nullptr;
  }
  dbus::MessageReader reader(response.get());
  bool opened = false;
  if (!reader.PopBool(&opened) || !opened) {
    LOG(ERROR) << "PortAccess: broker denied port " << port << " on "
               << interface;
    return nullptr;
  }
  LOG(INFO) << "PortAccess: opened TCP " << port << " on "
            << (interface.empty() ? "any" : interface);
  return std::unique_ptr<PortAccess>(
      new PortAccess(std::move(bus), port, interface, std::move(write_end)));
}

PortAccess::PortAccess(scoped_refptr<dbus::Bus> bus,
                       uint16_t port,
                       std::string interface,
                       base::ScopedFD lifeline_fd)
    : bus_(std::move(bus)),
      port_(port),
      interface_(std::move(interface)),
      lifeline_fd_(std::move(lifeline_fd)) {}

PortAccess::~PortAccess() {
  if (lifeline_fd_.is_valid()) {
    LOG(INFO) << "PortAccess: releasing TCP " << port_ << " on " << interface_;
    lifeline_fd_.reset();
  }
  bus_.reset();
}

}  // namespace zivera::vnc::net
