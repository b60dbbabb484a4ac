// The zivera.vnc.mojom messages byte for byte, and the malformed messages
// that validation must refuse (closing the pipe) without dispatching them.

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/functional/bind.h"
#include "base/logging.h"
#include "base/run_loop.h"
#include "base/task/single_thread_task_executor.h"
#include "gtest/gtest.h"
#include "mojo/core/embedder/scoped_ipc_support.h"
#include "mojo/public/cpp/bindings/receiver.h"
#include "mojo/public/cpp/bindings/remote.h"
#include "mojo/public/cpp/system/buffer.h"
#include "mojo/public/cpp/system/message_pipe.h"
#include "mojo/zivera_vnc.mojom.h"

namespace zivera::vnc::mojom {
namespace {

// Little-endian bytes laid out by hand.
class Bytes {
 public:
  // U8 through I64 append the value's in-memory bytes, so the layout is little-endian only when
  // the host is; every message below is assembled from these calls.
  Bytes& U8(uint8_t v) { return Put(&v, 1); }
  Bytes& U32(uint32_t v) { return Put(&v, 4); }
  Bytes& I32(int32_t v) { return Put(&v, 4); }
  Bytes& U64(uint64_t v) { return Put(&v, 8); }
  Bytes& I64(int64_t v) { return Put(&v, 8); }
  // Text appends the raw characters with no terminator or length, so callers write the array
  // header first; for example, U32(12).U32(4).Text("clip") is an 8-byte header plus 4 bytes.
  Bytes& Text(const std::string& s) { return Put(s.data(), s.size()); }
  // Appends zero bytes up to the next multiple of 8 and adds nothing if the size is already
  // aligned; for example, 24 header + 8 params header + I32 + U8 is 37 bytes, which pads to 40.
  Bytes& PadTo8() {
    while (data_.size() % 8)
      data_.push_back(0);
    return *this;
  }
  // Message header, version 0 (no request id) or 1.
  Bytes& Header(uint32_t name, uint32_t flags = 0, uint64_t request_id = 0) {
    // Any non-zero flags selects the 32-byte version-1 layout with a trailing request id, so
    // Header(0, 1, 1) is 32 bytes and Header(0) is 24; the "request id in a version-0 header" case
    // gets the other mix by patching flags afterwards.
    bool v1 = flags != 0;
    // The words in order are total header size, version, a zero word, the method ordinal at offset
    // 12, the flags at offset 16, and a zero word; the malformed-message cases patch offsets 12
    // and 16 directly.
    U32(v1 ? 32 : 24).U32(v1 ? 1 : 0).U32(0).U32(name).U32(flags).U32(0);
    if (v1)
      U64(request_id);
    return *this;
  }
  // Returns a reference to the internal vector, which the tests compare directly against captured
  // message bytes.
  const std::vector<uint8_t>& get() const { return data_; }
  // Set32 and Set64 overwrite a field at an absolute byte offset of an already built message, to
  // corrupt one field of a valid message; |at| plus the width must lie inside data_ because memcpy
  // is not range checked.
  void Set32(size_t at, uint32_t v) { std::memcpy(&data_[at], &v, 4); }
  void Set64(size_t at, uint64_t v) { std::memcpy(&data_[at], &v, 8); }

