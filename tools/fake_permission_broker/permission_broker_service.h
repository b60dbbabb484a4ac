#ifndef TOOLS_FAKE_PERMISSION_BROKER_PERMISSION_BROKER_SERVICE_H_
#define TOOLS_FAKE_PERMISSION_BROKER_PERMISSION_BROKER_SERVICE_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/files/file_descriptor_watcher_posix.h"
#include "base/files/scoped_file.h"
#include "dbus/bus.h"
#include "dbus/exported_object.h"

namespace zivera::fake_permission_broker {

// org.chromium.PermissionBroker at /org/chromium/PermissionBroker, serving
//   RequestTcpPortAccess(q port, s interface, h lifeline) -> b
// A port stays open until every write end of its lifeline has closed. No
// firewall is touched: the broker only records what it would do, as events
// "open PORT IFACE", "released PORT IFACE" and, for requests it turned
// down, "denied PORT IFACE", "failed PORT IFACE", "unanswered PORT IFACE"
// and "closed PORT IFACE" once their lifeline hangs up.
//
// org.zivera.FakePermissionBroker on the same object, for tests:
//   GetEvents() -> as       everything recorded so far, in order
//   OpenPorts() -> a(qs)    ports open now, in the order they were opened
//   SetAnswer(b)            false denies later requests
//   SetMode(s)              "answer", "error" (an error reply) or "silent"
//                           (never replies)
class PermissionBrokerService {
 public:
  static constexpr char kServiceName[] = "org.chromium.PermissionBroker";
  static constexpr char kPath[] = "/org/chromium/PermissionBroker";
  static constexpr char kInterface[] = "org.chromium.PermissionBroker";
  static constexpr char kControlInterface[] = "org.zivera.FakePermissionBroker";

  PermissionBrokerService();
  PermissionBrokerService(const PermissionBrokerService&) = delete;
  PermissionBrokerService& operator=(const PermissionBrokerService&) = delete;
  ~PermissionBrokerService();

  // Serves both interfaces on |bus|, which must outlive this object.
  bool Export(dbus::Bus* bus);

 private:
  enum class Mode { kAnswer, kError, kSilent };

  struct Lifeline {
    uint16_t port = 0;
    std::string interface;
    bool granted = false;
    base::ScopedFD fd;
    std::unique_ptr<base::FileDescriptorWatcher::Controller> watch;
  };

  void RequestTcpPortAccess(dbus::MethodCall* call,
                            dbus::ExportedObject::ResponseSender sender);
  void OnLifelineReadable(uint64_t id);
  void Record(const std::string& what, const Lifeline& lifeline);

  void GetEvents(dbus::MethodCall* call,
                 dbus::ExportedObject::ResponseSender sender);
  void OpenPorts(dbus::MethodCall* call,
                 dbus::ExportedObject::ResponseSender sender);
  void SetAnswer(dbus::MethodCall* call,
                 dbus::ExportedObject::ResponseSender sender);
  void SetMode(dbus::MethodCall* call,
               dbus::ExportedObject::ResponseSender sender);

  bool answer_ = true;
  Mode mode_ = Mode::kAnswer;
  std::vector<std::string> events_;
  uint64_t next_lifeline_id_ = 0;
  // Ordered by id, that is by arrival.
  std::map<uint64_t, std::unique_ptr<Lifeline>> lifelines_;
  // Replies held back in "silent" mode; dropping one would send an error.
  std::vector<dbus::ExportedObject::ResponseSender> unanswered_;
};

}  // namespace zivera::fake_permission_broker

#endif  // TOOLS_FAKE_PERMISSION_BROKER_PERMISSION_BROKER_SERVICE_H_
