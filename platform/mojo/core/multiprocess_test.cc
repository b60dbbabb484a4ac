// Message pipes between this process and a child process running its own
// program: invitations both ways, descriptors, shared buffers and
// pipe endpoints inside messages, and the pipe breaking when the child dies.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/files/scoped_file.h"
#include "base/functional/bind.h"
#include "base/run_loop.h"
#include "base/task/single_thread_task_executor.h"
#include "base/time/time.h"
#include "gtest/gtest.h"
#include "mojo/core/embedder/scoped_ipc_support.h"
#include "mojo/public/cpp/bindings/associated_remote.h"
#include "mojo/public/cpp/bindings/receiver.h"
#include "mojo/public/cpp/bindings/remote.h"
#include "mojo/public/cpp/platform/platform_channel.h"
#include "mojo/public/cpp/system/buffer.h"
#include "mojo/public/cpp/system/invitation.h"
#include "mojo/public/interfaces/tests/test_interfaces.mojom.h"
#include "testing/run_until.h"

namespace mojo {
namespace {

using ::zivera::test::RunUntil;

// Starts the child program with |endpoint| as its descriptor.
pid_t LaunchChild(PlatformChannelEndpoint endpoint, const char* mode) {
  // The child learns the descriptor's number from its command line, so it is taken out of the
  // endpoint as a raw fd.
  int fd = endpoint.TakePlatformHandle().ReleaseFD();
  std::string fd_switch = "--fd=" + std::to_string(fd);
  pid_t pid = fork();
  if (pid == 0) {
    // Clearing the descriptor flags drops close-on-exec, so the fd survives execl under the number
    // named in --fd.
    fcntl(fd, F_SETFD, 0);
    execl(MOJO_TEST_CHILD_PATH, MOJO_TEST_CHILD_PATH, fd_switch.c_str(), mode,
          static_cast<char*>(nullptr));
    // Reached only if execl fails; _exit skips the forked copy's destructors and atexit handlers,
    // and 127 marks the failed launch.
    _exit(127);
  }
  // The parent closes its copy so it holds no reference to the child's end.
  close(fd);
  return pid;
}

// Served in the parent for the child to call: Ping records the value and answers with it
// unchanged, and the other methods do nothing.
class ParentEcho : public test::Echo {
 public:
  void Ping(uint64_t value, PingCallback callback) override {
    pinged_with = value;
    std::move(callback).Run(value);
  }
  void Describe(test::EverythingPtr, DescribeCallback) override {}
  void Send(ScopedMessagePipeHandle) override {}
  void Return(ScopedMessagePipeHandle, ReturnCallback) override {}
  void SendBuffer(ScopedSharedBufferHandle, uint64_t) override {}
  void SendFile(PlatformHandle) override {}
  void SendEcho(PendingRemote<test::Echo>) override {}
  void Bounce(PendingReceiver<test::Echo>) override {}
  void OldStyle(test::EchoPtr, test::EchoRequest) override {}
  void Later(int32_t) override {}
  void AddCounter(PendingAssociatedReceiver<test::Counter>) override {}
  void GetCounter(GetCounterCallback) override {}
  void OldStyleCounter(AssociatedInterfaceRequest<test::Counter>) override {}
  uint64_t pinged_with = 0;
};

class MultiprocessTest : public testing::Test {
 protected:
  // executor_ is declared before ipc_, so the task runner exists when IPC support binds to it, and
  // it outlives ipc_ at teardown.
  MultiprocessTest()
      : ipc_(executor_.task_runner(),
             core::ScopedIPCSupport::ShutdownPolicy::CLEAN) {}

  ~MultiprocessTest() override {
    // A child still running at the end is killed and reaped so it leaves no zombie; tests that
    // reap it themselves set child_ to -1 first.
    if (child_ > 0) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
  }

