/*
 * Exercises dbus::Bus end to end on top of the DBusDaemonTest fixture. A ServiceThread runs
 * TestService on its own thread and connection, and BusTest's client, connected in SetUp on the
 * test thread, calls it through an ObjectProxy. Blocking calls need the service on another thread
 * so its handlers can run while the caller waits. Asynchronous replies and signals are dispatched
 * by the test thread's executor loop, driven by Run. Each test starts its own service, and
 * TearDown shuts the client down before the fixture's own teardown.
 */
#include "dbus/bus.h"

#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/files/scoped_file.h"
#include "base/functional/bind.h"
#include "base/location.h"
#include "base/run_loop.h"
#include "base/task/single_thread_task_executor.h"
#include "base/threading/thread.h"
#include "base/time/time.h"
#include "dbus/exported_object.h"
#include "dbus/message.h"
#include "dbus/object_proxy.h"
#include "testing/dbus_daemon.h"

namespace dbus {
namespace {

// Name, interface and object path under which TestService is served and reached.
constexpr char kService[] = "org.zivera.DBusTest";
constexpr char kInterface[] = "org.zivera.DBusTest";
constexpr char kPath[] = "/org/zivera/DBusTest";
// Safety net only; the calls answer at once.
constexpr int kTimeoutMs = 25000;

// EXPECT rather than ASSERT lets it return a value. A failed connect still hands back the bus, and
// later calls on it try to connect again.
scoped_refptr<Bus> ConnectSystemBus() {
  Bus::Options options;
  options.bus_type = Bus::SYSTEM;
  auto bus = base::MakeRefCounted<Bus>(options);
  EXPECT_TRUE(bus->Connect());
  return bus;
}

// Reads until end of file or a read error, so it returns only once every write end of the pipe is
// closed.
std::string ReadAll(int fd) {
  std::string data;
  char buffer[256];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof(buffer))) > 0)
    data.append(buffer, n);
  return data;
}

// The read end of a pipe that holds |data| and whose write end is closed.
base::ScopedFD PipeWith(const std::string& data) {
  // The write end closes when write_end goes out of scope, which gives the reader end of file.
  // Data bigger than the pipe buffer would block the single write.
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0)
    return base::ScopedFD();
  base::ScopedFD read_end(fds[0]);
  base::ScopedFD write_end(fds[1]);
  if (write(write_end.get(), data.data(), data.size()) !=
      static_cast<ssize_t>(data.size())) {
    // A short write returns an invalid descriptor, closing both ends.
    return base::ScopedFD();
  }
  return read_end;
}

// Serves org.zivera.DBusTest at /org/zivera/DBusTest on |bus|.
class TestService {
 public:
  // Every handler is exported on kInterface at the one kPath object. An export failure is
  // recorded, but construction goes on.
  explicit TestService(Bus* bus) {
    object_ = bus->GetExportedObject(ObjectPath(kPath));
    Export("Relay", &TestService::Relay);
    Export("Echo", &TestService::Echo);
    Export("Emit", &TestService::Emit);
    Export("Fail", &TestService::Fail);
    Export("Hold", &TestService::Hold);
    Export("Drop", &TestService::Drop);
    Export("NullReply", &TestService::NullReply);
  }

 private:
  using Sender = ExportedObject::ResponseSender;

  void Export(const std::string& method,
              void (TestService::*handler)(MethodCall*, Sender)) {
    EXPECT_TRUE(object_->ExportMethodAndBlock(
        kInterface, method, base::BindRepeating(handler, this)));
  }

