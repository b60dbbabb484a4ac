// Copyright 2026 The ZiveraOS Authors

#include "vendor/arcbridge/ArcBridgeInstance.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>

#include <chrono>
#include <cstring>
#include <utility>

#include <cutils/native_handle.h>

#include "base/files/scoped_file.h"
#include "base/functional/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/rand_util.h"
#include "mojo/public/cpp/platform/platform_channel.h"
#include "mojo/public/cpp/platform/platform_channel_endpoint.h"
#include "mojo/public/cpp/system/invitation.h"
#include "vendor/arcbridge/ArcBridgeHostForwarder.h"
#include "vendor/arcbridge/ArcBridgeHostMethods.h"
#include "vendor/arcbridge/Backoff.h"
#include "vendor/arcbridge/MojoInitData.h"

namespace arc {
namespace {

// A browser that accepts and never sends must not hold the Mojo thread.
constexpr timeval kSocketTimeout = {5, 0};
// Upper bound on how long createMojoBootstrapChannel blocks a binder thread while waiting for a
// successful connect.
constexpr auto kRootHostWait = std::chrono::seconds(30);

}  // namespace

// The task runner is taken once here. Connect, disconnect and forwarder binding all post to it.
ArcBridgeInstance::ArcBridgeInstance(MojoThread* mojo_thread,
                                     std::string socket_path)
    : mojo_thread_(mojo_thread),
      task_runner_(mojo_thread->getTaskRunner()),
      socket_path_(std::move(socket_path)) {}

ArcBridgeInstance::~ArcBridgeInstance() = default;

// Blocks the caller until connectOnMojoThread reports back through finishConnect, so it must not
// run on the Mojo thread itself. If the post fails, it returns false at once without waiting.
bool ArcBridgeInstance::connect() {
  std::unique_lock<std::mutex> lock(connect_mutex_);
  connect_done_ = false;
  connect_ok_ = false;
  if (!task_runner_->PostTask(
          FROM_HERE, base::BindOnce(&ArcBridgeInstance::connectOnMojoThread,
                                    base::Unretained(this)))) {
    return false;
  }
  connect_cv_.wait(lock, [this] { return connect_done_; });
  return connect_ok_;
}

void ArcBridgeInstance::disconnect() {
  {
    // Whoever asks for a channel now waits for the next connection rather
    // than trusting the flags of the lost one.
    std::lock_guard<std::mutex> lock(connect_mutex_);
    connect_done_ = false;
    connect_ok_ = false;
  }
  task_runner_->PostTask(
      FROM_HERE, base::BindOnce(&ArcBridgeInstance::disconnectOnMojoThread,
                                base::Unretained(this)));
}

// |previous| is declared before the lock, so the replaced callback is destroyed only after
// callback_mutex_ is released.
void ArcBridgeInstance::setOnDisconnect(std::function<void()> callback) {
  std::function<void()> previous;
  std::lock_guard<std::mutex> lock(callback_mutex_);
  previous = std::exchange(on_disconnect_, std::move(callback));
}

bool ArcBridgeInstance::createMojoBootstrapChannel(
    uint32_t version,
    int pid,
    ::vendor::hostlink::bridge::V1_0::MojoBootstrapChannel* out) {
  LOG(INFO) << "createMojoBootstrapChannel: version=" << version
            << " pid=" << pid;
  {
    std::unique_lock<std::mutex> lock(connect_mutex_);
    // Waits for a connect that both finished and succeeded. A failed attempt leaves done true but
    // ok false, so callers keep waiting for a later retry until the deadline.
    if (!connect_cv_.wait_until(
            lock, std::chrono::steady_clock::now() + kRootHostWait,
            [this] { return connect_done_ && connect_ok_; })) {
      LOG(WARNING) << "createMojoBootstrapChannel: gave up waiting for "
                   << "root_host_ to become ready";
      return false;
    }
  }

  // A random name for the single pipe attached to the invitation. It is returned in pipeNames so
  // the calling process can extract the same pipe from its end.
  const uint64_t name = base::RandUint64();
  mojo::OutgoingInvitation invitation;
  mojo::ScopedMessagePipeHandle pipe = invitation.AttachMessagePipe(name);
  mojo::PlatformChannel channel;
  // Sends the invitation over the local end of a fresh platform channel; the remote end's
  // descriptor is what the caller receives.
  if (!mojo::OutgoingInvitation::Send(std::move(invitation), 0,
                                      channel.TakeLocalEndpoint())) {
    LOG(ERROR) << "createMojoBootstrapChannel: cannot send the invitation";
    return false;
  }

  // The Mojo thread binds the forwarder, or refuses if the root host went
  // away meanwhile: a forwarder must never relay into an unbound root host.
  struct Binding {
    // |binding| lives on this stack frame and the posted task reaches it through a raw pointer,
    // which is why this thread waits for |done| below.
    std::unique_ptr<ArcBridgeHostForwarder> forwarder;
    mojo::ScopedMessagePipeHandle pipe;
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    bool bound = false;
  } binding;
  binding.forwarder = std::make_unique<ArcBridgeHostForwarder>(
      &root_host_, &root_host_version_, pid);
  binding.pipe = std::move(pipe);
  // The forwarder is built here, but it is bound and moved into |forwarders_| only on the Mojo
  // thread, where root_host_ is also touched.
  const bool posted = task_runner_->PostTask(
      FROM_HERE, base::BindOnce(
                     [](ArcBridgeInstance* self, Binding* b) {
                       // Rechecked on the Mojo thread because a disconnect can reset root_host_
                       // after the wait above succeeded.
                       if (self->root_host_.is_bound()) {
                         b->forwarder->Bind(std::move(b->pipe),
                                            self->task_runner_);
                         std::lock_guard<std::mutex> lock(
                             self->forwarders_mutex_);
                         self->forwarders_.push_back(std::move(b->forwarder));
                         b->bound = true;
                       } else {
                         b->forwarder.reset();
                       }
                       std::lock_guard<std::mutex> lock(b->mutex);
                       b->done = true;
                       b->cv.notify_all();
                     },
                     base::Unretained(this), base::Unretained(&binding)));
  // If the post fails the task never runs, so there is nothing to wait for.
  if (!posted)
    return false;
  {
    std::unique_lock<std::mutex> lock(binding.mutex);
    binding.cv.wait(lock, [&binding] { return binding.done; });
  }
  if (!binding.bound) {
    LOG(WARNING) << "createMojoBootstrapChannel: root_host_ went away";
    return false;
  }

  native_handle_t* handle = native_handle_create(/*numFds=*/1, /*numInts=*/0);
  handle->data[0] = channel.TakeRemoteEndpoint()
                        .TakePlatformHandle()
                        .TakeFD()
                        .release();
  // shouldOwn hands the handle, and with it the fd, to |out->fd|, which closes and frees them when
  // it is destroyed.
  out->fd.setTo(handle, /*shouldOwn=*/true);
  out->pipeNames = std::vector<uint64_t>{name};
  LOG(INFO) << "Remote connection for process " << pid
            << " established (fd=" << handle->data[0] << ")";
  return true;
}

void ArcBridgeInstance::connectOnMojoThread() {
  finishConnect(bindRootHost());
}

// notify_all wakes connect() and every createMojoBootstrapChannel call waiting on the same
// condition variable.
void ArcBridgeInstance::finishConnect(bool ok) {
  std::lock_guard<std::mutex> lock(connect_mutex_);
  connect_done_ = true;
  connect_ok_ = ok;
  connect_cv_.notify_all();
}

// Failures here are logged at INFO: while the browser is not up they repeat
// every few seconds for as long as it takes.
bool ArcBridgeInstance::bindRootHost() {
  base::ScopedFD fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.is_valid()) {
    PLOG(INFO) << "socket() failed";
    LOG(INFO) << "Failed to connect to Chrome OS";
    return false;
  }
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  // Rejects a path that leaves no room for the terminating NUL in the zeroed address. On Linux
  // sun_path holds 108 bytes, so 107 characters is the longest path accepted.
  if (socket_path_.size() >= sizeof(address.sun_path)) {
    LOG(INFO) << "connect() to " << socket_path_
               << " failed: path too long";
    LOG(INFO) << "Failed to connect to Chrome OS";
    return false;
  }
  memcpy(address.sun_path, socket_path_.data(), socket_path_.size());
  // A 5 s limit in both directions. A timed-out recvmsg returns -1, which is handled below like
  // any other failed read.
  setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &kSocketTimeout,
             sizeof(kSocketTimeout));
  setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &kSocketTimeout,
             sizeof(kSocketTimeout));
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address),
                sizeof(address)) != 0) {
    PLOG(INFO) << "connect() to " << socket_path_ << " failed";
    LOG(INFO) << "Failed to connect to Chrome OS";
    return false;
  }
  LOG(INFO) << "Connected to " << socket_path_;

  uint8_t bytes[kMojoInitDataBufferSize];
  alignas(cmsghdr) uint8_t control[kMojoInitDataControlSize];
  iovec iov = {bytes, sizeof(bytes)};
  msghdr message = {};
  message.msg_iov = &iov;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof(control);
  // One read gets both the init data and its control message. On error the control length is not
  // trusted, so 0 is passed instead.
  const ssize_t count = recvmsg(fd.get(), &message, MSG_CMSG_CLOEXEC);
  MojoInitDataReading reading =
      ReadMojoInitData(bytes, count, control,
                       count < 0 ? 0 : message.msg_controllen);
  // A differing protocol version only warns; whether the reading yields data decides success
  // below.
  if (reading.protocol_version &&
      *reading.protocol_version != kMojoInitDataProtocolVersion) {
    LOG(WARNING) << "Unexpected protocol version "
                 << static_cast<int>(*reading.protocol_version)
                 << ", proceeding anyway";
  }
  if (!reading.data) {
    LOG(INFO) << reading.error;
    LOG(INFO) << "Failed to receive MojoInitData";
    return false;
  }
  LOG(INFO) << "Received MojoInitData: protocol_version="
            << static_cast<int>(*reading.protocol_version)
            << " token_length=" << static_cast<int>(kMojoInitDataTokenLength)
            << " platform_fd=" << reading.data->platform_fd.get();
  // The socket is no longer needed once the init data is read; Mojo runs over the received
  // platform descriptor instead.
  fd.reset();

  mojo::IncomingInvitation invitation =
      mojo::IncomingInvitation::Accept(mojo::PlatformChannelEndpoint(
          mojo::PlatformHandle(std::move(reading.data->platform_fd))));
  mojo::ScopedMessagePipeHandle pipe =
      invitation.ExtractMessagePipe(reading.data->token);
  if (!pipe.is_valid()) {
    LOG(INFO) << "Failed to extract ArcBridgeHost pipe with token";
    return false;
  }
  // Bound assuming v71. The browser's actual version reaches root_host_version_ only when
  // QueryVersion replies, and forwarders read that field, not the remote's version.
  root_host_.Bind(mojo::PendingRemote<mojom::ArcBridgeHost>(
                      std::move(pipe), kArcBridgeHostVersion),
                  task_runner_);
  // A lost browser connection only runs on_disconnect_. root_host_ stays bound until
  // disconnectOnMojoThread resets it.
  root_host_.set_connection_error_handler(base::BindOnce(
      &ArcBridgeInstance::onRootHostDisconnected, base::Unretained(this)));
  root_host_.QueryVersion(base::BindOnce(
      [](ArcBridgeInstance* self, uint32_t version) {
        LOG(INFO) << "Chrome OS ArcBridgeHost version: " << version;
        self->root_host_version_ = version;
      },
      base::Unretained(this)));
  LOG(INFO) << "Mojo invitation accepted, ArcBridgeHost pipe bound";
  return true;
}