  // Invites the child and binds |echo_| to the served pipe.
  void StartInvitedChild() {
    PlatformChannel channel;
    OutgoingInvitation invitation;
    // The pipe is attached under the name 1, which the child is expected to extract when started
    // with --accept.
    ScopedMessagePipeHandle pipe = invitation.AttachMessagePipe(uint64_t{1});
    child_ = LaunchChild(channel.TakeRemoteEndpoint(), "--accept");
    // Send takes the child's pid, so the child is launched first; the invitation travels over the
    // local end of the channel.
    ASSERT_TRUE(OutgoingInvitation::Send(std::move(invitation), child_,
                                         channel.TakeLocalEndpoint()));
    echo_.Bind(PendingRemote<test::Echo>(std::move(pipe), 0));
  }

  // The next message on |from|, waiting for it.
  std::string ReadOne(MessagePipeHandle from) {
    std::vector<uint8_t> bytes;
    std::vector<ScopedHandle> handles;
    // Polls until a result other than SHOULD_WAIT. On a closed pipe that result is an error and
    // the returned string is empty. Any attached handles are closed along with |handles|.
    RunUntil([&] {
      return ReadMessageRaw(from, &bytes, &handles) != MOJO_RESULT_SHOULD_WAIT;
    });
    return std::string(bytes.begin(), bytes.end());
  }

  // Waits for a round trip, which orders everything sent before it.
  uint64_t Ping(uint64_t value) {
    uint64_t answer = 0;
    // A nested loop quits from the reply callback, so answer holds the child's reply; the tests
    // expect the value plus one.
    base::RunLoop loop;
    echo_->Ping(value,
                base::BindOnce(
                    [](uint64_t* out, base::OnceClosure quit, uint64_t v) {
                      *out = v;
                      std::move(quit).Run();
                    },
                    &answer, loop.QuitClosure()));
    loop.Run();
    return answer;
  }