  // (h input, s suffix) -> (h output, u length): output holds what was
  // read from input followed by the suffix.
  void Relay(MethodCall* call, Sender sender) {
    MessageReader reader(call);
    base::ScopedFD input;
    std::string suffix;
    // A call whose body is not a descriptor followed by a string gets an InvalidArgs error reply
    // instead.
    if (!reader.PopFileDescriptor(&input) || !reader.PopString(&suffix)) {
      std::move(sender).Run(ErrorResponse::FromMethodCall(
          call, "org.freedesktop.DBus.Error.InvalidArgs", "want (hs)"));
      return;
    }
    // With input "hello " and suffix "world", the new pipe holds "hello world" and the length sent
    // back is 11.
    std::string data = ReadAll(input.get()) + suffix;
    base::ScopedFD output = PipeWith(data);
    std::unique_ptr<Response> response = Response::FromMethodCall(call);
    MessageWriter writer(response.get());
    writer.AppendFileDescriptor(output.get());
    writer.AppendUint32(data.size());
    std::move(sender).Run(std::move(response));
  }

  // (s, a(si), ay, v) back unchanged.
  void Echo(MethodCall* call, Sender sender) {
    // Each part is read and rewritten in the same order, so the reply's signature matches the
    // call's. Failed pops are ignored and leave default values.
    MessageReader reader(call);
    std::unique_ptr<Response> response = Response::FromMethodCall(call);
    MessageWriter writer(response.get());
    std::string text;
    reader.PopString(&text);
    writer.AppendString(text);
    MessageReader array_reader(nullptr);
    reader.PopArray(&array_reader);
    MessageWriter array_writer(nullptr);
    writer.OpenArray("(si)", &array_writer);
    while (array_reader.HasMoreData()) {
      MessageReader entry_reader(nullptr);
      array_reader.PopStruct(&entry_reader);
      std::string name;
      int32_t value = 0;
      entry_reader.PopString(&name);
      entry_reader.PopInt32(&value);
      MessageWriter entry_writer(nullptr);
      array_writer.OpenStruct(&entry_writer);
      entry_writer.AppendString(name);
      entry_writer.AppendInt32(value);
      array_writer.CloseContainer(&entry_writer);
    }
    writer.CloseContainer(&array_writer);
    const uint8_t* bytes = nullptr;
    size_t length = 0;
    reader.PopArrayOfBytes(&bytes, &length);
    writer.AppendArrayOfBytes(bytes, length);
    MessageReader variant_reader(nullptr);
    reader.PopVariant(&variant_reader);
    int32_t inner = 0;
    variant_reader.PopInt32(&inner);
    MessageWriter variant_writer(nullptr);
    writer.OpenVariant("i", &variant_writer);
    variant_writer.AppendInt32(inner);
    writer.CloseContainer(&variant_writer);
    std::move(sender).Run(std::move(response));
  }

  // (s text): emits Event(text, 7), then replies.
  void Emit(MethodCall* call, Sender sender) {
    MessageReader reader(call);
    std::string text;
    reader.PopString(&text);
    Signal signal(kInterface, "Event");
    MessageWriter writer(&signal);
    writer.AppendString(text);
    writer.AppendInt32(7);
    // The signal leaves before the reply, so a caller blocked on Emit has the signal on its way
    // when the call returns.
    object_->SendSignal(&signal);
    std::move(sender).Run(Response::FromMethodCall(call));
  }

  // Replies with a fixed custom error name and message that ErrorRepliesReachTheCaller checks.
  void Fail(MethodCall* call, Sender sender) {
    std::move(sender).Run(ErrorResponse::FromMethodCall(
        call, "org.zivera.DBusTest.Error.Nope", "nope happened"));
  }

  // Never answers while the service lives.
  void Hold(MethodCall*, Sender sender) { held_.push_back(std::move(sender)); }

  // Lets the sender be destroyed unrun. The test shows the caller then receives
  // org.freedesktop.DBus.Error.Failed with "no reply was sent".
  void Drop(MethodCall*, Sender) {}

  // Running the sender with null also produces an error reply, "error occurred in NullReply".
  void NullReply(MethodCall*, Sender sender) { std::move(sender).Run(nullptr); }

  ExportedObject* object_ = nullptr;
  // Holding senders here keeps Hold's calls unanswered, unlike Drop. They are released only when
  // the service is destroyed.
  std::vector<Sender> held_;
};

