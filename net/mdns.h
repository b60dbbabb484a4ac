// Copyright 2026 The ZiveraOS Authors
// Announces the RFB service on the local network as _rfb._tcp through the
// Avahi daemon.

#ifndef NET_MDNS_H_
#define NET_MDNS_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/memory/scoped_refptr.h"
#include "base/memory/weak_ptr.h"

namespace dbus {
class Bus;
class ObjectProxy;
class Signal;
}  // namespace dbus

namespace zivera::vnc::net {

// One announced service: an Avahi entry group. When another host takes the
// name later, the service is announced again under the alternative name
// Avahi proposes; that is served by the bus's task loop. Use on the bus's
// thread. Destruction withdraws the service.
class MdnsAnnouncement {
 public:
  MdnsAnnouncement(const MdnsAnnouncement&) = delete;
  MdnsAnnouncement& operator=(const MdnsAnnouncement&) = delete;
  ~MdnsAnnouncement();

  // The name the service is announced under now.
  const std::string& name() const { return name_; }

 private:
  friend std::unique_ptr<MdnsAnnouncement> AnnounceRfbService(
      scoped_refptr<dbus::Bus> bus,
      uint16_t port,
      const std::string& model);
  friend void WithdrawRfbService(MdnsAnnouncement* announcement);

  MdnsAnnouncement(scoped_refptr<dbus::Bus> bus,
                   dbus::ObjectProxy* group,
                   std::string name,
                   uint16_t port,
                   std::string model);

  // Adds the service to the group and commits it; false, with a warning
  // logged, when Avahi refuses. |name_taken| tells whether the name is in
  // use on this host already.
  bool Publish(bool* name_taken);
  void Withdraw();
  void OnStateChanged(dbus::Signal* signal);
  void AnnounceUnderAlternativeName();

  scoped_refptr<dbus::Bus> bus_;
  // Owned by the bus; null once withdrawn.
  dbus::ObjectProxy* group_;
  std::string name_;
  const uint16_t port_;
  const std::string model_;
  base::WeakPtrFactory<MdnsAnnouncement> weak_factory_{this};
};

// Announces "ZiveraOS VNC on <host name>" on |port| with the TXT entries
// "txtvers=1", "u=zivera" and "model=<model>". Null, with the reason
// logged, when Avahi is down or refuses; blocks for up to 2 s per call.
std::unique_ptr<MdnsAnnouncement> AnnounceRfbService(
    scoped_refptr<dbus::Bus> bus,
    uint16_t port,
    const std::string& model);

// Withdraws the service; call before deleting the announcement.
void WithdrawRfbService(MdnsAnnouncement* announcement);

// "ZiveraOS VNC on " + |host_name|, cut to the 63 bytes of one DNS label
// without splitting a UTF-8 character.
std::string RfbServiceName(std::string_view host_name);

}  // namespace zivera::vnc::net

#endif  // NET_MDNS_H_
