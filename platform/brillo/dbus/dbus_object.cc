/*
 * Keeps method handlers, signals and argument descriptions per interface, and exports them
 * together as one object at a bus path. DBusObject owns its DBusInterfaces in a map keyed by name.
 * RegisterAndBlock gets the exported object for the path, exports Introspect, then exports each
 * interface's stored handlers; after that, SendSignal uses the same exported object. Introspect is
 * answered with XML built from each interface's descriptions. Only handlers present when
 * registration runs are exported. Destruction unregisters the path unless the bus has finished
 * shutting down.
 */
#include "brillo/dbus/dbus_object.h"

#include <sstream>
#include <utility>

#include "base/logging.h"

namespace brillo::dbus_utils {
namespace {

// The only interface this file exports by itself; every other interface comes from the handlers
// callers add.
constexpr char kIntrospectableInterface[] =
    "org.freedesktop.DBus.Introspectable";

// The doctype line that is written before the <node> element.
constexpr char kIntrospectionHeader[] =
    "<!DOCTYPE node PUBLIC "
    "\"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\"\n"
    "\"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n";

// Served for every object: Introspect by DBusObject, Peer by the bus
// library itself.
constexpr char kStandardInterfaces[] =
    "  <interface name=\"org.freedesktop.DBus.Introspectable\">\n"
    "    <method name=\"Introspect\">\n"
    "      <arg name=\"xml_data\" type=\"s\" direction=\"out\"/>\n"
    "    </method>\n"
    "  </interface>\n"
    "  <interface name=\"org.freedesktop.DBus.Peer\">\n"
    "    <method name=\"Ping\"/>\n"
    "    <method name=\"GetMachineId\">\n"
    "      <arg name=\"machine_uuid\" type=\"s\" direction=\"out\"/>\n"
    "    </method>\n"
    "  </interface>\n";

void AppendArguments(std::ostream& xml,
                     const std::vector<IntrospectedArgument>& arguments,
                     const char* direction) {
  // Arguments are written in vector order, which is the order of the values in the message.
  for (const IntrospectedArgument& argument : arguments) {
    xml << "      <arg";
    // Unnamed arguments (those NameArguments or RegisterSignal did not name) omit the name
    // attribute entirely rather than writing an empty one.
    if (!argument.name.empty())
      xml << " name=\"" << argument.name << "\"";
    xml << " type=\"" << argument.type << "\"";
    // Signals pass null here, so their arguments carry no direction attribute.
    if (direction)
      xml << " direction=\"" << direction << "\"";
    xml << "/>\n";
  }
}

void AppendMember(std::ostream& xml,
                  const char* kind,
                  const IntrospectedMember& member,
                  bool is_signal) {
  xml << "    <" << kind << " name=\"" << member.name << "\"";
  // A member with no arguments becomes a self-closing element. For example, Reset and Explode in
  // the test each come out as a single <method name=.../> line.
  if (member.in.empty() && member.out.empty()) {
    xml << "/>\n";
    return;
  }
  xml << ">\n";
  // Inputs are written before outputs. A signal's arguments are all stored in |in|, so for signals
  // this is the only loop that writes anything.
  AppendArguments(xml, member.in, is_signal ? nullptr : "in");
  AppendArguments(xml, member.out, "out");
  xml << "    </" << kind << ">\n";
}

}  // namespace

DBusInterface::DBusInterface(DBusObject* dbus_object,
                             const std::string& interface_name)
    : dbus_object_(dbus_object), interface_name_(interface_name) {}

// Runs when DBusObject's map is destroyed. Signals may be kept by callers past this point, so each
// is detached here; the test expects Send on such a signal to return false.
DBusInterface::~DBusInterface() {
  for (const auto& signal : signals_)
    signal->DetachFromObject();
}

void DBusInterface::AddRawMethodHandler(const std::string& method_name,
                                        RawHandler handler,
                                        IntrospectedMember description) {
  // Handlers and descriptions are appended in the order added. Introspect lists methods in that
  // same order.
  handlers_.emplace_back(method_name, std::move(handler));
  // The description's name is overwritten, so callers need not set it; the default empty
  // description gets the method's name too.
  description.name = method_name;
  method_descriptions_.push_back(std::move(description));
}

void DBusInterface::NameArguments(const std::string& method_name,
                                  const std::vector<std::string>& in_names,
                                  const std::vector<std::string>& out_names) {
  for (IntrospectedMember& method : method_descriptions_) {
    if (method.name != method_name)
      continue;
    // The name counts must match the described argument counts exactly, or the process aborts. For
    // example, Split has one input and two results, so it takes {"text"} and {"head", "tail"}.
    CHECK_EQ(in_names.size(), method.in.size()) << method_name;
    CHECK_EQ(out_names.size(), method.out.size()) << method_name;
    for (size_t i = 0; i < in_names.size(); ++i)
      method.in[i].name = in_names[i];
    for (size_t i = 0; i < out_names.size(); ++i)
      method.out[i].name = out_names[i];
    // Only the first description with this name is renamed.
    return;
  }
  // Naming a method that was never added is treated as a programming error, not ignored.
  NOTREACHED() << "NameArguments for unknown method " << method_name;
}

std::string DBusInterface::GetIntrospectionXml() const {
  std::ostringstream xml;
  xml << "  <interface name=\"" << interface_name_ << "\">\n";
  // Methods are written first, then signals, each in the order they were added.
  for (const IntrospectedMember& method : method_descriptions_)
    AppendMember(xml, "method", method, /*is_signal=*/false);
  for (const IntrospectedMember& signal : signal_descriptions_)
    AppendMember(xml, "signal", signal, /*is_signal=*/true);
  xml << "  </interface>\n";
  return xml.str();
}

DBusObject::DBusObject(ExportedObjectManager* object_manager,
                       const scoped_refptr<dbus::Bus>& bus,
                       const dbus::ObjectPath& object_path)
    : bus_(bus), object_path_(object_path) {
  // Only a null manager is accepted; any other value aborts at construction.
  CHECK(!object_manager) << "object managers are not supported";
}

DBusObject::~DBusObject() {
  // Unregisters before the members are destroyed, so the bus stops dispatching to handlers before
  // the interfaces holding them go away.
  UnregisterAndBlock();
}

DBusInterface* DBusObject::AddOrGetInterface(
    const std::string& interface_name) {
  // operator[] inserts an empty slot for a new name, which is then filled. A second call with the
  // same name returns the existing interface, and the pointer stays stable because the map holds
  // unique_ptrs.
  std::unique_ptr<DBusInterface>& interface = interfaces_[interface_name];
  if (!interface)
    interface = std::make_unique<DBusInterface>(this, interface_name);
  return interface.get();
}

DBusInterface* DBusObject::FindInterface(
    const std::string& interface_name) const {
  auto it = interfaces_.find(interface_name);
  return it == interfaces_.end() ? nullptr : it->second.get();
}

void DBusObject::RegisterAsync(CompletionAction completion_callback) {
  // Registration is done synchronously. The callback, if one was given, receives the result before
  // this returns; a null callback is skipped.
  bool success = RegisterAndBlock();
  if (completion_callback)
    std::move(completion_callback).Run(success);
}

std::string DBusObject::GetIntrospectionXml() const {
  std::ostringstream xml;
  // The standard interfaces come first, then each added interface in map key order (sorted by
  // name), not in the order they were added.
  xml << kIntrospectionHeader << "<node>\n" << kStandardInterfaces;
  for (const auto& [name, interface] : interfaces_)
    xml << interface->GetIntrospectionXml();
  xml << "</node>\n";
  return xml.str();
}

void DBusObject::HandleIntrospect(dbus::MethodCall* method_call,
                                  dbus::ExportedObject::ResponseSender sender) {
  std::unique_ptr<dbus::Response> response =
      dbus::Response::FromMethodCall(method_call);
  dbus::MessageWriter writer(response.get());
  // The whole document travels as a single string argument, matching the "s" out argument declared
  // in kStandardInterfaces.
  writer.AppendString(GetIntrospectionXml());
  std::move(sender).Run(std::move(response));
}

bool DBusObject::RegisterAndBlock() {
  if (!bus_)
    return false;
  // Kept as a raw pointer to the bus-owned object; UnregisterAndBlock clears it.
  exported_object_ = bus_->GetExportedObject(object_path_);
  if (!exported_object_)
    return false;
  // The result of exporting Introspect seeds |success|. A later failed method export turns it
  // false, but the loop still tries every remaining method.
  bool success = exported_object_->ExportMethodAndBlock(
      kIntrospectableInterface, "Introspect",
      base::BindRepeating(&DBusObject::HandleIntrospect,
                          base::Unretained(this)));
  for (auto& [name, interface] : interfaces_) {
    for (auto& [method_name, handler] : interface->handlers_) {
      if (!exported_object_->ExportMethodAndBlock(name, method_name, handler)) {
        success = false;
      }
    }
  }
  return success;
}

void DBusObject::UnregisterAndBlock() {
  // Returns early when never registered or already unregistered, so calling this again, or from
  // the destructor after an explicit call, does nothing.
  if (!exported_object_)
    return;
  // Cleared first, so SendSignal starts refusing even if the bus call below is skipped.
  exported_object_ = nullptr;
  // The bus is not asked to unregister when there is no bus or its shutdown has already completed.
  if (bus_ && !bus_->shutdown_completed())
    bus_->UnregisterExportedObject(object_path_);
}

bool DBusObject::SendSignal(dbus::Signal* signal) {
  // Before registration there is nothing to send through; the signal is logged and dropped.
  if (!exported_object_) {
    LOG(ERROR) << "Signal " << signal->GetMember() << " sent from "
               << object_path_.value() << " before it was exported";
    return false;
  }
  exported_object_->SendSignal(signal);
  return true;
}

}  // namespace brillo::dbus_utils
