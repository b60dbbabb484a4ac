// A blocking D-Bus method call carrying a 1 KiB string and a file descriptor
// through dbus::ObjectProxy, against the same call made with bare sd-bus, to
// the same service on a private dbus-daemon. Prints the time ratio.
#include <fcntl.h>
#include <stdio.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/threading/thread.h"
#include "bench/ratio_harness.h"
#include "dbus/bus.h"
#include "dbus/exported_object.h"
#include "dbus/message.h"
#include "dbus/object_proxy.h"
#include "testing/dbus_daemon.h"

namespace {

// EchoService owns this name and exports Echo at this path and interface. Both benchmarks call
// that same method.
constexpr char kService[] = "org.zivera.DBusBench";
constexpr char kPath[] = "/org/zivera/DBusBench";
constexpr char kInterface[] = "org.zivera.DBusBench";
// Limit in milliseconds on each blocking proxy call.
constexpr int kTimeoutMs = 25000;

// A 1024-byte string of 'p', built on first use, so the timed loops only read it.
const std::string& Payload() {
  static const std::string payload(1024, 'p');
  return payload;
}

// Answers Echo(s, h) with the string, on a thread of its own.
class EchoService {
 public:
  // Start must succeed before any client calls the service. The bus is created, used and shut down
  // only on thread_; RunAndWait carries each step there and blocks until it is done.
  EchoService() : thread_("DBusBenchService") {}
  // The bus is shut down on its own thread before that thread is stopped.
  ~EchoService() {
    RunAndWait([this] {
      bus_->ShutdownAndBlock();
      bus_.reset();
    });
    thread_.Stop();
  }

  bool Start() {
    if (!thread_.Start())
      return false;
    bool ready = false;
    RunAndWait([this, &ready] {
      dbus::Bus::Options options;
      options.bus_type = dbus::Bus::SYSTEM;
      bus_ = base::MakeRefCounted<dbus::Bus>(options);
      // Ready only if both steps succeed. The && means the export is not attempted when ownership
      // of the name fails.
      ready =
          bus_->RequestOwnershipAndBlock(kService,
                                         dbus::Bus::REQUIRE_PRIMARY) &&
          bus_->GetExportedObject(dbus::ObjectPath(kPath))
              ->ExportMethodAndBlock(kInterface, "Echo",
                                     base::BindRepeating(&EchoService::Echo));
    });
    return ready;
  }

 private:
  // Reads only the string and sends it back; the file descriptor in the call is left unread. If
  // the string cannot be read, the reply carries an empty string.
  static void Echo(dbus::MethodCall* call,
                   dbus::ExportedObject::ResponseSender sender) {
    dbus::MessageReader reader(call);
    std::string text;
    reader.PopString(&text);
    std::unique_ptr<dbus::Response> response =
        dbus::Response::FromMethodCall(call);
    dbus::MessageWriter(response.get()).AppendString(text);
    std::move(sender).Run(std::move(response));
  }

  // task and done are captured by reference. Waiting on the future keeps both alive until the task
  // has run.
  void RunAndWait(std::function<void()> task) {
    std::promise<void> done;
    thread_.task_runner()->PostTask(FROM_HERE,
                                    base::OnceClosure([&task, &done] {
                                      task();
                                      done.set_value();
                                    }));
    done.get_future().wait();
  }

  base::Thread thread_;
  scoped_refptr<dbus::Bus> bus_;
};

// Seconds per call.
double ProxyCall(benchmark::State& state) {
  // Makes a new bus connection for each benchmark run, outside the timed part. One /dev/null
  // descriptor is sent with every call and closed at the end.
  dbus::Bus::Options options;
  options.bus_type = dbus::Bus::SYSTEM;
  auto bus = base::MakeRefCounted<dbus::Bus>(options);
  dbus::ObjectProxy* proxy =
      bus->GetObjectProxy(kService, dbus::ObjectPath(kPath));
  int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  const double seconds = zivera::bench::TimeIterations(state, [&] {
    dbus::MethodCall call(kInterface, "Echo");
    dbus::MessageWriter writer(&call);
    writer.AppendString(Payload());
    writer.AppendFileDescriptor(fd);
    std::unique_ptr<dbus::Response> response =
        proxy->CallMethodAndBlock(&call, kTimeoutMs);
    std::string text;
    if (!response || !dbus::MessageReader(response.get()).PopString(&text)) {
      state.SkipWithError("call failed");
      return;
    }
    benchmark::DoNotOptimize(text);
  });
  close(fd);
  // The connection is shut down before the last reference to the bus goes away at return.
  bus->ShutdownAndBlock();
  return seconds;
}

// Seconds per call.
double RawSdBusCall(benchmark::State& state) {
  // Makes the same call by hand: the "sh" signature carries the payload string and the descriptor,
  // as the proxy call does.
  sd_bus* bus = nullptr;
  if (sd_bus_open_system(&bus) < 0) {
    state.SkipWithError("no bus");
    return 0;
  }
  int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  const double seconds = zivera::bench::TimeIterations(state, [&] {
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    int r = sd_bus_call_method(bus, kService, kPath, kInterface, "Echo", &error,
                               &reply, "sh", Payload().c_str(), fd);
    const char* text = nullptr;
    // The reply is read only if the call succeeded. text points into the reply, so it is copied
    // before the reply is released.
    if (r >= 0)
      r = sd_bus_message_read(reply, "s", &text);
    std::string copy = text ? text : "";
    // Both cleanups run on success and on failure, so nothing builds up across iterations.
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    if (r < 0) {
      state.SkipWithError("call failed");
      return;
    }
    benchmark::DoNotOptimize(copy);
  });
  close(fd);
  sd_bus_flush_close_unref(bus);
  return seconds;
}

}  // namespace

// The service is declared after the daemon, so it is destroyed first and can shut its bus down
// while the daemon is still running. The ratio is printed only when both benchmarks produced a
// time.
int main(int argc, char** argv) {
  zivera::test::ScopedDBusDaemon daemon;
  std::string error;
  if (!daemon.Start(&error)) {
    fprintf(stderr, "bench_dbus: %s\n", error.c_str());
    return 1;
  }
  EchoService service;
  if (!service.Start()) {
    fprintf(stderr, "bench_dbus: cannot start the echo service\n");
    return 1;
  }
  zivera::bench::RatioHarness harness(/*rounds=*/3, /*min_time_seconds=*/0.5);
  // Add returns the id that Best and Ratio take below.
  const int raw = harness.Add("BM_RawSdBusCall", RawSdBusCall);
  const int proxy = harness.Add("BM_ProxyCall", ProxyCall);
  harness.Run(&argc, argv);
  if (harness.Ratio(proxy, raw) > 0) {
    printf("proxy call %.1f us, bare sd-bus call %.1f us\n",
           harness.Best(proxy) * 1e6, harness.Best(raw) * 1e6);
    zivera::bench::PrintRatio(harness.Ratio(proxy, raw));
  }
  return 0;
}