 private:
  // The single append path shared by every writer above; each writer returns *this so calls chain.
  Bytes& Put(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    data_.insert(data_.end(), b, b + n);
    return *this;
  }
  std::vector<uint8_t> data_;
};

// A display list {5, "eDP-1", 1920x1080, primary} behind the pointer field
// at |field| (offset of the field in the message).
void AppendDisplayArray(Bytes* b) {
  // Array header of 16 bytes (8-byte header plus one 8-byte element pointer) with count 1; the
  // pointer value 8 is relative to the pointer's own position at array offset 8, so it lands at
  // offset 16, just past the array.
  b->U32(16).U32(1).U64(8);  // array
  // DisplayInfo struct of 40 bytes: 8 header, int64 id 5, name pointer, two int32 sizes, then a
  // one-byte bool padded; 8+8+8+4+4+1 = 33 rounds to 40, and the name pointer at struct offset 16
  // with value 24 reaches offset 40, right after the struct.
  b->U32(40).U32(0).I64(5).U64(24).I32(1920).I32(1080).U8(1).PadTo8();
  // String header size 13 is 8 header bytes plus the 5 characters, count 5, padded to 16.
  b->U32(13).U32(5).Text("eDP-1").PadTo8();  // name
}

// The same single display that AppendDisplayArray encodes, so typed calls and hand-built bytes can
// be compared.
std::vector<DisplayInfoPtr> OneDisplay() {
  std::vector<DisplayInfoPtr> displays;
  displays.push_back(DisplayInfo::New(5, "eDP-1", 1920, 1080, true));
  return displays;
}

// Implements every interface in the module, so one object can be bound as the receiver of any of
// them; each method only increments calls, which Deliver reads to decide whether a message was
// dispatched.
class Recorder : public FrameConsumer,
                 public DisplayObserver,
                 public ClipboardObserver,
                 public FrameSinkCaptureService,
                 public InputInjectionService,
                 public ZiveraVncService {
 public:
  void OnFrame(mojo::ScopedSharedBufferHandle,
               uint64_t,
               uint32_t,
               uint32_t,
               uint32_t,
               int64_t,
               std::vector<DamageRectPtr>) override {
    ++calls;
  }
  void OnStreamStopped() override { ++calls; }
  void OnDisplaysChanged(std::vector<DisplayInfoPtr>) override { ++calls; }
  void OnClipboardChanged(const std::string&) override { ++calls; }
  // Replies immediately with OneDisplay(), which the response test expects to come back encoded as
  // AppendDisplayArray.
  void GetDisplays(GetDisplaysCallback callback) override {
    ++calls;
    std::move(callback).Run(OneDisplay());
  }
  void StartCapture(int64_t,
                    mojo::PendingRemote<FrameConsumer>,
                    StartCaptureCallback callback) override {
    // Replies with kOk, which the response test expects as an int32 0 in the reply params.
    ++calls;
    std::move(callback).Run(CaptureResult::kOk);
  }
  void StopCapture(int64_t) override { ++calls; }
  void AddDisplayObserver(mojo::PendingRemote<DisplayObserver>) override {
    ++calls;
  }
  void SetViewerActive(bool) override { ++calls; }
  void InjectKey(int32_t, bool) override { ++calls; }
  void InjectPointer(int32_t, int32_t, uint8_t, int8_t, int64_t) override {
    ++calls;
  }
  void InjectText(const std::string&) override { ++calls; }
  void AddClipboardObserver(mojo::PendingRemote<ClipboardObserver>) override {
    ++calls;
  }
  void BindFrameSinkCaptureService(
      mojo::PendingReceiver<FrameSinkCaptureService>) override {
    ++calls;
  }
  void BindInputInjectionService(
      mojo::PendingReceiver<InputInjectionService>) override {
    ++calls;
  }
  // Counts dispatched calls of any method; Deliver treats exactly 1 as accepted.
  int calls = 0;
};

class ZiveraVncMojomTest : public testing::Test {
 public:
  // The executor must exist before ipc_ takes its task runner; member declaration order guarantees
  // this.
  ZiveraVncMojomTest()
      : ipc_(executor_.task_runner(),
             mojo::core::ScopedIPCSupport::ShutdownPolicy::CLEAN) {}

  // Binds a version-0 Remote to one pipe end, makes the call, then reads the raw message from the
  // other end without running the loop, so the call must write synchronously; only the first
  // message is read, and its handle count is reported through |num_handles|.
  template <typename Interface>
  std::vector<uint8_t> Capture(std::function<void(Interface*)> call,
                               size_t* num_handles) {
    mojo::MessagePipe pipe;
    mojo::Remote<Interface> remote(
        mojo::PendingRemote<Interface>(std::move(pipe.handle0), 0));
    call(remote.get());
    std::vector<uint8_t> bytes;
    std::vector<mojo::ScopedHandle> handles;
    EXPECT_EQ(mojo::ReadMessageRaw(pipe.handle1.get(), &bytes, &handles),
              MOJO_RESULT_OK);
    *num_handles = handles.size();
    return bytes;
  }