// A TestService with its own connection and thread, so that the test's
// thread can make blocking calls to it.
class ServiceThread {
 public:
  ServiceThread() : thread_("DBusTestService") {}
  // A thread that never started has no bus or service to clean up.
  ~ServiceThread() {
    if (!thread_.IsRunning())
      return;
    // Service and bus are destroyed on the service thread, where they were created, before that
    // thread stops.
    RunAndWait([this] {
      service_.reset();
      bus_->ShutdownAndBlock();
      bus_.reset();
    });
    thread_.Stop();
  }

  // The bus is created on the service thread, so Connect attaches it to that thread's loop. False
  // means either the thread or the name request failed.
  bool Start() {
    if (!thread_.Start())
      return false;
    bool owned = false;
    RunAndWait([this, &owned] {
      bus_ = ConnectSystemBus();
      owned = bus_->RequestOwnershipAndBlock(kService, Bus::REQUIRE_PRIMARY);
      service_ = std::make_unique<TestService>(bus_.get());
    });
    return owned;
  }

 private:
  // Blocking on the promise keeps task and done alive for the posted closure, which captures them
  // by reference. It must not be called from the service thread itself, which would then wait on
  // its own queue.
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
  scoped_refptr<Bus> bus_;
  std::unique_ptr<TestService> service_;
};

class BusTest : public zivera::test::DBusDaemonTest {
 protected:
  // executor_ is constructed with the fixture, before SetUp, so the client bus finds a task runner
  // and is attached to this thread's loop.
  void SetUp() override {
    DBusDaemonTest::SetUp();
    client_ = ConnectSystemBus();
    proxy_ = client_->GetObjectProxy(kService, ObjectPath(kPath));
    // GetObjectProxy returns null only if the client failed to connect.
    ASSERT_NE(proxy_, nullptr);
  }

  void TearDown() override {
    // The client is shut down before the daemon fixture tears down.
    client_->ShutdownAndBlock();
    DBusDaemonTest::TearDown();
  }

  // Runs the loop until |loop| quits, with a generous safety net.
  void Run(base::RunLoop* loop) {
    // If the expected callback never comes, the delayed quit ends the loop after 60 seconds, and
    // the test's checks then fail instead of hanging.
    executor_.task_runner()->PostDelayedTask(FROM_HERE, loop->QuitClosure(),
                                             base::Seconds(60));
    loop->Run();
  }

  base::SingleThreadTaskExecutor executor_;
  scoped_refptr<Bus> client_;
  ObjectProxy* proxy_ = nullptr;
};

TEST_F(BusTest, FileDescriptorsTravelInCallsAndReplies) {
  ServiceThread service;
  // Start must succeed so that the name is owned before the call; otherwise the call could not
  // reach the service.
  ASSERT_TRUE(service.Start());

  MethodCall call(kInterface, "Relay");
  MessageWriter writer(&call);
  base::ScopedFD input = PipeWith("hello ");
  ASSERT_TRUE(input.is_valid());
  writer.AppendFileDescriptor(input.get());
  writer.AppendString("world");
  std::unique_ptr<Response> response =
      proxy_->CallMethodAndBlock(&call, kTimeoutMs);
  ASSERT_NE(response, nullptr);

  MessageReader reader(response.get());
  base::ScopedFD output;
  uint32_t length = 0;
  ASSERT_TRUE(reader.PopFileDescriptor(&output));
  ASSERT_TRUE(reader.PopUint32(&length));
  EXPECT_EQ(ReadAll(output.get()), "hello world");
  // Six bytes from the input pipe plus the five-byte suffix give 11.
  EXPECT_EQ(length, 11u);
}

