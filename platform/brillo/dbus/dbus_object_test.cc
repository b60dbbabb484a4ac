/*
 * Tests DBusObject end to end. A Calculator service runs on its own thread with its own bus
 * connection and owns the test name, while the main thread calls it as a client through an object
 * proxy. The tests cover typed, error-returning and deferred handlers, Introspect output, argument
 * checking before dispatch, and signals before and after the object is destroyed. Every access to
 * the Calculator goes through RunOnService, so its counter and object are only touched on the
 * service thread.
 */
#include "brillo/dbus/dbus_object.h"

#include <functional>
#include <future>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/run_loop.h"
#include "base/task/single_thread_task_executor.h"
#include "base/task/single_thread_task_runner.h"
#include "base/threading/thread.h"
#include "base/time/time.h"
#include "brillo/dbus/async_event_sequencer.h"
#include "brillo/dbus/dbus_method_invoker.h"
#include "brillo/errors/error_codes.h"
#include "dbus/bus.h"
#include "dbus/object_proxy.h"
#include "testing/dbus_daemon.h"

namespace brillo::dbus_utils {
namespace {

constexpr char kService[] = "org.zivera.BrilloTest";
constexpr char kInterface[] = "org.zivera.BrilloTest";
constexpr char kPath[] = "/org/zivera/BrilloTest";
// Upper bound, in milliseconds, for each blocking client call.
constexpr int kTimeoutMs = 25000;

// A failed Connect is recorded as a test failure, but the bus is still returned.
scoped_refptr<dbus::Bus> ConnectSystemBus() {
  dbus::Bus::Options options;
  options.bus_type = dbus::Bus::SYSTEM;
  auto bus = base::MakeRefCounted<dbus::Bus>(options);
  EXPECT_TRUE(bus->Connect());
  return bus;
}

// An object with typed handlers of every kind.
class Calculator {
 public:
  // The object manager argument is null, as DBusObject's constructor requires.
  explicit Calculator(const scoped_refptr<dbus::Bus>& bus)
      : object_(nullptr, bus, dbus::ObjectPath(kPath)) {
    DBusInterface* interface = object_.AddOrGetInterface(kInterface);
    interface->AddSimpleMethodHandler("Add", base::Unretained(this),
                                      &Calculator::Add);
    // A raw |this| is accepted as the Instance just as base::Unretained(this) is.
    interface->AddSimpleMethodHandler("Reset", this, &Calculator::Reset);
    interface->AddSimpleMethodHandler("Status", base::Unretained(this),
                                      &Calculator::Status);
    interface->AddSimpleMethodHandlerWithError("Split", base::Unretained(this),
                                               &Calculator::Split);
    interface->AddSimpleMethodHandlerWithError(
        "Explode", base::Unretained(this), &Calculator::Explode);
    interface->AddSimpleMethodHandler("Notify", base::Unretained(this),
                                      &Calculator::Notify);
    interface->AddMethodHandler("Later", base::Unretained(this),
                                &Calculator::Later);
    // Must come after Split is added, since NameArguments aborts for unknown methods. The counts
    // match Split's one input and two results.
    interface->NameArguments("Split", {"text"}, {"head", "tail"});
    changed_ = interface->RegisterSignal<std::string, int32_t>(
        "Changed", {"text", "length"});
  }

  // |exported| is set only through the sequencer's completion action and is returned immediately.
  // This relies on RegisterAsync running its callback before it returns.
  bool Register() {
    bool exported = false;
    AsyncEventSequencer sequencer;
    object_.RegisterAsync(sequencer.GetHandler("Failed to export", true));
    sequencer.OnAllTasksCompletedCall(AsyncEventSequencer::CompletionAction(
        [&exported](bool success) { exported = success; }));
    return exported;
  }

  int calls() const { return calls_; }
  std::weak_ptr<DBusSignal<std::string, int32_t>> changed() const {
    return changed_;
  }

 private:
  int32_t Add(int32_t a, int32_t b) {
    ++calls_;
    return a + b;
  }

  void Reset() { ++calls_; }

  // Does not count as a call. Two pointer outputs and a void result give a reply with signature
  // "si".
  void Status(std::string* state, int32_t* calls) {
    *state = "ready";
    *calls = calls_;
  }