  // Writes |bytes| to a receiver of |Interface| and reports whether it was
  // dispatched; expects the pipe to close when it was not.
  template <typename Interface>
  bool Deliver(const std::vector<uint8_t>& bytes, size_t num_buffers) {
    // A fresh pipe and Recorder per call, so calls and closure reflect only this message.
    mojo::MessagePipe pipe;
    Recorder recorder;
    mojo::Receiver<Interface> receiver(
        &recorder, mojo::PendingReceiver<Interface>(std::move(pipe.handle1)));
    bool closed = false;
    receiver.set_disconnect_handler(
        base::BindOnce([](bool* flag) { *flag = true; }, &closed));
    std::vector<mojo::ScopedHandle> handles;
    // Attaches |num_buffers| fresh 4096-byte shared buffers so handle indices in the message refer
    // to real handles; zero buffers makes any handle index unresolvable.
    for (size_t i = 0; i < num_buffers; ++i) {
      handles.emplace_back(mojo::Handle(
          mojo::SharedBufferHandle::Create(4096).release().value()));
    }
    EXPECT_EQ(mojo::WriteMessageRaw(pipe.handle0.get(), bytes.data(),
                                    bytes.size(), std::move(handles)),
              MOJO_RESULT_OK);
    // Pumps the loop at most 1000 times and stops as soon as the receiver disconnects or a method
    // runs.
    for (int i = 0; i < 1000 && !closed && recorder.calls == 0; ++i)
      base::RunLoop().RunUntilIdle();
    // Exactly one outcome must occur: dispatched with the pipe open, or refused with the pipe
    // closed; neither or both fails here.
    EXPECT_NE(closed, recorder.calls == 1);
    return recorder.calls == 1;
  }