  base::SingleThreadTaskExecutor executor_;
  core::ScopedIPCSupport ipc_;
  pid_t child_ = -1;
  // Declared last so it is destroyed first, while ipc_ still keeps the channels up.
  Remote<test::Echo> echo_;
};

TEST_F(MultiprocessTest, InvitationCarriesAWorkingPipe) {
  StartInvitedChild();
  EXPECT_EQ(Ping(1), 2u);
  EXPECT_EQ(Ping(41), 42u);
}

// Many calls in flight at once: the socket fills, writes queue behind each
// other and frames straddle reads. Every reply must come back whole and in
// order.
TEST_F(MultiprocessTest, PipelinedCallsComeBackWholeAndInOrder) {
  StartInvitedChild();
  // Calls with i = 0, 300, ..., 2700 (ten of them) send a 300 KiB name, about 3 MiB in all; the
  // rest are pings.
  constexpr int kCalls = 3000;
  constexpr int kLargeEvery = 300;
  constexpr size_t kLargeBytes = 300 * 1024;
  std::vector<std::string> replies;
  for (int i = 0; i < kCalls; ++i) {
    if (i % kLargeEvery == 0) {
      auto thing = test::Everything::New();
      thing->fixed = {0, 0, 0, 0};
      // The fill letter follows the index: i = 300 gives 300 % 26 = 14, so 'o'.
      thing->name = std::string(kLargeBytes, static_cast<char>('a' + i % 26));
      echo_->Describe(
          std::move(thing),
          base::BindOnce(
              [](std::vector<std::string>* out, test::EverythingPtr thing) {
                // A null or nameless reply is recorded as "?", so it fails the comparison instead
                // of crashing.
                out->push_back(thing && thing->name ? *thing->name : "?");
              },
              &replies));
    } else {
      echo_->Ping(
          static_cast<uint64_t>(i),
          base::BindOnce([](std::vector<std::string>* out,
                            uint64_t v) { out->push_back(std::to_string(v)); },
                         &replies));
    }
  }
  // Replies are appended in the order their callbacks run, so index i is checked against call i.
  ASSERT_TRUE(RunUntil([&] { return replies.size() == kCalls; }));
  for (int i = 0; i < kCalls; ++i) {
    std::string expected =
        i % kLargeEvery == 0
            ? std::string(kLargeBytes, static_cast<char>('a' + i % 26))
            : std::to_string(i + 1);
    ASSERT_EQ(replies[i], expected) << "reply " << i;
  }
}

TEST_F(MultiprocessTest, AcceptsAnInvitationByTokenName) {
  PlatformChannel channel;
  // With --invite the child is the sender; the parent accepts and extracts the pipe by its string
  // name.
  child_ = LaunchChild(channel.TakeRemoteEndpoint(), "--invite");
  IncomingInvitation invitation =
      IncomingInvitation::Accept(channel.TakeLocalEndpoint());
  echo_.Bind(PendingRemote<test::Echo>(
      invitation.ExtractMessagePipe("echo-token"), 0));
  EXPECT_EQ(Ping(7), 8u);
}

TEST_F(MultiprocessTest, DescriptorsBuffersAndPipesCrossProcesses) {
  StartInvitedChild();

  int fds[2];
  // O_CLOEXEC keeps both ends out of exec'd programs; only the write end goes to the child,
  // wrapped as a PlatformHandle.
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  base::ScopedFD read_end(fds[0]);
  echo_->SendFile(PlatformHandle(base::ScopedFD(fds[1])));

  ScopedSharedBufferHandle buffer = SharedBufferHandle::Create(1 << 16);
  ASSERT_TRUE(buffer.is_valid());
  // The clone goes to the child and the original stays here, so both sides map the same 65536
  // bytes (1 << 16).
  echo_->SendBuffer(buffer->Clone(), 1 << 16);

  MessagePipe pipe;
  echo_->Send(std::move(pipe.handle1));

  ParentEcho parent;
  Receiver<test::Echo> receiver(&parent);
  echo_->SendEcho(receiver.BindNewPipeAndPassRemote());

  // After this round trip the test expects the child to have handled the earlier calls: "child"
  // written to the descriptor, the buffer filled with 'c', a message on the pipe and a ping of 100
  // to the parent.
  Ping(0);
  // Six zeroed bytes leave room for the terminator after the five read, which EXPECT_STREQ needs.
  char text[6] = {};
  ASSERT_EQ(read(read_end.get(), text, 5), 5);
  EXPECT_STREQ(text, "child");

  auto mapping = buffer->Map(1 << 16);
  ASSERT_TRUE(mapping);
  const char* bytes = static_cast<const char*>(mapping->get());
  EXPECT_EQ(bytes[0], 'c');
  // Checking the first and last byte covers both ends of the mapping.
  EXPECT_EQ(bytes[(1 << 16) - 1], 'c');

  EXPECT_EQ(ReadOne(pipe.handle0.get()), "from child");
  // The child's call on the parent's receiver arrives on its own schedule, so the test waits for
  // it; 0 means it has not been called yet.
  EXPECT_TRUE(RunUntil([&] { return parent.pinged_with != 0; }));
  EXPECT_EQ(parent.pinged_with, 100u);

  // A receiver handed over and served in the child.
  Remote<test::Echo> bounced;
  // The receiver end goes to the child, which serves it; 5 is expected back as 6.
  echo_->Bounce(bounced.BindNewPipeAndPassReceiver());
  uint64_t answer = 0;
  base::RunLoop loop;
  bounced->Ping(5, base::BindOnce(
                       [](uint64_t* out, base::OnceClosure quit, uint64_t v) {
                         *out = v;
                         std::move(quit).Run();
                       },
                       &answer, loop.QuitClosure()));
  loop.Run();
  EXPECT_EQ(answer, 6u);
}

TEST_F(MultiprocessTest, AssociatedInterfacesAcrossProcesses) {
  StartInvitedChild();
  AssociatedRemote<test::Counter> mine;
  echo_->AddCounter(mine.BindNewEndpointAndPassReceiver());
  AssociatedRemote<test::Counter> theirs;
  base::RunLoop got;
  echo_->GetCounter(base::BindOnce(
      [](AssociatedRemote<test::Counter>* out, base::OnceClosure quit,
         PendingAssociatedRemote<test::Counter> pending) {
        out->Bind(std::move(pending));
        std::move(quit).Run();
      },
      &theirs, got.QuitClosure()));
  got.Run();

  // Both counters feed one running total in the child: 3, then 3 + 4 = 7, then 7 + 5 = 12. Since
  // the associated calls share echo_'s pipe, the totals come back in call order.
  std::vector<int32_t> totals;
  base::RunLoop done;
  auto record = [](std::vector<int32_t>* totals, base::RepeatingClosure quit,
                   int32_t total) {
    totals->push_back(total);
    // One run loop waits for all three replies.
    if (totals->size() == 3)
      quit.Run();
  };
  base::RepeatingClosure quit = done.QuitClosure();
  mine->Add(3, base::BindOnce(record, &totals, quit));
  theirs->Add(4, base::BindOnce(record, &totals, quit));
  mine->Add(5, base::BindOnce(record, &totals, quit));
  done.Run();
  EXPECT_EQ(totals, (std::vector<int32_t>{3, 7, 12}));

  base::RunLoop gone;
  theirs.set_disconnect_handler(gone.QuitClosure());
  // Killing the child must also reach the associated endpoint through its disconnect handler.
  kill(child_, SIGKILL);
  gone.Run();
  EXPECT_FALSE(theirs.is_connected());
}

TEST_F(MultiprocessTest, PipeEndSentBackIsRelayedByTheChild) {
  StartInvitedChild();
  MessagePipe pipe;
  ScopedMessagePipeHandle returned;
  base::RunLoop loop;
  echo_->Return(std::move(pipe.handle1),
                base::BindOnce(
                    [](ScopedMessagePipeHandle* out, base::OnceClosure quit,
                       ScopedMessagePipeHandle pipe) {
                      *out = std::move(pipe);
                      std::move(quit).Run();
                    },
                    &returned, loop.QuitClosure()));
  loop.Run();
  ASSERT_TRUE(returned.is_valid());

  // Both directions pass through the child's relay, with a descriptor.
  ASSERT_EQ(WriteMessageRaw(pipe.handle0.get(), "there", 5, {}),
            MOJO_RESULT_OK);
  EXPECT_EQ(ReadOne(returned.get()), "there");
  ScopedSharedBufferHandle buffer = SharedBufferHandle::Create(4096);
  std::vector<ScopedHandle> attached;
  // release passes the raw handle to |attached|, and the write then takes it over.
  attached.emplace_back(Handle(buffer.release().value()));
  ASSERT_EQ(WriteMessageRaw(returned.get(), "back", 4, std::move(attached)),
            MOJO_RESULT_OK);
  EXPECT_EQ(ReadOne(pipe.handle0.get()), "back");

  // Closing one end reaches the other through the relay.
  returned.reset();
  EXPECT_TRUE(RunUntil([&] {
    return pipe.handle0->QuerySignals() & MOJO_HANDLE_SIGNAL_PEER_CLOSED;
  }));
}

TEST_F(MultiprocessTest, PipesBreakWhenTheChildDies) {
  StartInvitedChild();
  EXPECT_EQ(Ping(1), 2u);
  Remote<test::Echo> bounced;
  echo_->Bounce(bounced.BindNewPipeAndPassReceiver());
  // This round trip makes sure the child has taken the bounced receiver before it is killed.
  Ping(1);

  int disconnects = 0;
  base::RunLoop loop;
  // Each of the two remotes counts once, and the loop quits on the second.
  auto count = [](int* n, base::RepeatingClosure quit) {
    if (++*n == 2)
      quit.Run();
  };
  base::RepeatingClosure quit = loop.QuitClosure();
  echo_.set_disconnect_handler(base::BindOnce(count, &disconnects, quit));
  bounced.set_disconnect_handler(base::BindOnce(count, &disconnects, quit));
  kill(child_, SIGKILL);
  loop.Run();
  EXPECT_EQ(disconnects, 2);
  EXPECT_FALSE(echo_.is_connected());
}

TEST_F(MultiprocessTest, ChildExitingOnItsOwnIsSeen) {
  StartInvitedChild();
  Ping(1);
  base::RunLoop loop;
  echo_.set_disconnect_handler(loop.QuitClosure());
  echo_->Later(3);  // The child exits with status 3.
  loop.Run();
  int status = 0;
  // The child is reaped here and child_ cleared, so the destructor does not kill a pid that may
  // have been reused.
  ASSERT_EQ(waitpid(child_, &status, 0), child_);
  child_ = -1;
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
}

}  // namespace
}  // namespace mojo