  // Two results out of one input; an error without a space.
  bool Split(ErrorPtr* error,
             const std::string& text,
             std::string* head,
             std::string* tail) {
    ++calls_;
    // Splits at the first space only. For example, "left right" gives "left" and "right", while "a
    // b c" gives "a" and "b c".
    size_t space = text.find(' ');
    if (space == std::string::npos) {
      // A D-Bus-domain error; the tests expect its code to become the error name seen by the
      // client and its message to pass through unchanged.
      Error::AddTo(error, FROM_HERE, errors::dbus::kDomain,
                   "org.zivera.BrilloTest.Error.NoSpace",
                   "no space in " + text);
      return false;
    }
    *head = text.substr(0, space);
    *tail = text.substr(space + 1);
    return true;
  }

  // Fails with an error outside the D-Bus domain.
  bool Explode(ErrorPtr* error) {
    ++calls_;
    // An error from another domain; the tests expect the client to see the generic Failed name
    // with this message.
    Error::AddTo(error, FROM_HERE, "calculator", "boom", "it exploded");
    return false;
  }

  // Answers from a task posted to the loop, or not at all.
  void Later(std::unique_ptr<DBusMethodResponse<std::string, int32_t>> response,
             const std::string& text) {
    ++calls_;
    // Returning drops the response unanswered. The client then gets Failed, as the AsyncHandlers
    // test expects.
    if (text == "drop")
      return;
    // The response is moved into a task on the service thread's loop, so the answer goes out after
    // the handler has returned.
    base::SingleThreadTaskRunner::GetCurrentDefault()->PostTask(
        FROM_HERE,
        base::OnceClosure([response = std::move(response), text]() mutable {
          if (text == "fail") {
            response->ReplyWithError(FROM_HERE, errors::dbus::kDomain,
                                     "org.zivera.BrilloTest.Error.Later",
                                     "failed later");
            return;
          }
          // For example, "now" is answered with "now!" and 3.
          response->Return(text + "!", static_cast<int32_t>(text.size()));
        }));
  }

  void Notify(const std::string& text) {
    ++calls_;
    // Emits Changed with the text and its length; "hello" gives 5.
    changed_->Send(text, static_cast<int32_t>(text.size()));
  }

  DBusObject object_;
  std::shared_ptr<DBusSignal<std::string, int32_t>> changed_;
  int calls_ = 0;
};

class DBusObjectTest : public zivera::test::DBusDaemonTest {
 protected:
  // The service bus, name ownership and Calculator are all created on the service thread, so
  // handlers later run there. |registered| can be captured by reference because RunOnService waits
  // for the task.
  void SetUp() override {
    DBusDaemonTest::SetUp();
    ASSERT_TRUE(thread_.Start());
    bool registered = false;
    RunOnService([this, &registered] {
      service_bus_ = ConnectSystemBus();
      // The client proxy addresses the service by this name, so ownership must be taken before any
      // call is made.
      service_bus_->RequestOwnershipAndBlock(kService,
                                             dbus::Bus::REQUIRE_PRIMARY);
      calculator_ = std::make_unique<Calculator>(service_bus_);
      registered = calculator_->Register();
    });
    ASSERT_TRUE(registered);
    // The client bus lives on the main thread; executor_ gives that thread the task runner the bus
    // and RunLoop need.
    client_ = ConnectSystemBus();
    proxy_ = client_->GetObjectProxy(kService, dbus::ObjectPath(kPath));
  }

  void TearDown() override {
    // The Calculator, which unregisters its object, is destroyed before the service bus shuts
    // down, and both happen on the service thread. If a test has already destroyed the Calculator,
    // the reset does nothing.
    RunOnService([this] {
      calculator_.reset();
      service_bus_->ShutdownAndBlock();
    });
    thread_.Stop();
    client_->ShutdownAndBlock();
    DBusDaemonTest::TearDown();
  }

  void RunOnService(std::function<void()> task) {
    std::promise<void> done;
    // |task| and |done| are captured by reference, which stays valid because this function blocks
    // until the task has signalled completion.
    thread_.task_runner()->PostTask(FROM_HERE,
                                    base::OnceClosure([&task, &done] {
                                      task();
                                      done.set_value();
                                    }));
    done.get_future().wait();
  }

