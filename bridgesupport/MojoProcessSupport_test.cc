// Copyright 2026 The ZiveraOS Authors

#include "bridgesupport/MojoProcessSupport.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "base/files/scoped_file.h"
#include "base/functional/bind.h"
#include "base/location.h"
#include "bridgesupport/testing/thread_count.h"
#include "gtest/gtest.h"
#include "testing/scoped_temp_dir.h"

namespace arc {
namespace {

using test::CountThreadsNamed;

TEST(MojoProcessSupportTest, ConcurrentFirstUseMakesOneRuntime) {
  // The shared future holds both async tasks until go.set_value(), so both threads call
  // GetInstance() at nearly the same moment and exercise concurrent first use rather than two
  // calls in sequence.
  std::promise<void> go;
  std::shared_future<void> start = go.get_future().share();
  auto get = [start] {
    start.wait();
    return MojoProcessSupport::GetInstance();
  };
  std::future<MojoProcessSupport*> a = std::async(std::launch::async, get);
  std::future<MojoProcessSupport*> b = std::async(std::launch::async, get);
  go.set_value();
  MojoProcessSupport* first = a.get();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, b.get());
  EXPECT_EQ(first, MojoProcessSupport::GetInstance());
  // Exactly one thread named ArcMojoThread shows that the racing calls started the runtime only
  // once.
  EXPECT_EQ(CountThreadsNamed("ArcMojoThread"), 1);

  // The thread runs tasks and knows its own.
  MojoThread* thread = first->getThread();
  // Seen from the test thread, the Mojo thread is not current.
  EXPECT_FALSE(thread->isCurrentThread());
  std::promise<bool> on_thread;
  // The task reports isCurrentThread() from the Mojo thread itself; the 10-second wait keeps a
  // loop that never runs the task from hanging the test.
  ASSERT_TRUE(thread->getTaskRunner()->PostTask(
      FROM_HERE, base::BindOnce(
                     [](MojoThread* t, std::promise<bool>* result) {
                       result->set_value(t->isCurrentThread());
                     },
                     thread, &on_thread)));
  auto result = on_thread.get_future();
  ASSERT_EQ(result.wait_for(std::chrono::seconds(10)),
            std::future_status::ready);
  EXPECT_TRUE(result.get());
}

TEST(MojoThreadTest, TaskRunnerIsNullWithoutALoop) {
  MojoThread thread;
  // getTaskRunner() is null before start() and after stop(), because it checks IsRunning() first.
  EXPECT_EQ(thread.getTaskRunner(), nullptr);
  ASSERT_TRUE(thread.start());
  EXPECT_NE(thread.getTaskRunner(), nullptr);
  thread.stop();
  EXPECT_EQ(thread.getTaskRunner(), nullptr);
  // With no running loop there is no runner, so isCurrentThread() is false on every thread.
  EXPECT_FALSE(thread.isCurrentThread());
}

// Listens on |path| (which must fit sun_path); non-blocking accept.
base::ScopedFD Listen(const std::string& path) {
  // SOCK_NONBLOCK makes accept() return -1 at once when no client is queued, which the refusal
  // test depends on.
  base::ScopedFD fd(
      socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  // The path must leave room for a terminating NUL, which the zeroed address supplies.
  EXPECT_LT(path.size(), sizeof(address.sun_path));
  memcpy(address.sun_path, path.data(), path.size());
  EXPECT_EQ(bind(fd.get(), reinterpret_cast<sockaddr*>(&address),
                 sizeof(address)),
            0);
  EXPECT_EQ(listen(fd.get(), 4), 0);
  return fd;
}

TEST(MojoProcessSupportTest, ConnectsToASocketPath) {
  zivera::test::ScopedTempDir dir;
  const std::string path = dir.path() / "s.sock";
  base::ScopedFD listener = Listen(path);
  base::ScopedFD fd(MojoProcessSupport::connectToUnixDomainSocket(path));
  ASSERT_TRUE(fd.is_valid());
  base::ScopedFD accepted(accept(listener.get(), nullptr, nullptr));
  EXPECT_TRUE(accepted.is_valid());
  // A path with nothing listening gives -1.
  EXPECT_EQ(MojoProcessSupport::connectToUnixDomainSocket(dir.path() / "none"),
            -1);
}

TEST(MojoProcessSupportTest, RefusesAPathLongerThanSunPath) {
  zivera::test::ScopedTempDir dir;
  // A socket sits where the cut-off path would lead.
  std::string full = dir.path().string() + "/";
  // The padded path is 120 characters, too long for Linux's 108-byte sun_path, while its first 107
  // characters plus a NUL fit. A listener at the cut path catches any connect that truncates
  // instead of refusing.
  full += std::string(120 - full.size(), 'x');
  const std::string cut = full.substr(0, 107);
  base::ScopedFD listener = Listen(cut);

  EXPECT_EQ(MojoProcessSupport::connectToUnixDomainSocket(full), -1);
  // With the listener non-blocking, an empty accept queue yields an invalid descriptor.
  base::ScopedFD accepted(accept(listener.get(), nullptr, nullptr));
  EXPECT_FALSE(accepted.is_valid()) << "connected to the cut-off path";
}

}  // namespace
}  // namespace arc