  base::SingleThreadTaskExecutor executor_;
  mojo::core::ScopedIPCSupport ipc_;
};

// For each method, the typed call is serialised and compared byte for byte with the hand layout
// and expected handle count; every name is a per-interface ordinal starting at 0.
TEST_F(ZiveraVncMojomTest, RequestsAreEncodedAtTheFixedOffsets) {
  struct Case {
    const char* what;
    std::function<std::vector<uint8_t>(ZiveraVncMojomTest*, size_t*)> capture;
    Bytes expected;
    size_t handles;
  };
  // T returns its argument unchanged; the lambda is then converted to the capture member during
  // aggregate initialisation.
  auto T = [](auto f) { return f; };
  std::vector<Case> cases;

  cases.push_back(
      {"BindFrameSinkCaptureService", T([](ZiveraVncMojomTest* t, size_t* n) {
         return t->Capture<ZiveraVncService>(
             [](ZiveraVncService* s) {
               mojo::Remote<FrameSinkCaptureService> r;
               s->BindFrameSinkCaptureService(r.BindNewPipeAndPassReceiver());
             },
             n);
       }),
       Bytes().Header(0).U32(16).U32(0).U32(0).U32(0), 1});
  cases.push_back(
      {"BindInputInjectionService", T([](ZiveraVncMojomTest* t, size_t* n) {
         return t->Capture<ZiveraVncService>(
             [](ZiveraVncService* s) {
               mojo::Remote<InputInjectionService> r;
               s->BindInputInjectionService(r.BindNewPipeAndPassReceiver());
             },
             n);
       }),
       Bytes().Header(1).U32(16).U32(0).U32(0).U32(0), 1});
  cases.push_back({"GetDisplays", T([](ZiveraVncMojomTest* t, size_t* n) {
                     return t->Capture<FrameSinkCaptureService>(
                         [](FrameSinkCaptureService* s) {
                           s->GetDisplays(base::BindOnce(
                               [](std::vector<DisplayInfoPtr>) {}));
                         },
                         n);
                   }),
                   Bytes().Header(0, 1, 1).U32(8).U32(0), 0});
  cases.push_back({"StartCapture", T([](ZiveraVncMojomTest* t, size_t* n) {
                     return t->Capture<FrameSinkCaptureService>(
                         [](FrameSinkCaptureService* s) {
                           mojo::Receiver<FrameConsumer> r(nullptr);
                           s->StartCapture(
                               0x1122334455667788, r.BindNewPipeAndPassRemote(),
                               base::BindOnce([](CaptureResult) {}));
                         },
                         n);
                   }),
                   Bytes()
                       .Header(1, 1, 1)
                       .U32(24)
                       .U32(0)
                       .I64(0x1122334455667788)
                       .U32(0)
                       .U32(0),
                   1});
  cases.push_back({"StopCapture", T([](ZiveraVncMojomTest* t, size_t* n) {
                     return t->Capture<FrameSinkCaptureService>(
                         [](FrameSinkCaptureService* s) { s->StopCapture(7); },
                         n);
                   }),
                   Bytes().Header(2).U32(16).U32(0).I64(7), 0});
  cases.push_back({"AddDisplayObserver",
                   T([](ZiveraVncMojomTest* t, size_t* n) {
                     return t->Capture<FrameSinkCaptureService>(
                         [](FrameSinkCaptureService* s) {
                           mojo::Receiver<DisplayObserver> r(nullptr);
                           s->AddDisplayObserver(r.BindNewPipeAndPassRemote());
                         },
                         n);
                   }),
                   Bytes().Header(3).U32(16).U32(0).U32(0).U32(0), 1});
  cases.push_back(
      {"SetViewerActive", T([](ZiveraVncMojomTest* t, size_t* n) {
         return t->Capture<FrameSinkCaptureService>(
             [](FrameSinkCaptureService* s) { s->SetViewerActive(true); }, n);
       }),
       Bytes().Header(4).U32(16).U32(0).U8(1).PadTo8(), 0});
  cases.push_back(
      {"InjectKey", T([](ZiveraVncMojomTest* t, size_t* n) {
         return t->Capture<InputInjectionService>(
             [](InputInjectionService* s) { s->InjectKey(30, true); }, n);
       }),
       Bytes().Header(0).U32(16).U32(0).I32(30).U8(1).PadTo8(), 0});
  cases.push_back({"InjectPointer", T([](ZiveraVncMojomTest* t, size_t* n) {
                     return t->Capture<InputInjectionService>(
                         [](InputInjectionService* s) {
                           s->InjectPointer(10, 20, 5, -1, 99);
                         },
                         n);
                   }),
                   Bytes()
                       .Header(1)
                       .U32(32)
                       .U32(0)
                       .I32(10)
                       .I32(20)
                       .U8(5)
                       .U8(0xFF)
                       .PadTo8()
                       .I64(99),
                   0});
  cases.push_back(
      {"InjectText", T([](ZiveraVncMojomTest* t, size_t* n) {
         return t->Capture<InputInjectionService>(
             [](InputInjectionService* s) { s->InjectText("h\xC3\xA9llo"); },
             n);
       }),
       Bytes()
           .Header(2)
           .U32(16)
           .U32(0)
           .U64(8)
           .U32(14)
           .U32(6)
           .Text("h\xC3\xA9llo")
           .PadTo8(),
       0});
  cases.push_back(
      {"AddClipboardObserver", T([](ZiveraVncMojomTest* t, size_t* n) {
         return t->Capture<InputInjectionService>(
             [](InputInjectionService* s) {
               mojo::Receiver<ClipboardObserver> r(nullptr);
               s->AddClipboardObserver(r.BindNewPipeAndPassRemote());
             },
             n);
       }),
       Bytes().Header(3).U32(16).U32(0).U32(0).U32(0), 1});
  cases.push_back({"OnFrame", T([](ZiveraVncMojomTest* t, size_t* n) {
                     return t->Capture<FrameConsumer>(
                         [](FrameConsumer* s) {
                           std::vector<DamageRectPtr> damage;
                           damage.push_back(DamageRect::New(1, 2, 3, 4));
                           s->OnFrame(mojo::SharedBufferHandle::Create(8192),
                                      8192, 64, 32, 256, -9, std::move(damage));
                         },
                         n);
                   }),
                   Bytes()
                       .Header(0)
                       .U32(48)
                       .U32(0)
                       .U32(0)
                       .U32(64)
                       .U64(8192)
                       .U32(32)
                       .U32(256)
                       .I64(-9)
                       .U64(8)  // params
                       .U32(16)
                       .U32(1)
                       .U64(8)  // damage array
                       .U32(24)
                       .U32(0)
                       .I32(1)
                       .I32(2)
                       .I32(3)
                       .I32(4),  // DamageRect
                   1});
  cases.push_back({"OnStreamStopped", T([](ZiveraVncMojomTest* t, size_t* n) {
                     return t->Capture<FrameConsumer>(
                         [](FrameConsumer* s) { s->OnStreamStopped(); }, n);
                   }),
                   Bytes().Header(1).U32(8).U32(0), 0});
  {
    // Built in a block because AppendDisplayArray appends through a pointer rather than chaining.
    Bytes b;
    b.Header(0).U32(16).U32(0).U64(8);
    AppendDisplayArray(&b);
    cases.push_back(
        {"OnDisplaysChanged", T([](ZiveraVncMojomTest* t, size_t* n) {
           return t->Capture<DisplayObserver>(
               [](DisplayObserver* s) { s->OnDisplaysChanged(OneDisplay()); },
               n);
         }),
         b, 0});
  }
  cases.push_back(
      {"OnClipboardChanged", T([](ZiveraVncMojomTest* t, size_t* n) {
         return t->Capture<ClipboardObserver>(
             [](ClipboardObserver* s) { s->OnClipboardChanged("clip"); }, n);
       }),
       Bytes()
           .Header(0)
           .U32(16)
           .U32(0)
           .U64(8)
           .U32(12)
           .U32(4)
           .Text("clip")
           .PadTo8(),
       0});

  // SCOPED_TRACE labels any failure with the method name.
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    size_t handles = 0;
    EXPECT_EQ(c.capture(this, &handles), c.expected.get());
    EXPECT_EQ(handles, c.handles);
    // What we send, we accept.
    if (std::string(c.what) != "GetDisplays" &&
        std::string(c.what) != "StartCapture") {
      continue;
    }
    EXPECT_TRUE(Deliver<FrameSinkCaptureService>(c.expected.get(), c.handles));
  }
}

// Writes raw requests into a bound Recorder and checks the raw replies: each echoes the method
// name, has flags 2 and carries the request id 1 from the request.
TEST_F(ZiveraVncMojomTest, ResponsesAreEncodedAtTheFixedOffsets) {
  struct Case {
    Bytes request;
    size_t handles;
    Bytes response;
  };
  Bytes displays;
  // The GetDisplays reply uses the same display layout as the observer message, behind a version-1
  // header with flags 2.
  displays.Header(0, 2, 1).U32(16).U32(0).U64(8);
  AppendDisplayArray(&displays);
  std::vector<Case> cases = {
      {Bytes().Header(0, 1, 1).U32(8).U32(0), 0, displays},
      {Bytes().Header(1, 1, 1).U32(24).U32(0).I64(3).U32(0).U32(0), 1,
       Bytes().Header(1, 2, 1).U32(16).U32(0).I32(0).U32(0)},
  };
  for (auto& c : cases) {
    mojo::MessagePipe pipe;
    Recorder recorder;
    mojo::Receiver<FrameSinkCaptureService> receiver(
        &recorder, mojo::PendingReceiver<FrameSinkCaptureService>(
                       std::move(pipe.handle1)));
    std::vector<mojo::ScopedHandle> handles;
    // StartCapture carries a consumer handle, so a real message pipe end is attached at index 0.
    if (c.handles) {
      mojo::MessagePipe consumer;
      handles.emplace_back(mojo::Handle(consumer.handle0.release().value()));
    }
    ASSERT_EQ(mojo::WriteMessageRaw(pipe.handle0.get(), c.request.get().data(),
                                    c.request.get().size(), std::move(handles)),
              MOJO_RESULT_OK);
    std::vector<uint8_t> bytes;
    std::vector<mojo::ScopedHandle> received;
    // The reply is written by Recorder during dispatch, so the loop runs until a message is
    // readable on the sending end, at most 1000 times.
    for (int i = 0;
         i < 1000 && mojo::ReadMessageRaw(pipe.handle0.get(), &bytes,
                                          &received) != MOJO_RESULT_OK;
         ++i) {
      base::RunLoop().RunUntilIdle();
    }
    EXPECT_EQ(bytes, c.response.get());
  }
}

// Each case corrupts one field of a valid message, expects Deliver to report no dispatch, and
// expects the named validation error in the log.
TEST_F(ZiveraVncMojomTest, MalformedMessagesAreRefused) {
  // Clipboard offsets: params header at 24, string pointer at 32 (value 8, so 40), string size at
  // 40, count at 44, characters at 48.
  Bytes clipboard = Bytes()
                        .Header(0)
                        .U32(16)
                        .U32(0)
                        .U64(8)
                        .U32(12)
                        .U32(4)
                        .Text("clip")
                        .PadTo8();
  // Frame offsets: handle index at 32, damage pointer at 64, array count at 76, element pointer at
  // 80, DamageRect header at 88.
  Bytes frame = Bytes()
                    .Header(0)
                    .U32(48)
                    .U32(0)
                    .U32(0)
                    .U32(64)
                    .U64(8192)
                    .U32(32)
                    .U32(256)
                    .I64(0)
                    .U64(8)
                    .U32(16)
                    .U32(1)
                    .U64(8)
                    .U32(24)
                    .U32(0)
                    .I32(0)
                    .I32(0)
                    .I32(64)
                    .I32(32);
  // Display offsets: array at 40, element pointer at 48, DisplayInfo at 56, name pointer at 72.
  Bytes displays = Bytes().Header(0).U32(16).U32(0).U64(8);
  AppendDisplayArray(&displays);

  struct Case {
    const char* what;
    const char* error;
    std::function<bool(ZiveraVncMojomTest*)> deliver;
  };
  // Each helper copies the valid base, applies the edit, and returns a closure holding the edited
  // copy by value, so cases do not affect each other or the final positive checks.
  auto clip = [&](std::function<void(Bytes*)> edit) {
    Bytes b = clipboard;
    edit(&b);
    return [b](ZiveraVncMojomTest* t) {
      return t->Deliver<ClipboardObserver>(b.get(), 0);
    };
  };
  auto on_frame = [&](std::function<void(Bytes*)> edit, size_t buffers = 1) {
    Bytes b = frame;
    edit(&b);
    return [b, buffers](ZiveraVncMojomTest* t) {
      return t->Deliver<FrameConsumer>(b.get(), buffers);
    };
  };
  auto on_displays = [&](std::function<void(Bytes*)> edit) {
    Bytes b = displays;
    edit(&b);
    return [b](ZiveraVncMojomTest* t) {
      return t->Deliver<DisplayObserver>(b.get(), 0);
    };
  };
  // Examples: 32+12 = 44 is not 8-aligned; count 9 exceeds the 4 bytes a size-12 string holds;
  // name 7 is an unknown ordinal; flags 1 in a 24-byte header lacks the request id; index 5
  // exceeds the single attached handle.
  std::vector<Case> cases = {
      {"header size", "VALIDATION_ERROR_UNEXPECTED_STRUCT_HEADER",
       clip([](Bytes* b) { b->Set32(0, 16); })},
      {"truncated header", "VALIDATION_ERROR_UNEXPECTED_STRUCT_HEADER",
       [](ZiveraVncMojomTest* t) {
         return t->Deliver<ClipboardObserver>({24, 0, 0, 0}, 0);
       }},
      {"params size", "VALIDATION_ERROR_UNEXPECTED_STRUCT_HEADER",
       clip([](Bytes* b) { b->Set32(24, 24); })},
      {"pointer out of range", "VALIDATION_ERROR_ILLEGAL_MEMORY_RANGE",
       clip([](Bytes* b) { b->Set64(32, 0x1000); })},
      {"pointer beyond 32 bits", "VALIDATION_ERROR_ILLEGAL_POINTER",
       clip([](Bytes* b) { b->Set64(32, uint64_t{1} << 40); })},
      {"unaligned pointer", "VALIDATION_ERROR_MISALIGNED_OBJECT",
       clip([](Bytes* b) { b->Set64(32, 12); })},
      {"string longer than its bytes",
       "VALIDATION_ERROR_UNEXPECTED_ARRAY_HEADER",
       clip([](Bytes* b) { b->Set32(44, 9); })},
      {"null string", "VALIDATION_ERROR_UNEXPECTED_NULL_POINTER",
       clip([](Bytes* b) { b->Set64(32, 0); })},
      {"unknown method", "VALIDATION_ERROR_MESSAGE_HEADER_UNKNOWN_METHOD",
       clip([](Bytes* b) { b->Set32(12, 7); })},
      {"request flagged as response",
       "VALIDATION_ERROR_MESSAGE_HEADER_INVALID_FLAGS",
       [](ZiveraVncMojomTest* t) {
         Bytes b = Bytes()
                       .Header(0, 2, 9)
                       .U32(16)
                       .U32(0)
                       .U64(8)
                       .U32(12)
                       .U32(4)
                       .Text("clip")
                       .PadTo8();
         return t->Deliver<ClipboardObserver>(b.get(), 0);
       }},
      {"request id in a version-0 header",
       "VALIDATION_ERROR_MESSAGE_HEADER_MISSING_REQUEST_ID",
       clip([](Bytes* b) { b->Set32(16, 1); })},
      {"handle index out of range", "VALIDATION_ERROR_ILLEGAL_HANDLE",
       on_frame([](Bytes* b) { b->Set32(32, 5); })},
      {"missing buffer", "VALIDATION_ERROR_UNEXPECTED_INVALID_HANDLE",
       on_frame([](Bytes* b) { b->Set32(32, 0xFFFFFFFF); }, 0)},
      {"null damage", "VALIDATION_ERROR_UNEXPECTED_NULL_POINTER",
       on_frame([](Bytes* b) { b->Set64(64, 0); })},
      {"null damage element", "VALIDATION_ERROR_UNEXPECTED_NULL_POINTER",
       on_frame([](Bytes* b) { b->Set64(80, 0); })},
      {"damage rect size", "VALIDATION_ERROR_UNEXPECTED_STRUCT_HEADER",
       on_frame([](Bytes* b) { b->Set32(88, 16); })},
      {"null display name", "VALIDATION_ERROR_UNEXPECTED_NULL_POINTER",
       on_displays([](Bytes* b) { b->Set64(72, 0); })},
      {"display list overlapping the params",
       "VALIDATION_ERROR_ILLEGAL_MEMORY_RANGE",
       on_displays([](Bytes* b) { b->Set32(40, 24); })},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Captures log output only for this case, so a match cannot come from an earlier case.
    logging::ScopedLogCapture capture;
    EXPECT_FALSE(c.deliver(this));
    bool found = false;
    for (const auto& line : capture.Lines())
      found |= line.message.find(c.error) != std::string::npos;
    EXPECT_TRUE(found) << "expected " << c.error;
  }
  // The unedited messages pass.
  EXPECT_TRUE(Deliver<ClipboardObserver>(clipboard.get(), 0));
  EXPECT_TRUE(Deliver<FrameConsumer>(frame.get(), 1));
  EXPECT_TRUE(Deliver<DisplayObserver>(displays.get(), 0));
}

// Answers a real StartCapture with a reply whose enum field is 3; the caller must disconnect and
// never run the callback.
TEST_F(ZiveraVncMojomTest, CaptureResultOutOfRangeClosesThePipe) {
  mojo::MessagePipe pipe;
  mojo::Remote<FrameSinkCaptureService> remote(
      mojo::PendingRemote<FrameSinkCaptureService>(std::move(pipe.handle0), 0));
  bool closed = false;
  bool replied = false;
  remote.set_disconnect_handler(
      base::BindOnce([](bool* flag) { *flag = true; }, &closed));
  mojo::Receiver<FrameConsumer> consumer(nullptr);
  remote->StartCapture(
      1, consumer.BindNewPipeAndPassRemote(),
      base::BindOnce([](bool* flag, CaptureResult) { *flag = true; },
                     &replied));
  std::vector<uint8_t> request;
  std::vector<mojo::ScopedHandle> handles;
  ASSERT_EQ(mojo::ReadMessageRaw(pipe.handle1.get(), &request, &handles),
            MOJO_RESULT_OK);
  uint64_t request_id;
  // In a version-1 header the request id sits at offset 24, after the six 32-bit words.
  std::memcpy(&request_id, request.data() + 24, 8);
  // The reply reuses the request's name and id with flags 2, so only the enum value can cause the
  // refusal.
  Bytes response =
      Bytes().Header(1, 2, request_id).U32(16).U32(0).I32(3).U32(0);
  logging::ScopedLogCapture capture;
  ASSERT_EQ(mojo::WriteMessageRaw(pipe.handle1.get(), response.get().data(),
                                  response.get().size(), {}),
            MOJO_RESULT_OK);
  // Runs until the Remote's disconnect handler fires, at most 1000 times.
  for (int i = 0; i < 1000 && !closed; ++i)
    base::RunLoop().RunUntilIdle();
  EXPECT_TRUE(closed);
  EXPECT_FALSE(replied);
  EXPECT_TRUE(
      capture.Contains("Invalid message: VALIDATION_ERROR_UNKNOWN_ENUM_VALUE "
                       "(zivera.vnc.mojom.FrameSinkCaptureService response)"));
}

// Each call passes a default-constructed endpoint; the test checks only that a log line naming the
// parameter, interface and method appears for each, not the handle counts.
TEST_F(ZiveraVncMojomTest, InvalidHandlesAreReportedWhenSerialised) {
  logging::ScopedLogCapture capture;
  size_t handles = 0;
  Capture<ZiveraVncService>(
      [](ZiveraVncService* s) {
        // Both calls go through one Capture, which reads only the first message; the log check
        // still covers both.
        s->BindFrameSinkCaptureService({});
        s->BindInputInjectionService({});
      },
      &handles);
  Capture<FrameSinkCaptureService>(
      [](FrameSinkCaptureService* s) {
        s->StartCapture(1, {}, base::BindOnce([](CaptureResult) {}));
        s->AddDisplayObserver({});
      },
      &handles);
  Capture<InputInjectionService>(
      [](InputInjectionService* s) { s->AddClipboardObserver({}); }, &handles);
  for (
      const char* text :
      {"invalid receiver in ZiveraVncService.BindFrameSinkCaptureService "
       "request",
       "invalid receiver in ZiveraVncService.BindInputInjectionService request",
       "invalid consumer in FrameSinkCaptureService.StartCapture request",
       "invalid observer in FrameSinkCaptureService.AddDisplayObserver request",
       "invalid observer in InputInjectionService.AddClipboardObserver "
       "request"}) {
    // The << text output names the missing line when the check fails.
    EXPECT_TRUE(capture.Contains(text)) << text;
  }
}

}  // namespace
}  // namespace zivera::vnc::mojom