  int ServiceCalls() {
    int calls = 0;
    // calls_ is read on the service thread, where the handlers increment it.
    RunOnService([this, &calls] { calls = calculator_->calls(); });
    return calls;
  }

  std::unique_ptr<dbus::Response> Call(dbus::MethodCall* call,
                                       dbus::Error* error) {
    // On failure this returns null and fills |error| with the D-Bus error name and message.
    return proxy_->CallMethodAndBlockWithErrorDetails(call, kTimeoutMs, error);
  }

  base::SingleThreadTaskExecutor executor_;
  base::Thread thread_{"BrilloTestService"};
  scoped_refptr<dbus::Bus> service_bus_;
  std::unique_ptr<Calculator> calculator_;
  scoped_refptr<dbus::Bus> client_;
  dbus::ObjectProxy* proxy_ = nullptr;
};

TEST_F(DBusObjectTest, TypedHandlersReadArgumentsAndWriteResults) {
  dbus::Error error;
  dbus::MethodCall add(kInterface, "Add");
  dbus::MessageWriter add_writer(&add);
  add_writer.AppendInt32(2);
  add_writer.AppendInt32(-5);
  std::unique_ptr<dbus::Response> sum = Call(&add, &error);
  ASSERT_NE(sum, nullptr);
  dbus::MessageReader sum_reader(sum.get());
  int32_t value = 0;
  ASSERT_TRUE(sum_reader.PopInt32(&value));
  // 2 + -5 = -3, and the reply holds nothing after it.
  EXPECT_EQ(value, -3);
  EXPECT_FALSE(sum_reader.HasMoreData());

  dbus::MethodCall reset(kInterface, "Reset");
  std::unique_ptr<dbus::Response> empty = Call(&reset, &error);
  ASSERT_NE(empty, nullptr);
  // A void handler with no outputs replies with no values at all.
  EXPECT_EQ(empty->GetSignature(), "");

  dbus::MethodCall status(kInterface, "Status");
  std::unique_ptr<dbus::Response> state = Call(&status, &error);
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->GetSignature(), "si");
  dbus::MessageReader state_reader(state.get());
  std::string state_name;
  int32_t calls = 0;
  ASSERT_TRUE(state_reader.PopString(&state_name));
  ASSERT_TRUE(state_reader.PopInt32(&calls));
  EXPECT_EQ(state_name, "ready");
  // Two, for Add and Reset; Status itself does not count.
  EXPECT_EQ(calls, 2);