TEST_F(BusTest, ContainersSurviveTheBus) {
  ServiceThread service;
  ASSERT_TRUE(service.Start());

  MethodCall call(kInterface, "Echo");
  MessageWriter writer(&call);
  writer.AppendString("text");
  MessageWriter array(nullptr);
  writer.OpenArray("(si)", &array);
  // Two entries, one negative, check that struct order and signed values survive.
  for (int32_t i : {-1, 2}) {
    MessageWriter entry(nullptr);
    array.OpenStruct(&entry);
    entry.AppendString("entry" + std::to_string(i));
    entry.AppendInt32(i);
    array.CloseContainer(&entry);
  }
  writer.CloseContainer(&array);
  // Zero and 255 are the byte array's edge values.
  const uint8_t bytes[] = {0, 255, 7};
  writer.AppendArrayOfBytes(bytes, sizeof(bytes));
  MessageWriter variant(nullptr);
  writer.OpenVariant("i", &variant);
  variant.AppendInt32(42);
  writer.CloseContainer(&variant);

  std::unique_ptr<Response> response =
      proxy_->CallMethodAndBlock(&call, kTimeoutMs);
  ASSERT_NE(response, nullptr);
  // The reply signature shows that every container came back with the same type.
  EXPECT_EQ(response->GetSignature(), "sa(si)ayv");
  MessageReader reader(response.get());
  std::string text;
  ASSERT_TRUE(reader.PopString(&text));
  EXPECT_EQ(text, "text");
  MessageReader array_reader(nullptr);
  ASSERT_TRUE(reader.PopArray(&array_reader));
  for (int32_t i : {-1, 2}) {
    MessageReader entry(nullptr);
    ASSERT_TRUE(array_reader.PopStruct(&entry));
    std::string name;
    int32_t value = 0;
    ASSERT_TRUE(entry.PopString(&name));
    ASSERT_TRUE(entry.PopInt32(&value));
    EXPECT_EQ(name, "entry" + std::to_string(i));
    EXPECT_EQ(value, i);
  }
  EXPECT_FALSE(array_reader.HasMoreData());
  const uint8_t* echoed = nullptr;
  size_t length = 0;
  ASSERT_TRUE(reader.PopArrayOfBytes(&echoed, &length));
  EXPECT_EQ(std::vector<uint8_t>(echoed, echoed + length),
            std::vector<uint8_t>(bytes, bytes + sizeof(bytes)));
  MessageReader variant_reader(nullptr);
  ASSERT_TRUE(reader.PopVariant(&variant_reader));
  int32_t inner = 0;
  ASSERT_TRUE(variant_reader.PopInt32(&inner));
  EXPECT_EQ(inner, 42);
}

TEST_F(BusTest, SignalReachesConnectedCallback) {
  ServiceThread service;
  ASSERT_TRUE(service.Start());

  base::RunLoop loop;
  int signals = 0;
  std::string text;
  int32_t number = 0;
  bool connected = false;
  // Both callbacks run on this thread's loop. The second reports whether the match on Event was
  // set up.
  proxy_->ConnectToSignal(
      kInterface, "Event",
      base::BindRepeating(
          [](int* signals, std::string* text, int32_t* number,
             base::RunLoop* loop, Signal* signal) {
            ++*signals;
            MessageReader reader(signal);
            reader.PopString(text);
            reader.PopInt32(number);
            loop->Quit();
          },
          &signals, &text, &number, &loop),
      base::BindOnce([](bool* connected, const std::string&, const std::string&,
                        bool success) { *connected = success; },
                     &connected));

  MethodCall call(kInterface, "Emit");
  MessageWriter writer(&call);
  writer.AppendString("ping");
  // The blocking call returns after Emit's reply. The signal is then dispatched by Run, whose loop
  // the signal callback quits.
  ASSERT_NE(proxy_->CallMethodAndBlock(&call, kTimeoutMs), nullptr);
  Run(&loop);

  EXPECT_TRUE(connected);
  // Exactly one delivery shows the signal was not duplicated.
  EXPECT_EQ(signals, 1);
  EXPECT_EQ(text, "ping");
  EXPECT_EQ(number, 7);
}

