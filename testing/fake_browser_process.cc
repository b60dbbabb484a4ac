/*
 * Runs the fake browser executable as a child process and talks to its control object over the
 * system bus. Start kills any earlier instance, spawns the program with a readiness pipe's write
 * end named in --ready-fd, and waits for the readiness byte; Kill sends SIGKILL and reaps. The bus
 * connection is made lazily on the first control call and then reused, so DBUS_SYSTEM_BUS_ADDRESS
 * must name the test bus by then. Each control method is one blocking method call whose only
 * result is whether a reply arrived. The event helpers fetch the full event list again on every
 * call.
 */
#include "testing/fake_browser_process.h"

#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "base/posix/eintr_wrapper.h"
#include "dbus/bus.h"
#include "dbus/message.h"
#include "dbus/object_path.h"
#include "dbus/object_proxy.h"
#include "testing/run_until.h"
#include "testing/spawn.h"

namespace zivera::test {
namespace {

// Well-known name, object path and interface of the browser's control object.
constexpr char kService[] = "org.zivera.FakeBrowser";
constexpr char kPath[] = "/org/zivera/FakeBrowser";
constexpr char kInterface[] = "org.zivera.FakeBrowser";
// Safety nets only: a healthy browser is up and answers at once.
constexpr int kStartTimeoutMs = 30000;
// Upper bound for each blocking method call.
constexpr int kCallTimeoutMs = 10000;

void SetError(std::string* error, const std::string& text) {
  if (error)
    *error = text;
}

}  // namespace

FakeBrowserProcess::FakeBrowserProcess(std::string path)
    : path_(std::move(path)) {}

FakeBrowserProcess::~FakeBrowserProcess() {
  // The child is killed before the bus is shut down, and the bus only if a control call ever
  // opened it.
  Kill();
  if (bus_)
    bus_->ShutdownAndBlock();
}

bool FakeBrowserProcess::Start(const std::vector<std::string>& args,
                               std::string* error) {
  // Restarting first ends an earlier child, so it is not left running or unreaped.
  Kill();
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) {
    SetError(error, std::string("pipe2: ") + strerror(errno));
    return false;
  }
  // The descriptor number goes on the command line, so the child knows where to write its
  // readiness byte.
  std::vector<std::string> argv = {path_,
                                   "--ready-fd=" + std::to_string(ready[1])};
  argv.insert(argv.end(), args.begin(), args.end());
  pid_ = SpawnWithDescriptor(argv, ready[1], /*quiet=*/false);
  // After this, the child holds the pipe's only write end.
  close(ready[1]);
  // The browser writes one byte once it owns its names.
  std::string ignored;
  const bool up =
      pid_ > 0 && ReadReadiness(ready[0], 'r', kStartTimeoutMs, &ignored);
  close(ready[0]);
  if (!up) {
    SetError(error, path_ + " did not get ready");
    // Kill reaps a child that started but never reported ready.
    Kill();
    return false;
  }
  return true;
}

void FakeBrowserProcess::Kill() {
  if (pid_ <= 0)
    return;
  kill(pid_, SIGKILL);
  // waitpid is retried on EINTR until the child is reaped.
  HANDLE_EINTR(waitpid(pid_, nullptr, 0));
  pid_ = -1;
}

dbus::Bus* FakeBrowserProcess::bus() {
  if (!bus_) {
    dbus::Bus::Options options;
    options.bus_type = dbus::Bus::SYSTEM;
    bus_ = base::MakeRefCounted<dbus::Bus>(options);
    bus_->Connect();
  }
  return bus_.get();
}

namespace {

// Returns null when no reply came back within kCallTimeoutMs or the call failed; callers treat
// null as "did not answer".
std::unique_ptr<dbus::Response> Call(dbus::Bus* bus, dbus::MethodCall* call) {
  dbus::ObjectProxy* proxy =
      bus->GetObjectProxy(kService, dbus::ObjectPath(kPath));
  return proxy ? proxy->CallMethodAndBlock(call, kCallTimeoutMs) : nullptr;
}

}  // namespace

std::vector<std::string> FakeBrowserProcess::Events() {
  dbus::MethodCall call(kInterface, "GetEvents");
  std::vector<std::string> events;
  // When the call fails, the result stays empty.
  if (std::unique_ptr<dbus::Response> response = Call(bus(), &call)) {
    dbus::MessageReader reader(response.get());
    reader.PopArrayOfStrings(&events);
  }
  return events;
}

int FakeBrowserProcess::CountEvents(const std::string& event) {
  const std::vector<std::string> events = Events();
  // Counts exact matches only; "foo" does not match "foobar".
  return static_cast<int>(std::count(events.begin(), events.end(), event));
}

bool FakeBrowserProcess::WaitForEvent(const std::string& event) {
  // Each check of the predicate makes a full GetEvents round trip over the bus.
  return RunUntil([&] { return CountEvents(event) > 0; });
}

std::vector<std::string> FakeBrowserProcess::EventsFrom(
    const std::string& event) {
  std::vector<std::string> events = Events();
  // With events {a, b, c, b}, EventsFrom("b") gives {b, c, b}; when the event never occurred,
  // first is end and the result is empty.
  auto first = std::find(events.begin(), events.end(), event);
  return std::vector<std::string>(first, events.end());
}

bool FakeBrowserProcess::SetClipboard(const std::string& text) {
  dbus::MethodCall call(kInterface, "SetClipboard");
  dbus::MessageWriter(&call).AppendString(text);
  return Call(bus(), &call) != nullptr;
}

bool FakeBrowserProcess::AddDisplay(int64_t id,
                                    const std::string& name,
                                    int32_t width,
                                    int32_t height,
                                    bool primary) {
  dbus::MethodCall call(kInterface, "AddDisplay");
  dbus::MessageWriter writer(&call);
  // Arguments are appended in the order int64, string, int32, int32, bool, which the browser's
  // AddDisplay must read in the same order.
  writer.AppendInt64(id);
  writer.AppendString(name);
  writer.AppendInt32(width);
  writer.AppendInt32(height);
  writer.AppendBool(primary);
  return Call(bus(), &call) != nullptr;
}

bool FakeBrowserProcess::RemoveDisplay(int64_t id) {
  dbus::MethodCall call(kInterface, "RemoveDisplay");
  dbus::MessageWriter(&call).AppendInt64(id);
  return Call(bus(), &call) != nullptr;
}

bool FakeBrowserProcess::CloseConnections() {
  dbus::MethodCall call(kInterface, "CloseConnections");
  return Call(bus(), &call) != nullptr;
}

bool FakeBrowserProcess::SetCaptureResult(int32_t result) {
  dbus::MethodCall call(kInterface, "SetCaptureResult");
  dbus::MessageWriter(&call).AppendInt32(result);
  return Call(bus(), &call) != nullptr;
}

bool FakeBrowserProcess::StopStream(int64_t id) {
  dbus::MethodCall call(kInterface, "StopStream");
  dbus::MessageWriter(&call).AppendInt64(id);
  return Call(bus(), &call) != nullptr;
}

bool FakeBrowserProcess::HoldFrames(bool hold) {
  dbus::MethodCall call(kInterface, "HoldFrames");
  dbus::MessageWriter(&call).AppendBool(hold);
  return Call(bus(), &call) != nullptr;
}

}  // namespace zivera::test