  dbus::MethodCall split(kInterface, "Split");
  dbus::MessageWriter(&split).AppendString("left right");
  std::unique_ptr<dbus::Response> parts = Call(&split, &error);
  ASSERT_NE(parts, nullptr);
  dbus::MessageReader parts_reader(parts.get());
  std::string head;
  std::string tail;
  ASSERT_TRUE(parts_reader.PopString(&head));
  ASSERT_TRUE(parts_reader.PopString(&tail));
  EXPECT_EQ(head, "left");
  EXPECT_EQ(tail, "right");
}

TEST_F(DBusObjectTest, IntrospectionDescribesMethodsAndSignals) {
  dbus::MethodCall introspect("org.freedesktop.DBus.Introspectable",
                              "Introspect");
  dbus::Error error;
  std::unique_ptr<dbus::Response> response = Call(&introspect, &error);
  ASSERT_NE(response, nullptr) << error.message();
  std::string xml;
  ASSERT_TRUE(dbus::MessageReader(response.get()).PopString(&xml));

  // Methods appear in the order they were added, then the signal. Only Split's and Changed's
  // arguments carry names, and the signal's arguments have no direction.
  const std::string expected_interface =
      "  <interface name=\"org.zivera.BrilloTest\">\n"
      "    <method name=\"Add\">\n"
      "      <arg type=\"i\" direction=\"in\"/>\n"
      "      <arg type=\"i\" direction=\"in\"/>\n"
      "      <arg type=\"i\" direction=\"out\"/>\n"
      "    </method>\n"
      "    <method name=\"Reset\"/>\n"
      "    <method name=\"Status\">\n"
      "      <arg type=\"s\" direction=\"out\"/>\n"
      "      <arg type=\"i\" direction=\"out\"/>\n"
      "    </method>\n"
      "    <method name=\"Split\">\n"
      "      <arg name=\"text\" type=\"s\" direction=\"in\"/>\n"
      "      <arg name=\"head\" type=\"s\" direction=\"out\"/>\n"
      "      <arg name=\"tail\" type=\"s\" direction=\"out\"/>\n"
      "    </method>\n"
      "    <method name=\"Explode\"/>\n"
      "    <method name=\"Notify\">\n"
      "      <arg type=\"s\" direction=\"in\"/>\n"
      "    </method>\n"
      "    <method name=\"Later\">\n"
      "      <arg type=\"s\" direction=\"in\"/>\n"
      "      <arg type=\"s\" direction=\"out\"/>\n"
      "      <arg type=\"i\" direction=\"out\"/>\n"
      "    </method>\n"
      "    <signal name=\"Changed\">\n"
      "      <arg name=\"text\" type=\"s\"/>\n"
      "      <arg name=\"length\" type=\"i\"/>\n"
      "    </signal>\n"
      "  </interface>\n";
  EXPECT_NE(xml.find(expected_interface), std::string::npos) << xml;
  EXPECT_NE(xml.find("<interface name=\"org.freedesktop.DBus.Introspectable\">"),
            std::string::npos);
  // The document ends with the 8-character closing "</node>\n".
  EXPECT_EQ(xml.rfind("</node>\n"), xml.size() - 8);
  // Answering Introspect runs no Calculator handler.
  EXPECT_EQ(ServiceCalls(), 0);
}

TEST_F(DBusObjectTest, AsyncHandlersAnswerLaterOnceAndOnlyOnce) {
  struct Case {
    const char* text;
    // Each case expects either a reply (null error name) or a specific D-Bus error name.
    const char* error_name;  // null: a reply
  } cases[] = {
      {"now", nullptr},
      {"fail", "org.zivera.BrilloTest.Error.Later"},
      {"drop", "org.freedesktop.DBus.Error.Failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    dbus::MethodCall later(kInterface, "Later");
    dbus::MessageWriter(&later).AppendString(c.text);
    dbus::Error error;
    std::unique_ptr<dbus::Response> response = Call(&later, &error);
    if (c.error_name) {
      EXPECT_EQ(response, nullptr);
      // "fail" yields the handler's own error name; "drop" yields Failed, from the response being
      // destroyed without an answer.
      EXPECT_EQ(error.name(), c.error_name);
      continue;
    }
    ASSERT_NE(response, nullptr) << error.message();
    EXPECT_EQ(response->GetSignature(), "si");
    dbus::MessageReader reader(response.get());
    std::string text;
    ASSERT_TRUE(reader.PopString(&text));
    EXPECT_EQ(text, "now!");
  }
  dbus::MethodCall mistyped(kInterface, "Later");
  dbus::MessageWriter(&mistyped).AppendInt32(1);
  dbus::Error error;
  // An int32 where a string is expected is rejected as InvalidArgs before Later runs.
  EXPECT_EQ(Call(&mistyped, &error), nullptr);
  EXPECT_EQ(error.name(), "org.freedesktop.DBus.Error.InvalidArgs");
  // Three: one per case. The mistyped call never reached the handler.
  EXPECT_EQ(ServiceCalls(), 3);
}

TEST_F(DBusObjectTest, HandlerErrorsBecomeDBusErrors) {
  dbus::Error error;
  dbus::MethodCall split(kInterface, "Split");
  dbus::MessageWriter(&split).AppendString("word");
  EXPECT_EQ(Call(&split, &error), nullptr);
  EXPECT_EQ(error.name(), "org.zivera.BrilloTest.Error.NoSpace");
  EXPECT_EQ(error.message(), "no space in word");

  dbus::MethodCall explode(kInterface, "Explode");
  EXPECT_EQ(Call(&explode, &error), nullptr);
  EXPECT_EQ(error.name(), "org.freedesktop.DBus.Error.Failed");
  EXPECT_EQ(error.message(), "it exploded");
}

TEST_F(DBusObjectTest, TypedClientCallsAndResults) {
  ErrorPtr error;
  // Uses the typed client helpers instead of building the message by hand.
  std::unique_ptr<dbus::Response> response = CallMethodAndBlock(
      proxy_, kInterface, "Split", &error, std::string("one two"));
  std::string head;
  std::string tail;
  ASSERT_TRUE(ExtractMethodCallResults(response.get(), &error, &head, &tail));
  EXPECT_EQ(head, "one");
  EXPECT_EQ(tail, "two");
  EXPECT_EQ(error, nullptr);

  // Reading more or other values than the reply holds fails.
  int32_t number = 0;
  // The reply holds two strings, so reading an int32, or three values, fails.
  EXPECT_FALSE(ExtractMethodCallResults(response.get(), &error, &number));
  EXPECT_FALSE(
      ExtractMethodCallResults(response.get(), &error, &head, &tail, &head));
  // Cleared so the next call's error check starts from null.
  error.reset();

  response = CallMethodAndBlock(proxy_, kInterface, "Split", &error,
                                std::string("one"));
  EXPECT_EQ(response, nullptr);
  ASSERT_NE(error, nullptr);
  // The failed call's error arrives in the D-Bus domain, with the service's error name as its
  // code.
  EXPECT_EQ(error->GetDomain(), errors::dbus::kDomain);
  EXPECT_EQ(error->GetCode(), "org.zivera.BrilloTest.Error.NoSpace");
  EXPECT_EQ(error->GetMessage(), "no space in one");
}

TEST_F(DBusObjectTest, MismatchedArgumentsAreRejectedBeforeTheHandler) {
  struct Case {
    const char* name;
    std::function<void(dbus::MessageWriter*)> write;
  } cases[] = {
      {"wrong type",
       [](dbus::MessageWriter* w) {
         w->AppendString("2");
         w->AppendInt32(3);
       }},
      {"missing", [](dbus::MessageWriter* w) { w->AppendInt32(2); }},
      {"extra",
       [](dbus::MessageWriter* w) {
         w->AppendInt32(2);
         w->AppendInt32(3);
         w->AppendInt32(4);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dbus::MethodCall add(kInterface, "Add");
    dbus::MessageWriter writer(&add);
    c.write(&writer);
    dbus::Error error;
    EXPECT_EQ(Call(&add, &error), nullptr);
    EXPECT_EQ(error.name(), "org.freedesktop.DBus.Error.InvalidArgs");
    // All three cases produce this same message, whatever the mismatch is.
    EXPECT_EQ(error.message(), "failed to read arguments");
  }
  // No case reached Add, so the counter stays at zero.
  EXPECT_EQ(ServiceCalls(), 0);
}

TEST_F(DBusObjectTest, SignalsReachSubscribersUntilTheObjectGoes) {
  base::RunLoop loop;
  std::string text;
  int32_t length = 0;
  // The callback stores both values and quits the loop, which ends loop.Run below.
  proxy_->ConnectToSignal(kInterface, "Changed",
                          base::BindRepeating(
                              [](std::string* text, int32_t* length,
                                 base::RunLoop* loop, dbus::Signal* signal) {
                                dbus::MessageReader reader(signal);
                                reader.PopString(text);
                                reader.PopInt32(length);
                                loop->Quit();
                              },
                              &text, &length, &loop),
                          dbus::ObjectProxy::OnConnectedCallback());
  dbus::MethodCall notify(kInterface, "Notify");
  dbus::MessageWriter(&notify).AppendString("hello");
  dbus::Error error;
  // Notify sends the signal from the service; the loop below then waits for it to arrive on the
  // main thread.
  ASSERT_NE(Call(&notify, &error), nullptr);
  // A 60-second cap, so the test ends even if the signal never arrives.
  executor_.task_runner()->PostDelayedTask(FROM_HERE, loop.QuitClosure(),
                                           base::Seconds(60));
  loop.Run();
  EXPECT_EQ(text, "hello");
  EXPECT_EQ(length, 5);

  // A signal kept past its object sends nothing.
  bool sent = true;
  RunOnService([this, &sent] {
    // The signal is locked into a shared_ptr before the object is destroyed, so it outlives the
    // object.
    std::shared_ptr<DBusSignal<std::string, int32_t>> signal =
        calculator_->changed().lock();
    // Released before deleting, so calculator_ is left null and TearDown's reset has nothing to
    // free.
    Calculator* calculator = calculator_.release();
    delete calculator;
    if (signal)
      sent = signal->Send("late", 4);
  });
  // A signal kept past its object reports that it sent nothing.
  EXPECT_FALSE(sent);
}

}  // namespace
}  // namespace brillo::dbus_utils
