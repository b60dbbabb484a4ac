// The other process of the multi-process tests. Serves mojo.test.Echo on
// the pipe of an invitation:
//   mojo_test_child --fd=N --accept   accepts an invitation on descriptor N
//                                     and serves pipe name 1;
//   mojo_test_child --fd=N --invite   sends an invitation over N with the
//                                     served pipe named "echo-token".
// Exits when the pipe closes.

#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include "base/command_line.h"
#include "base/functional/bind.h"
#include "base/run_loop.h"
#include "base/task/single_thread_task_executor.h"
#include "mojo/core/embedder/embedder.h"
#include "mojo/core/embedder/scoped_ipc_support.h"
#include "mojo/public/cpp/bindings/associated_receiver.h"
#include "mojo/public/cpp/bindings/receiver.h"
#include "mojo/public/cpp/bindings/remote.h"
#include "mojo/public/cpp/platform/platform_channel_endpoint.h"
#include "mojo/public/cpp/system/invitation.h"
#include "mojo/public/interfaces/tests/test_interfaces.mojom.h"

namespace {

// Every associated counter receiver in this process is bound to one instance, so the total is
// shared among them: Add(3) then Add(4) on two different counters reply 3 and then 7.
class CounterImpl : public mojo::test::Counter {
 public:
  void Add(int32_t amount, AddCallback callback) override {
    total_ += amount;
    std::move(callback).Run(total_);
  }

 private:
  // Starts at zero and is never reset while the process lives.
  int32_t total_ = 0;
};

class ChildEcho : public mojo::test::Echo {
 public:
  // Replying with value + 1 shows that the reply really passed through this process: Ping(41)
  // answers 42.
  void Ping(uint64_t value, PingCallback callback) override {
    std::move(callback).Run(value + 1);
  }
  void Describe(mojo::test::EverythingPtr thing,
                DescribeCallback callback) override {
    // The struct comes back unchanged, so the parent can compare it after a full round trip.
    std::move(callback).Run(std::move(thing));
  }
  // Answers on the pipe it was given.
  void Send(mojo::ScopedMessagePipeHandle pipe) override {
    // Sends the 10 bytes of "from child", without a terminator, as a raw message.
    mojo::WriteMessageRaw(pipe.get(), "from child", 10, {});
    // The handle is kept because destroying it would close the pipe, and the parent would then see
    // the peer close instead of the message.
    pipes_.push_back(std::move(pipe));
  }
  void Return(mojo::ScopedMessagePipeHandle pipe,
              ReturnCallback callback) override {
    std::move(callback).Run(std::move(pipe));
  }
  // Writes into the buffer it was given.
  void SendBuffer(mojo::ScopedSharedBufferHandle buffer,
                  uint64_t size) override {
    // If mapping fails, nothing is written and no error is sent back.
    auto mapping = buffer->Map(size);
    if (mapping)
      std::memset(mapping->get(), 'c', size);
  }
  void SendFile(mojo::PlatformHandle file) override {
    (void)!write(file.GetFD(), "child", 5);
  }
  // Calls back on the remote it was given.
  void SendEcho(mojo::PendingRemote<mojo::test::Echo> echo) override {
    // The remote is stored so its pipe stays open after the call returns; the reply to the Ping is
    // ignored.
    remotes_.push_back(
        std::make_unique<mojo::Remote<mojo::test::Echo>>(std::move(echo)));
    remotes_.back()->get()->Ping(100, base::BindOnce([](uint64_t) {}));
  }
  void Bounce(mojo::PendingReceiver<mojo::test::Echo> echo) override {
    // The new receiver serves this same object, so calls on the bounced pipe reach the same state
    // as the main pipe.
    receivers_.push_back(std::make_unique<mojo::Receiver<mojo::test::Echo>>(
        this, std::move(echo)));
  }
  void OldStyle(mojo::test::EchoPtr, mojo::test::EchoRequest) override {}
  void AddCounter(
      mojo::PendingAssociatedReceiver<mojo::test::Counter> counter) override {
    // The counter's messages share the pipe that carried its receiver, in order with the Echo
    // calls.
    counters_.push_back(
        std::make_unique<mojo::AssociatedReceiver<mojo::test::Counter>>(
            &counter_, std::move(counter)));
  }
  void GetCounter(GetCounterCallback callback) override {
    // The receiver starts unbound, and BindNewEndpointAndPassRemote creates the pair; the remote
    // end goes back inside the reply.
    counters_.push_back(
        std::make_unique<mojo::AssociatedReceiver<mojo::test::Counter>>(
            &counter_));
    std::move(callback).Run(counters_.back()->BindNewEndpointAndPassRemote());
  }
  void OldStyleCounter(
      mojo::AssociatedInterfaceRequest<mojo::test::Counter> counter) override {
    // The older request type is passed on as is, so both paths bind against the same counter_.
    AddCounter(std::move(counter));
  }
  // Dies on request, so the parent can watch the pipe break.
  void Later(int32_t value) override { _exit(value); }

 private:
  // Declared before the receiver lists, so it is destroyed after them and no receiver ever
  // outlives the counter it points at.
  CounterImpl counter_;
  std::vector<std::unique_ptr<mojo::AssociatedReceiver<mojo::test::Counter>>>
      counters_;
  std::vector<mojo::ScopedMessagePipeHandle> pipes_;
  std::vector<std::unique_ptr<mojo::Remote<mojo::test::Echo>>> remotes_;
  // Each of these receivers points back at this object; as the last member it is destroyed first.
  std::vector<std::unique_ptr<mojo::Receiver<mojo::test::Echo>>> receivers_;
};

}  // namespace

int main(int argc, char** argv) {
  base::CommandLine::Init(argc, argv);
  const base::CommandLine* command_line =
      base::CommandLine::ForCurrentProcess();
  // std::stoi throws if --fd is missing or not a number, which ends the process before any IPC
  // starts.
  int fd = std::stoi(command_line->GetSwitchValueASCII("fd"));

  // The core has to be initialised before IPC support is created on this thread's task runner.
  mojo::core::Init();
  base::SingleThreadTaskExecutor executor;
  mojo::core::ScopedIPCSupport ipc(
      executor.task_runner(),
      mojo::core::ScopedIPCSupport::ShutdownPolicy::CLEAN);
  // The endpoint owns the descriptor from here on.
  mojo::PlatformChannelEndpoint endpoint{
      mojo::PlatformHandle(base::ScopedFD(fd))};

  mojo::ScopedMessagePipeHandle pipe;
  if (command_line->HasSwitch("invite")) {
    mojo::OutgoingInvitation invitation;
    // The parent has to extract the pipe under this same name.
    pipe = invitation.AttachMessagePipe("echo-token");
    mojo::OutgoingInvitation::Send(std::move(invitation), 0,
                                   std::move(endpoint));
  } else {
    mojo::IncomingInvitation invitation =
        mojo::IncomingInvitation::Accept(std::move(endpoint));
    // The pipe name 1 has to match the name the inviting parent attached.
    pipe = invitation.ExtractMessagePipe(uint64_t{1});
  }

  // Declared before the receiver, so the receiver is destroyed first and never calls into a dead
  // object.
  ChildEcho echo;
  base::RunLoop loop;
  mojo::Receiver<mojo::test::Echo> receiver(
      &echo, mojo::PendingReceiver<mojo::test::Echo>(std::move(pipe)));
  // The loop ends when the parent closes its end; Later() ends the process through _exit instead,
  // with the value it was given as the exit code.
  receiver.set_disconnect_handler(loop.QuitClosure());
  loop.Run();
  return 0;
}
