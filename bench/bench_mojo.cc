// A small request/response through the compact Mojo between two processes
// against a raw Unix socket ping-pong of the same bytes, and 1 MiB handed
// over through a shared buffer against 1 MiB through the raw socket.

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "base/functional/bind.h"
#include "base/run_loop.h"
#include "base/task/single_thread_task_executor.h"
#include "bench/ratio_harness.h"
#include "benchmark/benchmark.h"
#include "mojo/core/embedder/embedder.h"
#include "mojo/core/embedder/scoped_ipc_support.h"
#include "mojo/public/cpp/bindings/remote.h"
#include "mojo/public/cpp/platform/platform_channel.h"
#include "mojo/public/cpp/system/buffer.h"
#include "mojo/public/cpp/system/invitation.h"
#include "mojo/public/interfaces/tests/test_interfaces.mojom.h"

namespace {

// A Ping request: version-1 header (32 bytes) and a 16-byte params struct.
constexpr size_t kPingBytes = 48;
constexpr size_t kBufferBytes = 1 << 20;

bool ReadFully(int fd, void* data, size_t size) {
  auto* p = static_cast<uint8_t*>(data);
  while (size > 0) {
    ssize_t n = read(fd, p, size);
    if (n <= 0)
      return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool WriteFully(int fd, const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    ssize_t n = write(fd, p, size);
    if (n <= 0)
      return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// A forked child answering every |request| bytes read with |reply| bytes.
pid_t StartRawEchoChild(int fd, size_t request, size_t reply) {
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<uint8_t> buffer(std::max(request, reply));
    while (ReadFully(fd, buffer.data(), request) &&
           WriteFully(fd, buffer.data(), reply)) {
    }
    _exit(0);
  }
  return pid;
}

void StopChild(pid_t pid) {
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// The echo helper of the Mojo tests, invited over a fresh channel.
class MojoPeer {
 public:
  MojoPeer()
      : ipc_(executor_.task_runner(),
             mojo::core::ScopedIPCSupport::ShutdownPolicy::CLEAN) {
    mojo::PlatformChannel channel;
    mojo::OutgoingInvitation invitation;
    mojo::ScopedMessagePipeHandle pipe =
        invitation.AttachMessagePipe(uint64_t{1});
    int fd = channel.TakeRemoteEndpoint().TakePlatformHandle().ReleaseFD();
    std::string fd_switch = "--fd=" + std::to_string(fd);
    pid_ = fork();
    if (pid_ == 0) {
      fcntl(fd, F_SETFD, 0);
      execl(MOJO_TEST_CHILD_PATH, MOJO_TEST_CHILD_PATH, fd_switch.c_str(),
            "--accept", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fd);
    mojo::OutgoingInvitation::Send(std::move(invitation), pid_,
                                   channel.TakeLocalEndpoint());
    echo_.Bind(mojo::PendingRemote<mojo::test::Echo>(std::move(pipe), 0));
  }
  ~MojoPeer() {
    echo_.reset();
    StopChild(pid_);
  }

  uint64_t Ping(uint64_t value) {
    uint64_t answer = 0;
    base::RunLoop loop;
    echo_->Ping(value, base::BindOnce(
                           [](uint64_t* out, base::RunLoop* loop, uint64_t v) {
                             *out = v;
                             loop->Quit();
                           },
                           &answer, &loop));
    loop.Run();
    return answer;
  }

  // |count| round trips one after the other (each request waits for the
  // previous reply) inside one run of the loop. False on a wrong answer.
  bool PingChain(int count) {
    base::RunLoop loop;
    bool ok = true;
    Next(count, 0, &ok, &loop);
    loop.Run();
    return ok;
  }

  mojo::test::Echo* echo() { return echo_.get(); }

 private:
  void Next(int remaining, uint64_t value, bool* ok, base::RunLoop* loop) {
    if (remaining == 0) {
      loop->Quit();
      return;
    }
    echo_->Ping(value, base::BindOnce(
                           [](MojoPeer* self, int remaining, uint64_t sent,
                              bool* ok, base::RunLoop* loop, uint64_t v) {
                             *ok &= v == sent + 1;
                             self->Next(remaining - 1, v, ok, loop);
                           },
                           this, remaining, value, ok, loop));
  }

  base::SingleThreadTaskExecutor executor_;
  mojo::core::ScopedIPCSupport ipc_;
  pid_t pid_ = -1;
  mojo::Remote<mojo::test::Echo> echo_;
};

// Round trips per benchmark iteration: sequential, but one loop run (and
// one quit) for all of them, so the loop's own cost does not dominate.
constexpr int kRoundTripsPerIteration = 64;

// Seconds per round trip.
double MojoRoundTrip(benchmark::State& state) {
  MojoPeer peer;
  peer.Ping(0);  // connected and warm
  const double seconds = zivera::bench::TimeIterations(state, [&] {
    if (!peer.PingChain(kRoundTripsPerIteration))
      state.SkipWithError("wrong answer");
  });
  state.SetItemsProcessed(state.iterations() * kRoundTripsPerIteration);
  return seconds / kRoundTripsPerIteration;
}

// Seconds per round trip.
double RawSocketPingPong(benchmark::State& state) {
  int fds[2];
  socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds);
  pid_t child = StartRawEchoChild(fds[1], kPingBytes, kPingBytes);
  close(fds[1]);
  uint8_t message[kPingBytes] = {};
  const double seconds = zivera::bench::TimeIterations(state, [&] {
    for (int i = 0; i < kRoundTripsPerIteration; ++i) {
      if (!WriteFully(fds[0], message, sizeof(message)) ||
          !ReadFully(fds[0], message, sizeof(message))) {
        state.SkipWithError("socket failed");
        return;
      }
    }
  });
  state.SetItemsProcessed(state.iterations() * kRoundTripsPerIteration);
  close(fds[0]);
  StopChild(child);
  return seconds / kRoundTripsPerIteration;
}

// Seconds per mebibyte.
double SharedBuffer1MiB(benchmark::State& state) {
  MojoPeer peer;
  mojo::ScopedSharedBufferHandle buffer =
      mojo::SharedBufferHandle::Create(kBufferBytes);
  mojo::ScopedSharedBufferMapping mapping = buffer->Map(kBufferBytes);
  peer.Ping(0);
  uint8_t fill = 0;
  return zivera::bench::TimeIterations(state, [&] {
    std::memset(mapping->get(), ++fill, kBufferBytes);
    // The child maps the buffer and writes all of it; the ping orders.
    peer.echo()->SendBuffer(buffer->Clone(), kBufferBytes);
    peer.Ping(0);
  });
}

// Seconds per mebibyte.
double RawSocket1MiB(benchmark::State& state) {
  int fds[2];
  socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds);
  pid_t child = StartRawEchoChild(fds[1], kBufferBytes, 1);
  close(fds[1]);
  std::vector<uint8_t> data(kBufferBytes);
  uint8_t fill = 0;
  const double seconds = zivera::bench::TimeIterations(state, [&] {
    std::memset(data.data(), ++fill, data.size());
    uint8_t ack;
    if (!WriteFully(fds[0], data.data(), data.size()) ||
        !ReadFully(fds[0], &ack, 1)) {
      state.SkipWithError("socket failed");
    }
  });
  close(fds[0]);
  StopChild(child);
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  mojo::core::Init();
  zivera::bench::RatioHarness harness(/*rounds=*/1, /*min_time_seconds=*/0.5);
  const int raw = harness.Add("BM_RawSocketPingPong", RawSocketPingPong);
  const int mojo = harness.Add("BM_MojoRoundTrip", MojoRoundTrip);
  const int raw_bulk = harness.Add("BM_RawSocket1MiB", RawSocket1MiB);
  const int buffer = harness.Add("BM_SharedBuffer1MiB", SharedBuffer1MiB);
  harness.Run(&argc, argv);
  if (harness.Ratio(buffer, raw_bulk) > 0) {
    printf("1 MiB via shared buffer %.1f us, via raw socket %.1f us\n",
           harness.Best(buffer) * 1e6, harness.Best(raw_bulk) * 1e6);
    printf("shared buffer ratio: %.3f\n", harness.Ratio(buffer, raw_bulk));
  }
  if (harness.Ratio(mojo, raw) > 0) {
    printf("mojo round trip %.1f us, raw socket ping-pong %.1f us\n",
           harness.Best(mojo) * 1e6, harness.Best(raw) * 1e6);
    zivera::bench::PrintRatio(harness.Ratio(mojo, raw));
  }
  return 0;
}
