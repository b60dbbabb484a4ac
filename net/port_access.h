// Copyright 2026 The ZiveraOS Authors
// Opens a TCP port in the system firewall through permission_broker for as
// long as this process holds the write end of a lifeline pipe.

#ifndef NET_PORT_ACCESS_H_
#define NET_PORT_ACCESS_H_

#include <cstdint>
#include <memory>
#include <string>

#include "base/files/scoped_file.h"
#include "base/memory/scoped_refptr.h"

namespace dbus {
class Bus;
}

namespace zivera::vnc::net {

// One open port. The broker keeps the port open until the lifeline's last
// write end closes: on destruction, or when the process dies. Use on the
// bus's thread; Request() blocks for up to 5 s.
class PortAccess {
 public:
  // Asks the broker to open |port| on |interface| (empty: any interface).
  // Null, with the reason logged, when the port could not be opened.
  static std::unique_ptr<PortAccess> Request(scoped_refptr<dbus::Bus> bus,
                                             uint16_t port,
                                             const std::string& interface);

  PortAccess(const PortAccess&) = delete;
  PortAccess& operator=(const PortAccess&) = delete;
  // Closes the lifeline, which makes the broker close the port.
  ~PortAccess();

  uint16_t port() const { return port_; }
  const std::string& interface() const { return interface_; }

 private:
  PortAccess(scoped_refptr<dbus::Bus> bus,
             uint16_t port,
             std::string interface,
             base::ScopedFD lifeline_fd);

  scoped_refptr<dbus::Bus> bus_;
  const uint16_t port_;
  const std::string interface_;
  base::ScopedFD lifeline_fd_;
};

}  // namespace zivera::vnc::net

#endif  // NET_PORT_ACCESS_H_