TEST_F(BusTest, CallToAbsentServiceFails) {
  // No ServiceThread runs here, so no connection owns this name and the daemon answers in its
  // place.
  ObjectProxy* absent =
      client_->GetObjectProxy("org.zivera.Absent", ObjectPath("/"));
  MethodCall call("org.zivera.Absent", "Anything");
  Error error;
  EXPECT_EQ(
      absent->CallMethodAndBlockWithErrorDetails(&call, kTimeoutMs, &error),
      nullptr);
  EXPECT_EQ(error.name(), "org.freedesktop.DBus.Error.ServiceUnknown");
}

TEST_F(BusTest, UnansweredCallEndsAtItsTimeout) {
  ServiceThread service;
  ASSERT_TRUE(service.Start());
  MethodCall call(kInterface, "Hold");
  Error error;
  // Hold never answers, so only the 200 ms timeout ends the call. The test checks that some error
  // is set, not its name.
  EXPECT_EQ(proxy_->CallMethodAndBlockWithErrorDetails(&call, 200, &error),
            nullptr);
  EXPECT_TRUE(error.IsValid());
}

TEST_F(BusTest, ErrorRepliesReachTheCaller) {
  ServiceThread service;
  ASSERT_TRUE(service.Start());
  struct Case {
    const char* method;
    const char* name;
    const char* message;  // null: not checked
  } cases[] = {
      {"Fail", "org.zivera.DBusTest.Error.Nope", "nope happened"},
      // A handler that drops its sender still answers.
      {"Drop", "org.freedesktop.DBus.Error.Failed", "no reply was sent"},
      {"NullReply", "org.freedesktop.DBus.Error.Failed",
       "error occurred in NullReply"},
      {"Missing", "org.freedesktop.DBus.Error.UnknownMethod", nullptr},
  };
  for (const Case& c : cases) {
    // SCOPED_TRACE labels each failure with the method being called.
    SCOPED_TRACE(c.method);
    MethodCall call(kInterface, c.method);
    Error error;
    EXPECT_EQ(
        proxy_->CallMethodAndBlockWithErrorDetails(&call, kTimeoutMs, &error),
        nullptr);
    EXPECT_EQ(error.name(), c.name);
    if (c.message) {
      EXPECT_EQ(error.message(), c.message);
    }
  }
}

TEST_F(BusTest, AsyncCallsAnswerOnTheLoop) {
  // Service and client share this thread's loop.
  scoped_refptr<Bus> service_bus = ConnectSystemBus();
  // Both connections were made on this thread after the executor existed, so one loop dispatches
  // the service's handlers and the client's replies. A blocking call here would wait while the
  // loop that must run the handler stands still, so only non-blocking calls are used.
  ASSERT_TRUE(
      service_bus->RequestOwnershipAndBlock(kService, Bus::REQUIRE_PRIMARY));
  TestService service(service_bus.get());

  base::RunLoop loop;
  int answers = 0;
  // Quits after the second answer, whichever of the two arrives first.
  auto done = [&answers, &loop] {
    if (++answers == 2)
      loop.Quit();
  };
  bool emitted = false;
  MethodCall emit(kInterface, "Emit");
  MessageWriter(&emit).AppendString("x");
  // No one subscribes to Emit's signal here; only the reply matters.
  proxy_->CallMethod(
      &emit, kTimeoutMs,
      base::BindOnce(
          [](bool* emitted, std::function<void()> done, Response* response) {
            *emitted = response != nullptr;
            done();
          },
          &emitted, done));
  std::string error_name;
  MethodCall fail(kInterface, "Fail");
  proxy_->CallMethodWithErrorResponse(
      &fail, kTimeoutMs,
      base::BindOnce(
          [](std::string* error_name, std::function<void()> done,
             Response* response, ErrorResponse* error) {
            // An error reply arrives as an ErrorResponse with a null Response.
            EXPECT_EQ(response, nullptr);
            if (error)
              *error_name = error->GetErrorName();
            done();
          },
          &error_name, done));
  Run(&loop);

  EXPECT_EQ(answers, 2);
  EXPECT_TRUE(emitted);
  EXPECT_EQ(error_name, "org.zivera.DBusTest.Error.Nope");
  // Shutting the service bus down here drops its exported object while service, which the handlers
  // are bound to, still exists.
  service_bus->ShutdownAndBlock();
}

