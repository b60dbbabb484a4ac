// Generated bindings between a Remote and a Receiver in one process:
// packing, round trips of every field kind, versions, handles and invalid
// input.

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <vector>

#include "base/functional/bind.h"
#include "base/logging.h"
#include "base/run_loop.h"
#include "base/task/single_thread_task_executor.h"
#include "gtest/gtest.h"
#include "mojo/core/embedder/scoped_ipc_support.h"
#include "mojo/public/cpp/bindings/associated_receiver.h"
#include "mojo/public/cpp/bindings/associated_remote.h"
#include "mojo/public/cpp/bindings/receiver.h"
#include "mojo/public/cpp/bindings/remote.h"
#include "mojo/public/cpp/system/buffer.h"
#include "mojo/public/cpp/system/message_pipe.h"
#include "mojo/public/cpp/system/platform_handle.h"
#include "mojo/public/interfaces/tests/test_interfaces.mojom.h"
#include "testing/run_until.h"

namespace mojo {
namespace {

using test::Echo;
using ::zivera::test::RunUntil;

// Keeps a running total across calls and replies with the sum so far; every associated counter in
// EchoImpl shares one instance, so totals keep growing across all of them.
class CounterImpl : public test::Counter {
 public:
  void Add(int32_t amount, AddCallback callback) override {
    total_ += amount;
    std::move(callback).Run(total_);
  }

 private:
  int32_t total_ = 0;
};

// Its members are all public so tests can inspect what each call left behind; most methods store
// their argument, and the methods that reply send back what they were given.
class EchoImpl : public Echo {
 public:
  // Ping(41) answers 42.
  void Ping(uint64_t value, PingCallback callback) override {
    std::move(callback).Run(value + 1);
  }
  void Describe(test::EverythingPtr thing, DescribeCallback callback) override {
    std::move(callback).Run(std::move(thing));
  }
  // Kept so the test can read from the transported pipe end directly.
  void Send(ScopedMessagePipeHandle pipe) override { pipe_ = std::move(pipe); }
  void Return(ScopedMessagePipeHandle pipe, ReturnCallback callback) override {
    std::move(callback).Run(std::move(pipe));
  }
  void SendBuffer(ScopedSharedBufferHandle buffer, uint64_t size) override {
    buffer_ = std::move(buffer);
    buffer_size_ = size;
  }
  void SendFile(PlatformHandle file) override { file_ = std::move(file); }
  void SendEcho(PendingRemote<Echo> echo) override {
    echo_remote_ = std::move(echo);
  }
  void Bounce(PendingReceiver<Echo> echo) override {
    // Binds the received end to this same object, so calls made on the matching remote are served
    // here.
    bounced_ = std::make_unique<Receiver<Echo>>(this, std::move(echo));
  }
  void OldStyle(test::EchoPtr old_echo, test::EchoRequest request) override {
    // Only whether each legacy argument arrived usable is recorded.
    old_bound_ = old_echo.is_bound();
    request_valid_ = request.is_valid();
  }
  void Later(int32_t value) override { later_ = value; }
  void AddCounter(PendingAssociatedReceiver<test::Counter> counter) override {
    counters_.push_back(std::make_unique<AssociatedReceiver<test::Counter>>(
        &counter_, std::move(counter)));
  }
  // An unbound associated receiver is created here, and the reply carries its new remote end back
  // to the caller.
  void GetCounter(GetCounterCallback callback) override {
    counters_.push_back(
        std::make_unique<AssociatedReceiver<test::Counter>>(&counter_));
    std::move(callback).Run(counters_.back()->BindNewEndpointAndPassRemote());
  }
  void OldStyleCounter(AssociatedInterfaceRequest<test::Counter> c) override {
    // The legacy request type is the same type, so it takes the AddCounter path.
    AddCounter(std::move(c));
  }

  CounterImpl counter_;
  // Destroying one entry disconnects only that associated endpoint, as
  // AssociatedInterfacesShareThePipe checks.
  std::vector<std::unique_ptr<AssociatedReceiver<test::Counter>>> counters_;

