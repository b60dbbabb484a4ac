// Copyright 2026 The ZiveraOS Authors

#include "net/mdns.h"

#include <unistd.h>

#include <utility>
#include <vector>

#include "base/functional/bind.h"
#include "base/logging.h"
#include "dbus/bus.h"
#include "dbus/error.h"
#include "dbus/message.h"
#include "dbus/object_path.h"
#include "dbus/object_proxy.h"

namespace zivera::vnc::net {
namespace {

constexpr char kAvahiService[] = "org.freedesktop.Avahi";
constexpr char kServerPath[] = "/";
constexpr char kServerInterface[] = "org.freedesktop.Avahi.Server";
constexpr char kEntryGroupInterface[] = "org.freedesktop.Avahi.EntryGroup";
// Bounds each blocking D-Bus call to Avahi.
constexpr int kAvahiTimeoutMs = 2000;

constexpr char kServiceNamePrefix[] = "ZiveraOS VNC on ";
constexpr char kServiceType[] = "_rfb._tcp";
// An instance name is one DNS label.
constexpr size_t kMaxServiceNameBytes = 63;
// -1 is Avahi's unspecified value, which leaves the choice of interface and protocol to the
// daemon.
constexpr int32_t kAnyInterface = -1;
constexpr int32_t kAnyProtocol = -1;
// AvahiEntryGroupState.
constexpr int32_t kGroupCollision = 3;
constexpr int32_t kGroupFailure = 4;
constexpr char kCollisionError[] = "org.freedesktop.Avahi.CollisionError";
// Alternative names tried when the proposed one is taken on this host too.
constexpr int kMaxAlternativeNames = 10;

std::string HostName() {
  // One byte is held back so the buffer stays zero-terminated even when the name fills the rest;
  // on failure the name is empty, and the service name is then the prefix alone.
  char name[256] = {};
  if (gethostname(name, sizeof(name) - 1) != 0)
    return std::string();
  return name;
}

dbus::ObjectProxy* AvahiServer(dbus::Bus* bus) {
  return bus->GetObjectProxy(kAvahiService, dbus::ObjectPath(kServerPath));
}

// Avahi's proposal for a taken name ("name #2"); empty when it has none.
std::string AlternativeServiceName(dbus::Bus* bus, const std::string& name) {
  // Blocks for up to kAvahiTimeoutMs; no proxy, no reply, or a reply without a string all give an
  // empty result.
  dbus::ObjectProxy* server = AvahiServer(bus);
  if (!server)
    return std::string();
  dbus::MethodCall call(kServerInterface, "GetAlternativeServiceName");
  dbus::MessageWriter writer(&call);
  writer.AppendString(name);
  std::unique_ptr<dbus::Response> response =
      server->CallMethodAndBlock(&call, kAvahiTimeoutMs);
  std::string alternative;
  if (response)
    dbus::MessageReader(response.get()).PopString(&alternative);
  return alternative;
}

}  // namespace

std::string RfbServiceName(std::string_view host_name) {
  std::string name = kServiceNamePrefix;
  name.append(host_name);
  // The prefix is 16 bytes, so host names of up to 47 bytes fit whole.
  if (name.size() <= kMaxServiceNameBytes)
    return name;
  size_t cut = kMaxServiceNameBytes;
  // Back off over UTF-8 continuation bytes to the start of the character
  // that would be split.
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
    --cut;
  name.resize(cut);
  return name;
}

MdnsAnnouncement::MdnsAnnouncement(scoped_refptr<dbus::Bus> bus,
                                   dbus::ObjectProxy* group,
                                   std::string name,
                                   uint16_t port,
                                   std::string model)
    : bus_(std::move(bus)),
      group_(group),
      name_(std::move(name)),
      port_(port),
      model_(std::move(model)) {}

MdnsAnnouncement::~MdnsAnnouncement() {
  // Frees the group unless WithdrawRfbService has already done so.
  Withdraw();
}

bool MdnsAnnouncement::Publish(bool* name_taken) {
  *name_taken = false;
  // Arguments follow AddService's order: interface, protocol, flags, name, type, domain, host,
  // port, and the TXT strings as an array of byte arrays.
  dbus::MethodCall add(kEntryGroupInterface, "AddService");
  dbus::MessageWriter writer(&add);
  writer.AppendInt32(kAnyInterface);
  writer.AppendInt32(kAnyProtocol);
  writer.AppendUint32(0);
  writer.AppendString(name_);
  writer.AppendString(kServiceType);
  writer.AppendString(std::string());  // default domain
  writer.AppendString(std::string());  // this host
  writer.AppendUint16(port_);
  dbus::MessageWriter txt(nullptr);
  writer.OpenArray("ay", &txt);
  for (const std::string& entry :
       {std::string("txtvers=1"), std::string("u=zivera"), "model=" + model_}) {
    txt.AppendArrayOfBytes(reinterpret_cast<const uint8_t*>(entry.data()),
                           entry.size());
  }
  writer.CloseContainer(&txt);
  dbus::Error error;
  if (!group_->CallMethodAndBlockWithErrorDetails(&add, kAvahiTimeoutMs,
                                                  &error)) {
    LOG(WARNING) << "avahi AddService failed for " << name_;
    *name_taken = error.name() == kCollisionError;
    return false;
  }
  dbus::MethodCall commit(kEntryGroupInterface, "Commit");
  // Commit is sent only after AddService succeeded; a clash found later on the network arrives as
  // a StateChanged signal rather than as a failure here.
  if (!group_->CallMethodAndBlock(&commit, kAvahiTimeoutMs)) {
    LOG(WARNING) << "avahi Commit failed";
    return false;
  }
  return true;
}

void MdnsAnnouncement::Withdraw() {
  // A null group_ makes repeated calls do nothing, as does the destructor after
  // WithdrawRfbService.
  if (!group_)
    return;
  dbus::MethodCall call(kEntryGroupInterface, "Free");
  // Avahi may be gone already; the group went with it then.
  group_->CallMethodAndBlock(&call, kAvahiTimeoutMs);
  group_ = nullptr;
  // Invalidating the weak pointers keeps StateChanged signals still queued from reaching this
  // object once the group is gone.
  weak_factory_.InvalidateWeakPtrs();
}

void MdnsAnnouncement::OnStateChanged(dbus::Signal* signal) {
  dbus::MessageReader reader(signal);
  int32_t state = 0;
  // Signals that arrive after Withdraw, or that carry no state, are ignored; states other than
  // failure and collision need no action.
  if (!group_ || !reader.PopInt32(&state))
    return;
  if (state == kGroupFailure) {
    std::string error;
    reader.PopString(&error);
    LOG(WARNING) << "mDNS: announcing " << name_ << " failed: " << error;
    return;
  }
  if (state == kGroupCollision)
    AnnounceUnderAlternativeName();
}

void MdnsAnnouncement::AnnounceUnderAlternativeName() {
  // Each attempt asks for an alternative to the current name, so every proposal moves on from the
  // last one. The loop ends on success, on a refusal that is not a taken name, on a failed Reset,
  // when Avahi proposes nothing, or after kMaxAlternativeNames attempts.
  for (int attempt = 0; attempt < kMaxAlternativeNames; ++attempt) {
    std::string alternative = AlternativeServiceName(bus_.get(), name_);
    if (alternative.empty()) {
      LOG(WARNING) << "mDNS: service name " << name_
                   << " is taken and avahi proposes no other";
      return;
    }
    LOG(WARNING) << "mDNS: service name " << name_
                 << " is taken on the network; announcing as " << alternative;
    // name_ changes before Publish, so name() and the next proposal both follow the new name even
    // if publishing it fails.
    name_ = std::move(alternative);
    // Reset empties the group so the service can be added again under the new name.
    dbus::MethodCall reset(kEntryGroupInterface, "Reset");
    if (!group_->CallMethodAndBlock(&reset, kAvahiTimeoutMs))
      return;
    bool name_taken = false;
    if (Publish(&name_taken)) {
      LOG(INFO) << "mDNS: announced " << name_ << " " << kServiceType
                << " on :" << port_;
      return;
    }
    // Taken on this host as well: try Avahi's next proposal.
    if (!name_taken)
      return;
  }
}

std::unique_ptr<MdnsAnnouncement> AnnounceRfbService(
    scoped_refptr<dbus::Bus> bus,
    uint16_t port,
    const std::string& model) {
  if (!bus)
    return nullptr;
  dbus::ObjectProxy* server = AvahiServer(bus.get());
  std::unique_ptr<dbus::Response> response;
  if (server) {
    dbus::MethodCall call(kServerInterface, "EntryGroupNew");
    response = server->CallMethodAndBlock(&call, kAvahiTimeoutMs);
  }
  // A missing server proxy and a failed or timed-out call end the same way, with no group created.
  if (!response) {
    LOG(WARNING) << "avahi EntryGroupNew failed (avahi-daemon down?)";
    return nullptr;
  }
  dbus::ObjectPath group_path;
  if (!dbus::MessageReader(response.get()).PopObjectPath(&group_path)) {
    LOG(WARNING) << "avahi EntryGroupNew: missing object path in reply";
    return nullptr;
  }
  dbus::ObjectProxy* group = bus->GetObjectProxy(kAvahiService, group_path);
  if (!group) {
    LOG(WARNING) << "avahi EntryGroupNew failed (avahi-daemon down?)";
    return nullptr;
  }

  // Plain new is used because the constructor is private to the friends; the group belongs to the
  // announcement before anything else can fail, so every later return frees it through the
  // destructor.
  std::unique_ptr<MdnsAnnouncement> announcement(new MdnsAnnouncement(
      bus, group, RfbServiceName(HostName()), port, model));
  // Before Commit, so that a collision found while probing is not missed.
  group->ConnectToSignal(
      kEntryGroupInterface, "StateChanged",
      base::BindRepeating(&MdnsAnnouncement::OnStateChanged,
                          announcement->weak_factory_.GetWeakPtr()),
      {});
  // A group that cannot be published is freed (by the destructor): Avahi
  // would otherwise keep it until our bus connection closes.
  bool name_taken = false;
  if (!announcement->Publish(&name_taken))
    return nullptr;
  LOG(INFO) << "mDNS: announced " << announcement->name() << " " << kServiceType
            << " on :" << port;
  return announcement;
}

void WithdrawRfbService(MdnsAnnouncement* announcement) {
  // A null or already withdrawn announcement returns before the log line, so the message marks
  // only a real withdrawal.
  if (!announcement || !announcement->group_)
    return;
  announcement->Withdraw();
  LOG(INFO) << "mDNS: withdrew _rfb._tcp service";
}

}  // namespace zivera::vnc::net