TEST_F(BusTest, HandlerMayMakeBlockingCalls) {
  // As a daemon does: a method handler on the loop calls another service
  // synchronously before it answers.
  ServiceThread service;
  // The backend runs on its own thread, so the forwarder's blocking call from this thread's loop
  // can be answered.
  ASSERT_TRUE(service.Start());
  scoped_refptr<Bus> forwarder_bus = ConnectSystemBus();
  ASSERT_TRUE(forwarder_bus->RequestOwnershipAndBlock("org.zivera.Forwarder",
                                                      Bus::REQUIRE_PRIMARY));
  ObjectProxy* backend =
      forwarder_bus->GetObjectProxy(kService, ObjectPath(kPath));
  ExportedObject* forwarder =
      forwarder_bus->GetExportedObject(ObjectPath("/org/zivera/Forwarder"));
  // The forwarder bus was connected on this thread, so Forward runs on this loop and blocks it
  // during the relay call.
  ASSERT_TRUE(forwarder->ExportMethodAndBlock(
      "org.zivera.Forwarder", "Forward",
      base::BindRepeating(
          [](ObjectProxy* backend, MethodCall* call,
             ExportedObject::ResponseSender sender) {
            MethodCall relay(kInterface, "Relay");
            MessageWriter writer(&relay);
            base::ScopedFD input = PipeWith("via ");
            writer.AppendFileDescriptor(input.get());
            writer.AppendString("forwarder");
            std::unique_ptr<Response> relayed =
                backend->CallMethodAndBlock(&relay, kTimeoutMs);
            base::ScopedFD output;
            std::unique_ptr<Response> response = Response::FromMethodCall(call);
            // If the relay fails or carries no descriptor, the reply is empty, PopString fails,
            // and answer stays empty for the final check.
            if (relayed &&
                MessageReader(relayed.get()).PopFileDescriptor(&output))
              MessageWriter(response.get()).AppendString(ReadAll(output.get()));
            std::move(sender).Run(std::move(response));
          },
          backend)));

  base::RunLoop loop;
  std::string answer;
  MethodCall forward("org.zivera.Forwarder", "Forward");
  client_
      ->GetObjectProxy("org.zivera.Forwarder",
                       ObjectPath("/org/zivera/Forwarder"))
      ->CallMethod(
          &forward, kTimeoutMs,
          base::BindOnce(
              [](std::string* answer, base::RunLoop* loop, Response* response) {
                if (response)
                  MessageReader(response).PopString(answer);
                loop->Quit();
              },
              &answer, &loop));
  Run(&loop);
  // The input "via " plus the suffix "forwarder" comes back through the backend's pipe.
  EXPECT_EQ(answer, "via forwarder");
  forwarder_bus->ShutdownAndBlock();
}

TEST_F(BusTest, NameHasOneOwnerAtATime) {
  scoped_refptr<Bus> first = ConnectSystemBus();
  scoped_refptr<Bus> second = ConnectSystemBus();
  // REQUIRE_PRIMARY does not queue. While first holds the name second is refused, and once second
  // owns it first is refused in turn.
  EXPECT_TRUE(first->RequestOwnershipAndBlock("org.zivera.Owned",
                                              Bus::REQUIRE_PRIMARY));
  EXPECT_FALSE(second->RequestOwnershipAndBlock("org.zivera.Owned",
                                                Bus::REQUIRE_PRIMARY));
  // Releasing frees the name at once for the other connection.
  EXPECT_TRUE(first->ReleaseOwnership("org.zivera.Owned"));
  EXPECT_TRUE(second->RequestOwnershipAndBlock("org.zivera.Owned",
                                               Bus::REQUIRE_PRIMARY));
  EXPECT_FALSE(first->RequestOwnershipAndBlock("org.zivera.Owned",
                                               Bus::REQUIRE_PRIMARY));
}

}  // namespace
}  // namespace dbus