  ScopedMessagePipeHandle pipe_;
  ScopedSharedBufferHandle buffer_;
  uint64_t buffer_size_ = 0;
  PlatformHandle file_;
  PendingRemote<Echo> echo_remote_;
  std::unique_ptr<Receiver<Echo>> bounced_;
  bool old_bound_ = false;
  bool request_valid_ = false;
  // Empty until Later runs, so a test can tell "no call" apart from a call with 0.
  std::optional<int32_t> later_;
};

class BindingsTest : public testing::Test {
 protected:
  // ipc_ is given executor_'s task runner, which works because executor_ is declared first and
  // therefore constructed first.
  BindingsTest()
      : ipc_(executor_.task_runner(),
             core::ScopedIPCSupport::ShutdownPolicy::CLEAN) {}

  base::SingleThreadTaskExecutor executor_;
  core::ScopedIPCSupport ipc_;
};

TEST_F(BindingsTest, PackingFollowsTheGeneratorAlgorithm) {
  // Worked example: a = byte 0 bit 0, c = bit 1, e = byte 1, b = 4, d = 8,
  // f = 16 (body offsets), 32 bytes in all.
  MessagePipe pipe;
  internal::Buffer buffer;
  internal::SerializationContext context;
  // Constructor arguments in field order a to f: a = true, b = 0x11223344, c = true, d =
  // 0x0102030405060708, e = -2, f = "hi".
  test::Packed packed(true, 0x11223344, true, 0x0102030405060708, -2, "hi");
  size_t at = test::internal::Packed_Serialize(&packed, &buffer, &context);
  const uint8_t* p = buffer.data() + at;
  // An 8-byte header plus 24 body bytes, where f's pointer occupies body bytes 16 to 23.
  EXPECT_EQ(internal::ReadWire<uint32_t>(p), 32u);
  // Wire offset = 8 + body offset; 0x03 is a and c set as bits 0 and 1 of one byte.
  EXPECT_EQ(p[8], 0x03);
  EXPECT_EQ(static_cast<int8_t>(p[9]), -2);
  EXPECT_EQ(internal::ReadWire<int32_t>(p + 12), 0x11223344);
  EXPECT_EQ(internal::ReadWire<int64_t>(p + 16), 0x0102030405060708);
  // Relative pointer: 24 + 8 = 32, the first byte after the struct.
  EXPECT_EQ(internal::ReadWire<uint64_t>(p + 24), 8u);  // string right after
  // String header: 8 bytes plus 2 characters gives 10, with a count of 2.
  EXPECT_EQ(internal::ReadWire<uint32_t>(p + 32), 10u);
  EXPECT_EQ(internal::ReadWire<uint32_t>(p + 36), 2u);
  EXPECT_EQ(std::memcmp(p + 40, "hi", 2), 0);
  // 32 struct bytes plus the 10-byte string padded to 16 gives 48.
  EXPECT_EQ(buffer.size(), 48u);
}

TEST_F(BindingsTest, VersionedStructSizesAndOlderReceivers) {
  internal::Buffer buffer;
  internal::SerializationContext context;
  test::Versioned v(7, 8, std::string("x"));
  size_t at = test::internal::Versioned_Serialize(&v, &buffer, &context);
  // The current struct is 32 bytes and reports version 2.
  EXPECT_EQ(buffer.Read<uint32_t>(at), 32u);
  EXPECT_EQ(buffer.Read<uint32_t>(at + 4), 2u);

  // A version-1 struct (24 bytes) is accepted; its newer field stays unset.
  std::vector<uint8_t> v1(24, 0);
  // Hand-built version-1 layout: a at byte 8, b at byte 16, and no room for c.
  internal::WriteWire<uint32_t>(v1.data(), 24);
  internal::WriteWire<uint32_t>(v1.data() + 4, 1);
  internal::WriteWire<int32_t>(v1.data() + 8, 5);
  internal::WriteWire<int64_t>(v1.data() + 16, 6);
  internal::ValidationContext ok(v1.data(), v1.size(), 0, 0);
  EXPECT_TRUE(test::internal::Versioned_Validate(v1.data(), &ok));
  test::Versioned out;
  internal::SerializationContext in;
  ASSERT_TRUE(test::internal::Versioned_Deserialize(v1.data(), &in, &out));
  EXPECT_EQ(out.a, 5);
  EXPECT_EQ(out.b, 6);
  EXPECT_FALSE(out.c.has_value());

  // Version 1 with the version-0 size is refused.
  internal::WriteWire<uint32_t>(v1.data(), 16);
  internal::ValidationContext bad(v1.data(), v1.size(), 0, 0);
  EXPECT_FALSE(test::internal::Versioned_Validate(v1.data(), &bad));
  EXPECT_EQ(
      bad.error(),
      internal::ValidationError::VALIDATION_ERROR_UNEXPECTED_STRUCT_HEADER);
}

TEST_F(BindingsTest, MalformedUnionsAndMapsAreRefused) {
  using VE = internal::ValidationError;
  // The inline union is 16 bytes, written as four 4-byte words: size, tag, then an 8-byte value.
  auto check_union = [](std::vector<uint32_t> words, bool nullable) {
    internal::ValidationContext context(
        reinterpret_cast<const uint8_t*>(words.data()), words.size() * 4, 0, 0);
    test::internal::Value_ValidateInline(
        reinterpret_cast<const uint8_t*>(words.data()), &context, nullable);
    return context.error();
  };
  // Size 16, tag 0, value 5 is accepted.
  EXPECT_EQ(check_union({16, 0, 5, 0}, false), VE::VALIDATION_ERROR_NONE);
  EXPECT_EQ(check_union({16, 9, 0, 0}, false),
            VE::VALIDATION_ERROR_UNKNOWN_UNION_TAG);
  // Size 0 marks a null union, which is refused unless nullable.
  EXPECT_EQ(check_union({0, 0, 0, 0}, false),
            VE::VALIDATION_ERROR_UNEXPECTED_NULL_POINTER);
  EXPECT_EQ(check_union({0, 0, 0, 0}, true), VE::VALIDATION_ERROR_NONE);
  // Size 8 is shorter than the 16-byte union.
  EXPECT_EQ(check_union({8, 0, 0, 0}, false),
            VE::VALIDATION_ERROR_ILLEGAL_MEMORY_RANGE);
  // A nested union sits behind a pointer and must be 16 bytes.
  EXPECT_EQ(check_union({16, 5, 8, 0, 12, 0, 0, 0}, false),
            VE::VALIDATION_ERROR_ILLEGAL_MEMORY_RANGE);
  // The pointer 8 at byte 8 lands on byte 16; the nested union there declared size 12 in the case
  // above and declares 16 here, with tag 0 and value 1.
  EXPECT_EQ(check_union({16, 5, 8, 0, 16, 0, 1, 0}, false),
            VE::VALIDATION_ERROR_NONE);

  auto check_map = [](uint32_t values_count) {
    // Each pointer is relative to where it sits: 8 at byte 8 reaches 16, 16 at byte 24 reaches 40
    // (keys), and 24 at byte 32 reaches 56 (values).
    std::vector<uint32_t> words = {
        16,
        0,
        8,
        0,  // WithMap, pointer to the map
        24,
        0,
        16,
        0,
        24,
        0,  // map header, keys and values pointers
        16,
        2,
        1,
        2,  // keys
        8 + 4 * values_count,
        values_count,
        10,
        20,  // values
    };
    internal::ValidationContext context(
        reinterpret_cast<const uint8_t*>(words.data()), words.size() * 4, 0, 0);
    test::internal::WithMap_Validate(
        reinterpret_cast<const uint8_t*>(words.data()), &context);
    return context.error();
  };
  EXPECT_EQ(check_map(2), VE::VALIDATION_ERROR_NONE);
  // A single value against two keys.
  EXPECT_EQ(check_map(1), VE::VALIDATION_ERROR_DIFFERENT_SIZED_ARRAYS_IN_MAP);
}

TEST_F(BindingsTest, RoundTripOfEveryFieldKind) {
  EchoImpl impl;
  Remote<Echo> remote;
  // remote creates the pipe, and the Receiver binds the other end in the same statement.
  Receiver<Echo> receiver(&impl, remote.BindNewPipeAndPassReceiver());

  auto thing = test::Everything::New();
  thing->flag = true;
  thing->maybe = -7;
  thing->color = test::Color::kBlue;
  thing->shape = test::Shape::kCircle;
  thing->bits = {true, false, true, true, false, false, false, false, true};
  thing->points.push_back(test::Point::New(1, 2));
  thing->points.push_back(test::Point::New(-3, 4));
  thing->fixed = {1, 2, 3, 4};
  thing->name = "name";
  thing->where = test::Point::New(9, 9);
  thing->labels = {"a", "", "ccc"};
  auto inner = test::Value::NewNested(test::Value::NewText("deep"));
  thing->value = test::Value::NewNested(std::move(inner));
  thing->values.push_back(test::Value::NewNumber(-5));
  thing->values.push_back(test::Value::NewPoint(test::Point::New(3, 4)));
  thing->values.push_back(test::Value::NewFlag(true));
  thing->values.push_back(test::Value::NewList({1, 2, 3}));
  thing->counts = {{"x", 1}, {"yy", 2}};
  thing->points_by_id[7] = test::Point::New(7, 7);
  // Cloned before sending, because thing is moved into the call.
  test::EverythingPtr expected = thing->Clone();

  test::EverythingPtr got;
  remote->Describe(
      std::move(thing),
      base::BindOnce([](test::EverythingPtr* out,
                        test::EverythingPtr thing) { *out = std::move(thing); },
                     &got));
  // The reply arrives asynchronously, so the test waits until got is set.
  ASSERT_TRUE(RunUntil([&] { return got != nullptr; }));
  EXPECT_TRUE(got->Equals(*expected));
  ASSERT_TRUE(got->value && got->value->is_nested());
  EXPECT_EQ(got->value->get_nested()->get_nested()->get_text(), "deep");
  EXPECT_EQ(got->values[3]->get_list(), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(got->counts.at("yy"), 2);

  // Nulls and absent values survive too.
  auto empty = test::Everything::New();
  empty->fixed = {0, 0, 0, 0};
  expected = empty->Clone();
  got.reset();
  remote->Describe(
      std::move(empty),
      base::BindOnce([](test::EverythingPtr* out,
                        test::EverythingPtr thing) { *out = std::move(thing); },
                     &got));
  ASSERT_TRUE(RunUntil([&] { return got != nullptr; }));
  EXPECT_TRUE(got->Equals(*expected));
  // Nullable fields left unset come back unset, not defaulted.
  EXPECT_FALSE(got->maybe.has_value());
  EXPECT_FALSE(got->where);
}

TEST_F(BindingsTest, HandlesTravelInsideMessages) {
  EchoImpl impl;
  Remote<Echo> remote;
  Receiver<Echo> receiver(&impl, remote.BindNewPipeAndPassReceiver());

  MessagePipe pipe;
  // handle1 travels over the interface pipe, and handle0 stays here to write into it.
  remote->Send(std::move(pipe.handle1));
  ScopedSharedBufferHandle buffer = SharedBufferHandle::Create(4096);
  ASSERT_TRUE(buffer.is_valid());
  {
    auto mapping = buffer->Map(4096);
    std::memcpy(mapping->get(), "shared", 6);
  }
  // A read-only clone is sent; the bytes written through the scoped mapping above must be visible
  // through it.
  remote->SendBuffer(buffer->Clone(SharedBufferHandle::AccessMode::READ_ONLY),
                     4096);
  int fds[2];
  // The write end of an OS pipe is sent as a platform handle, and the read end is kept here.
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  base::ScopedFD read_end(fds[0]);
  remote->SendFile(PlatformHandle(base::ScopedFD(fds[1])));
  // SendFile is the last call, so once file_ is set the earlier Send and SendBuffer calls have
  // been handled too.
  ASSERT_TRUE(RunUntil([&] { return impl.file_.is_valid(); }));

  ASSERT_TRUE(impl.pipe_.is_valid());
  // A message written on handle0 is read back from the handle1 that impl received.
  ASSERT_EQ(WriteMessageRaw(pipe.handle0.get(), "x", 1, {}), MOJO_RESULT_OK);
  std::vector<uint8_t> bytes;
  std::vector<ScopedHandle> handles;
  ASSERT_EQ(ReadMessageRaw(impl.pipe_.get(), &bytes, &handles), MOJO_RESULT_OK);
  EXPECT_EQ(bytes, std::vector<uint8_t>{'x'});

  ASSERT_TRUE(impl.buffer_.is_valid());
  EXPECT_EQ(impl.buffer_size_, 4096u);
  EXPECT_TRUE(impl.buffer_->IsReadOnly());
  auto mapping = impl.buffer_->Map(4096);
  ASSERT_TRUE(mapping);
  EXPECT_EQ(std::memcmp(mapping->get(), "shared", 6), 0);

  // Writing through the received descriptor must reach the read end kept here.
  ASSERT_EQ(write(impl.file_.GetFD(), "f", 1), 1);
  char c = 0;
  ASSERT_EQ(read(read_end.get(), &c, 1), 1);
  EXPECT_EQ(c, 'f');
}

TEST_F(BindingsTest, InterfaceEndsInsideMessages) {
  EchoImpl impl;
  Remote<Echo> remote;
  Receiver<Echo> receiver(&impl, remote.BindNewPipeAndPassReceiver());

  // A receiver sent over the pipe serves calls made on its remote.
  Remote<Echo> second;
  // Bounce binds the received end inside impl, so second's Ping is served there and 41 comes back
  // as 42.
  remote->Bounce(second.BindNewPipeAndPassReceiver());
  uint64_t answer = 0;
  second->Ping(
      41, base::BindOnce([](uint64_t* out, uint64_t v) { *out = v; }, &answer));
  ASSERT_TRUE(RunUntil([&] { return answer == 42; }));

  EchoImpl other;
  Receiver<Echo> other_receiver(&other);
  // impl only keeps this remote; validity is checked below.
  remote->SendEcho(other_receiver.BindNewPipeAndPassRemote());
  test::EchoPtr old_ptr;
  // MakeRequest binds old_ptr, and old_binding serves it, so it arrives bound.
  Binding<Echo> old_binding(&other, MakeRequest(&old_ptr));
  test::EchoPtr request_side;
  remote->OldStyle(std::move(old_ptr), MakeRequest(&request_side));
  // OldStyle is the last call, so waiting on it also covers SendEcho.
  ASSERT_TRUE(RunUntil([&] { return impl.old_bound_; }));
  EXPECT_TRUE(impl.echo_remote_.is_valid());
  EXPECT_TRUE(impl.request_valid_);
}

TEST_F(BindingsTest, AssociatedInterfacesShareThePipe) {
  EchoImpl impl;
  Remote<Echo> remote;
  Receiver<Echo> receiver(&impl, remote.BindNewPipeAndPassReceiver());

  // Used before its receiver has travelled: the call waits, then arrives.
  AssociatedRemote<test::Counter> counter;
  auto pending = counter.BindNewEndpointAndPassReceiver();
  std::vector<int32_t> totals;
  auto record = [&totals](int32_t total) { totals.push_back(total); };
  counter->Add(5, base::BindOnce(record));
  remote->AddCounter(std::move(pending));
  counter->Add(2, base::BindOnce(record));

  AssociatedInterfacePtr<test::Counter> old_counter;
  // The legacy request reaches AddCounter through OldStyleCounter.
  remote->OldStyleCounter(MakeRequest(&old_counter));
  old_counter->Add(10, base::BindOnce(record));

  AssociatedRemote<test::Counter> served;
  remote->GetCounter(base::BindOnce(
      [](AssociatedRemote<test::Counter>* out,
         PendingAssociatedRemote<test::Counter> pending) {
        out->Bind(std::move(pending));
      },
      &served));
  // served is bound only by GetCounter's reply, so its Add is sent after the three earlier calls.
  ASSERT_TRUE(RunUntil([&] { return served.is_bound(); }));
  served->Add(100, base::BindOnce(record));
  ASSERT_TRUE(RunUntil([&] { return totals.size() == 4; }));
  // One shared total: 5, then 5 + 2 = 7, then + 10 = 17, then + 100 = 117.
  EXPECT_EQ(totals, (std::vector<int32_t>{5, 7, 17, 117}));

  // Dropping one end tells the other; the pipe and the rest stay.
  bool counter_gone = false;
  counter.set_disconnect_handler(
      base::BindOnce([](bool* flag) { *flag = true; }, &counter_gone));
  // The first entry was added from pending, which is counter's far end.
  impl.counters_.front().reset();
  ASSERT_TRUE(RunUntil([&] { return counter_gone; }));
  EXPECT_TRUE(remote.is_connected());
  // served still answers after the loss, bringing the total to 118.
  served->Add(1, base::BindOnce(record));
  ASSERT_TRUE(RunUntil([&] { return totals.size() == 5; }));
}

TEST_F(BindingsTest, AssociatedEndsTravelInAVersion2Header) {
  MessagePipe pipe;
  // No Receiver owns handle1, so the test reads the message raw; the remote starts at version 0.
  Remote<Echo> remote(PendingRemote<Echo>(std::move(pipe.handle0), 0));
  AssociatedRemote<test::Counter> counter;
  remote->AddCounter(counter.BindNewEndpointAndPassReceiver());
  std::vector<uint8_t> bytes;
  std::vector<ScopedHandle> handles;
  ASSERT_EQ(ReadMessageRaw(pipe.handle1.get(), &bytes, &handles),
            MOJO_RESULT_OK);
  const uint32_t expected[] = {
      48, 2, 0,          9,
      0,  0, 0,          0,  // header, version 2, name 9, request id 0
      16, 0, 24,         0,  // payload and interface id array pointers
      16, 0, 0,          0,  // params: index 0 into the id array
      12, 1, 0x80000001, 0,  // the id, allocated by the remote's side
  };
  // The header is 48 bytes; the payload pointer 16 at byte 32 reaches 48, the id-array pointer 24
  // at byte 40 reaches 64, and the 16-byte array ends at 80.
  ASSERT_EQ(bytes.size(), sizeof(expected));
  EXPECT_EQ(std::memcmp(bytes.data(), expected, sizeof(expected)), 0);
}

TEST_F(BindingsTest, VersionQueryAndRequirement) {
  EchoImpl impl;
  Remote<Echo> remote;
  Receiver<Echo> receiver(&impl, remote.BindNewPipeAndPassReceiver());
  uint32_t version = 0;
  remote.QueryVersion(
      base::BindOnce([](uint32_t* out, uint32_t v) { *out = v; }, &version));
  ASSERT_TRUE(RunUntil([&] { return version != 0; }));
  // The reply sets both the callback value and remote.version().
  EXPECT_EQ(version, 3u);
  EXPECT_EQ(remote.version(), 3u);

  // A receiver that implements less closes the pipe on RequireVersion.
  Remote<Echo> old_remote;
  Receiver<Echo> old_receiver(&impl);
  // Set before Bind, because Bind copies the version into the client's description.
  old_receiver.set_interface_version(2);
  old_receiver.Bind(old_remote.BindNewPipeAndPassReceiver());
  bool disconnected = false;
  old_remote.set_disconnect_handler(
      base::BindOnce([](bool* flag) { *flag = true; }, &disconnected));
  old_remote.RequireVersion(3);
  // Sent after RequireVersion, so the pipe closes before it is dispatched and later_ stays empty.
  old_remote->Later(1);
  ASSERT_TRUE(RunUntil([&] { return disconnected; }));
  EXPECT_FALSE(impl.later_.has_value());
}

TEST_F(BindingsTest, DisconnectRunsHandlersAndDropsPendingReplies) {
  EchoImpl impl;
  Remote<Echo> remote;
  // Held by unique_ptr so the receiver can be destroyed partway through the test.
  auto receiver = std::make_unique<Receiver<Echo>>(
      &impl, remote.BindNewPipeAndPassReceiver());
  bool disconnected = false;
  remote.set_disconnect_handler(
      base::BindOnce([](bool* flag) { *flag = true; }, &disconnected));
  receiver.reset();
  ASSERT_TRUE(RunUntil([&] { return disconnected; }));
  EXPECT_FALSE(remote.is_connected());
  // The Remote stays bound after the peer closes; only is_connected turns false.
  EXPECT_TRUE(remote.is_bound());
}

// Messages sent just before the remote goes away are all delivered, and the
// disconnect is seen after them, however many were queued.
TEST_F(BindingsTest, MessagesBeforeThePeerClosesArriveThenTheDisconnect) {
  for (int32_t count : {1, 2, 5}) {
    SCOPED_TRACE(count);
    EchoImpl impl;
    Remote<Echo> remote;
    Receiver<Echo> receiver(&impl, remote.BindNewPipeAndPassReceiver());
    bool disconnected = false;
    std::optional<int32_t> last_before_disconnect;
    // The handler samples later_ at the moment of disconnect.
    receiver.set_disconnect_handler(base::BindOnce(
        [](bool* flag, std::optional<int32_t>* last, EchoImpl* impl) {
          *flag = true;
          *last = impl->later_;
        },
        &disconnected, &last_before_disconnect, &impl));
    for (int32_t i = 1; i <= count; ++i)
      remote->Later(i);
    // Each Later(i) stores i, so later_ equals count only if every message ran before the
    // disconnect.
    remote.reset();
    ASSERT_TRUE(RunUntil([&] { return disconnected; }));
    EXPECT_EQ(last_before_disconnect, count);
  }
}

TEST_F(BindingsTest, InvalidRequestClosesThePipe) {
  EchoImpl impl;
  MessagePipe pipe;
  // handle0 stays with the test so raw bytes can be written into it.
  Receiver<Echo> receiver(&impl,
                          PendingReceiver<Echo>(std::move(pipe.handle1)));
  bool disconnected = false;
  receiver.set_disconnect_handler(
      base::BindOnce([](bool* flag) { *flag = true; }, &disconnected));
  // Captures the log so the validation message can be checked.
  logging::ScopedLogCapture capture;
  // Ping (ordinal 0) sent without the ExpectsResponse flag.
  std::vector<uint8_t> bytes(24 + 16, 0);
  // A 24-byte header with every flag left zero, then a 16-byte params struct.
  internal::WriteWire<uint32_t>(bytes.data(), 24);
  internal::WriteWire<uint32_t>(bytes.data() + 24, 16);
  ASSERT_EQ(WriteMessageRaw(pipe.handle0.get(), bytes.data(), bytes.size(), {}),
            MOJO_RESULT_OK);
  ASSERT_TRUE(RunUntil([&] { return disconnected; }));
  EXPECT_TRUE(capture.Contains(
      "Invalid message: VALIDATION_ERROR_MESSAGE_HEADER_INVALID_FLAGS "
      "(mojo.test.Echo request)"));
}

}  // namespace
}  // namespace mojo
