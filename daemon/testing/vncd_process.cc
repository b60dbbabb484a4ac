// Copyright 2026 The ZiveraOS Authors

#include "daemon/testing/vncd_process.h"

#include <signal.h>

#include "base/functional/bind.h"
#include "base/functional/callback_helpers.h"
#include "dbus/bus.h"
#include "dbus/error.h"
#include "dbus/object_path.h"
#include "dbus/object_proxy.h"
#include "testing/run_until.h"

namespace zivera::vnc::daemon {
namespace {

// Serves as both the well-known bus name and the interface name: ConnectToSignal and every
// MethodCall built in Call use it as the interface.
constexpr char kName[] = "org.zivera.VncManager";
constexpr char kPath[] = "/org/zivera/VncManager";
// Equals the default timeout_ms of Call and CallForString in the header; NameHasOwner and
// IntrospectXml use it directly.
constexpr int kCallTimeoutMs = 25000;

}  // namespace

VncdProcess::VncdProcess(std::filesystem::path state_dir)
    : state_dir_(std::move(state_dir)) {}

VncdProcess::~VncdProcess() {
  // bus_ is null if Start was never called, so the check is needed. Shutting the bus down here, in
  // the destructor body, means no StatusChanged callback holding the Unretained this can run once
  // members start to go.
  if (bus_)
    bus_->ShutdownAndBlock();
}

bool VncdProcess::Start(const std::vector<std::string>& args,
                        std::string* error) {
  dbus::Bus::Options options;
  options.bus_type = dbus::Bus::SYSTEM;
  // Each Start makes a new connection to the system bus, which here is whatever
  // DBUS_SYSTEM_BUS_ADDRESS names.
  bus_ = base::MakeRefCounted<dbus::Bus>(options);
  if (!bus_->Connect()) {
    *error = "cannot connect to the bus";
    return false;
  }
  proxy_ = bus_->GetObjectProxy(kName, dbus::ObjectPath(kPath));
  // The handler is connected before the daemon is spawned, so every StatusChanged sent after the
  // name is taken can reach it. It runs from the task loop, which is why signals_ only grows while
  // a RunUntil is running.
  proxy_->ConnectToSignal(
      kName, "StatusChanged",
      base::BindRepeating(
          [](VncdProcess* self, dbus::Signal* signal) {
            dbus::MessageReader reader(signal);
            std::string state, detail;
            // A signal lacking an argument leaves that string empty; the pops' results are not
            // checked.
            reader.PopString(&state);
            reader.PopString(&detail);
            self->signals_.emplace_back(state, detail);
          },
          base::Unretained(this)),
      base::DoNothing());

  // The fixed switches come first and the caller's arguments are appended after them.
  std::vector<std::string> argv = {ZIVERA_VNCD_FAKE_DISPLAY_PATH,
                                   "--state-dir=" + state_dir_.string(),
                                   "--log-to-stderr"};
  argv.insert(argv.end(), args.begin(), args.end());
  if (!process_.Start(argv, {}, error))
    return false;
  // The wait also ends when the child exits, so ownership is asked again afterwards. Example: a
  // daemon that rejects a switch and exits ends the loop with true, the second NameHasOwner gives
  // false, and the error carries the transcript.
  if (!test::RunUntil([this] { return NameHasOwner() || !process_.running(); },
                      base::Seconds(60)) ||
      !NameHasOwner()) {
    *error = "the daemon never took its name:\n" + process_.Transcript();
    return false;
  }
  return true;
}

int VncdProcess::Terminate() {
  return process_.Kill(SIGTERM);
}

bool VncdProcess::NameHasOwner() {
  // This asks the bus daemon, not the manager object, so it answers whether or not zivera-vncd is
  // up.
  dbus::ObjectProxy* bus_proxy = bus_->GetObjectProxy(
      "org.freedesktop.DBus", dbus::ObjectPath("/org/freedesktop/DBus"));
  dbus::MethodCall call("org.freedesktop.DBus", "NameHasOwner");
  dbus::MessageWriter(&call).AppendString(kName);
  std::unique_ptr<dbus::Response> response =
      bus_proxy->CallMethodAndBlock(&call, kCallTimeoutMs);
  bool has_owner = false;
  // Gives true only when a reply arrived, held a boolean, and that boolean was true; a missing
  // reply or a timeout counts as no owner.
  return response && dbus::MessageReader(response.get()).PopBool(&has_owner) &&
         has_owner;
}

std::unique_ptr<dbus::Response> VncdProcess::Call(const std::string& method,
                                                  const ArgWriter& args,
                                                  dbus::Error* error,
                                                  int timeout_ms) {
  dbus::MethodCall call(kName, method);
  dbus::MessageWriter writer(&call);
  // A null ArgWriter sends the call with no arguments, as GetStatus and CallForString do.
  if (args)
    args(&writer);
  // This blocks the calling thread for up to timeout_ms. On failure it returns null and fills
  // error with the D-Bus error name and message, which ErrorOf and the tests read.
  return proxy_->CallMethodAndBlockWithErrorDetails(&call, timeout_ms, error);
}

VncdProcess::Status VncdProcess::GetStatus() {
  Status status;
  dbus::Error error;
  std::unique_ptr<dbus::Response> response = Call("GetStatus", {}, &error);
  // A failed call yields an all-empty Status, so WaitForState keeps polling rather than stopping.
  if (!response)
    return status;
  dbus::MessageReader reader(response.get());
  // The pops follow the order of GetStatus's four out-arguments: state, detail, fingerprint,
  // address.
  reader.PopString(&status.state);
  reader.PopString(&status.detail);
  reader.PopString(&status.fingerprint);
  reader.PopString(&status.address);
  return status;
}

std::string VncdProcess::IntrospectXml() {
  // Sent through proxy_, so the XML describes the object at the manager's path.
  dbus::MethodCall call("org.freedesktop.DBus.Introspectable", "Introspect");
  std::unique_ptr<dbus::Response> response =
      proxy_->CallMethodAndBlock(&call, kCallTimeoutMs);
  std::string xml;
  if (response)
    dbus::MessageReader(response.get()).PopString(&xml);
  return xml;
}

std::string VncdProcess::CallForString(const std::string& method,
                                       int timeout_ms) {
  dbus::Error error;
  std::unique_ptr<dbus::Response> response =
      Call(method, {}, &error, timeout_ms);
  std::string text;
  if (response)
    dbus::MessageReader(response.get()).PopString(&text);
  return text;
}

std::string VncdProcess::ErrorOf(const std::string& method,
                                 const ArgWriter& args) {
  dbus::Error error;
  // Success is judged by a non-null reply alone, so any successful call reads as the empty string
  // whatever it returned.
  return Call(method, args, &error) ? std::string() : error.name();
}

bool VncdProcess::WaitForSignal(const std::string& state, int count) {
  // Uses RunUntil's default bound. The whole list is recounted on each pass, earlier signals
  // included. Example: with count=2 and signals WaitingForCrtc, Disabled, WaitingForCrtc, seen
  // reaches 2 and the wait ends.
  return test::RunUntil([&] {
    int seen = 0;
    for (const auto& [signal_state, detail] : signals_)
      seen += signal_state == state;
    return seen >= count;
  });
}

bool VncdProcess::WaitForState(const std::string& state) {
  // Polls with a blocking GetStatus on each pass, so it also sees states that were reached before
  // anyone could hear their signal.
  return test::RunUntil([&] { return GetStatus().state == state; });
}

bool VncdProcess::WaitForLog(const std::string& text, base::TimeDelta bound) {
  // Matches any output line containing text, giving up after bound.
  return process_.WaitFor(text, bound, /*substring=*/true);
}

}  // namespace zivera::vnc::daemon