void ArcBridgeInstance::onRootHostDisconnected() {
  LOG(ERROR) << "Root ArcBridgeHost connection lost";
  std::function<void()> callback;
  {
    std::lock_guard<std::mutex> lock(callback_mutex_);
    callback = on_disconnect_;
  }
  // The callback was copied under the lock and runs after it, so it may call setOnDisconnect or
  // disconnect without blocking on callback_mutex_.
  if (callback)
    callback();
}

void ArcBridgeInstance::disconnectOnMojoThread() {
  {
    std::lock_guard<std::mutex> lock(forwarders_mutex_);
    // Each forwarder popped is destroyed, closing its pipe to its Android process, before
    // root_host_ is reset.
    while (!forwarders_.empty())
      forwarders_.pop_back();
  }
  if (root_host_.is_bound())
    root_host_.reset();
  // Reset to 0 so that forwarders drop Cdm registrations until the next QueryVersion reply.
  root_host_version_ = 0;
  LOG(INFO) << "Mojo state cleared, ready for reconnect";
}

// |instance| is captured by reference, so the caller's sp must stay alive until RetryWithBackoff
// returns. Each attempt is a blocking connect().
void connectWithBackoff(const android::sp<ArcBridgeInstance>& instance,
                        const std::string& label) {
  RetryWithBackoff(
      label, [&instance] { return instance->connect(); }, SleepMilliseconds,
      DrawUniform);
}

}  // namespace arc
