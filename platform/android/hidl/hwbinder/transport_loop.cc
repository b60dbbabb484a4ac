/*
 * Runs the socket side of the transport on one epoll set whose entries are keyed by ids starting
 * at 1. Entries are listeners, accepted client connections and watched proxy sockets. Every
 * registration is one-shot, so after an event only the thread that took it handles the entry, then
 * re-arms it. Listeners accept and register connections. Connections read one transaction, run it
 * on the service binder under the peer's credentials and send the reply. A hang-up on a watched
 * socket removes the watch and sends the proxy's obituary.
 */
#include <hwbinder/transport_loop.h>

#include <errno.h>
#include <hwbinder/Binder.h>
#include <hwbinder/BpHwBinder.h>
#include <hwbinder/IPCThreadState.h>
#include <hwbinder/Parcel.h>
#include <hwbinder/message_socket.h>
#include <log/log.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/socket.h>

#undef LOG_TAG
#define LOG_TAG "hwbinder"

namespace android {
namespace hardware {
namespace details {

// One registered socket. The shared_ptr held in |entries_| is copied by the thread handling an
// event, which keeps the Entry alive even if it is removed meanwhile.
struct TransportLoop::Entry {
  enum class Kind { kListener, kConnection, kPeerWatch };

  Kind kind;
  base::unique_fd owned_fd;  // listeners and client connections
  // The descriptor epoll watches. For peer watches it belongs to the caller and is not closed
  // here.
  int fd = -1;
  sp<BHwBinder> binder;      // what listeners and connections serve
  pid_t peer_pid = 0;
  uid_t peer_uid = 0;
  // Weak, so a watch never keeps a proxy alive. It is promoted only when the hang-up arrives.
  wp<BpHwBinder> proxy;      // peer watches
};

TransportLoop::TransportLoop() : epoll_(epoll_create1(EPOLL_CLOEXEC)) {
  LOG_ALWAYS_FATAL_IF(epoll_ < 0, "epoll_create1 failed: %s", strerror(errno));
}

TransportLoop::~TransportLoop() = default;

uint64_t TransportLoop::Add(std::shared_ptr<Entry> entry, uint32_t events) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Ids start at 1 and only increase, so 0 can mean failure and a stale id from a removed entry
  // never matches a new one.
  const uint64_t id = next_id_++;
  epoll_event event{};
  // Every registration is one-shot. An entry receives no further events until Rearm() runs.
  event.events = events | EPOLLONESHOT;
  event.data.u64 = id;
  if (epoll_ctl(epoll_, EPOLL_CTL_ADD, entry->fd, &event) != 0) {
    ALOGE("epoll_ctl(ADD) failed: %s", strerror(errno));
    return 0;
  }
  entries_[id] = std::move(entry);
  return id;
}

void TransportLoop::Remove(uint64_t id) {
  // Declared before the lock, so it is destroyed after the lock is released. A connection's socket
  // is then closed, and its binder reference dropped, outside |mutex_|.
  std::shared_ptr<Entry> doomed;
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = entries_.find(id);
  if (it == entries_.end())
    return;
  epoll_ctl(epoll_, EPOLL_CTL_DEL, it->second->fd, nullptr);
  doomed = std::move(it->second);
  entries_.erase(it);
}

void TransportLoop::Rearm(uint64_t id, const Entry& entry) {
  epoll_event event{};
  event.events = EPOLLIN | EPOLLONESHOT;
  event.data.u64 = id;
  std::lock_guard<std::mutex> lock(mutex_);
  // Re-arms only if the entry is still registered, so a socket already removed, and maybe closed,
  // is never touched.
  if (entries_.count(id))
    epoll_ctl(epoll_, EPOLL_CTL_MOD, entry.fd, &event);
}

uint64_t TransportLoop::AddService(base::unique_fd listener,
                                   const sp<BHwBinder>& binder) {
  auto entry = std::make_shared<Entry>();
  entry->kind = Entry::Kind::kListener;
  // The raw number is taken before |listener| is moved into the entry.
  entry->fd = listener.get();
  entry->owned_fd = std::move(listener);
  entry->binder = binder;
  return Add(std::move(entry), EPOLLIN);
}

void TransportLoop::RemoveService(uint64_t id) {
  Remove(id);
}

// Only hang-up matters here. epoll also always reports EPOLLHUP and EPOLLERR, which likewise
// trigger the obituary.
uint64_t TransportLoop::WatchPeer(int fd, const wp<BpHwBinder>& proxy) {
  auto entry = std::make_shared<Entry>();
  entry->kind = Entry::Kind::kPeerWatch;
  entry->fd = fd;
  entry->proxy = proxy;
  // No EPOLLIN: replies are read by the calling thread, not here.
  return Add(std::move(entry), EPOLLRDHUP);
}

void TransportLoop::Unwatch(uint64_t id) {
  Remove(id);
}

void TransportLoop::Run() {
  while (true) {
    epoll_event event;
    // Takes one event at a time, with no timeout, so each event goes to exactly one thread.
    int count = epoll_wait(epoll_, &event, 1, -1);
    if (count < 0) {
      LOG_ALWAYS_FATAL_IF(errno != EINTR, "epoll_wait failed: %s",
                          strerror(errno));
      continue;
    }
    if (count == 0)
      continue;
    const uint64_t id = event.data.u64;
    std::shared_ptr<Entry> entry;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = entries_.find(id);
      // The entry was removed between the wakeup and this lookup. It is dropped without re-arming.
      if (it == entries_.end())
        continue;
      entry = it->second;
    }
    switch (entry->kind) {
      case Entry::Kind::kListener:
        Accept(id, *entry);
        break;
      case Entry::Kind::kConnection:
        Serve(id, *entry);
        break;
      case Entry::Kind::kPeerWatch:
        // Removed before the obituary, so the one-shot event can't fire again and the obituary
        // goes out at most once. If the proxy is already gone, nothing is sent.
        Remove(id);
        if (sp<BpHwBinder> proxy = entry->proxy.promote())
          proxy->sendObituary();
        break;
    }
  }
}

void TransportLoop::Accept(uint64_t id, const Entry& listener) {
  base::unique_fd connection(
      accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC));
  // Re-armed right away, so other pool threads can accept further clients while this one sets up
  // the connection.
  Rearm(id, listener);
  if (connection < 0) {
    ALOGW("accept4 failed: %s", strerror(errno));
    return;
  }
  ucred credentials{};
  socklen_t length = sizeof(credentials);
  // The peer's pid and uid are read once at accept and reported as the calling identity for every
  // transaction on this connection. If they can't be read, the connection is closed by
  // |connection|.
  if (getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &credentials, &length) !=
      0) {
    ALOGE("SO_PEERCRED failed: %s", strerror(errno));
    return;
  }
  auto entry = std::make_shared<Entry>();
  entry->kind = Entry::Kind::kConnection;
  entry->fd = connection.get();
  entry->owned_fd = std::move(connection);
  entry->binder = listener.binder;
  entry->peer_pid = credentials.pid;
  entry->peer_uid = credentials.uid;
  Add(std::move(entry), EPOLLIN);
}

void TransportLoop::Serve(uint64_t id, const Entry& connection) {
  // Zero-initialized, so its flags read as a two-way call unless ReceiveRecord() filled them.
  TransactionHeader header{};
  Parcel data;
  status_t status = ReceiveRecord(connection.fd, &header, sizeof(header), &data);
  // These two statuses end the connection, and no reply is attempted.
  if (status == DEAD_OBJECT || status == FAILED_TRANSACTION) {
    Remove(id);  // the client has gone
    return;
  }
  const bool oneway = header.flags & IBinder::FLAG_ONEWAY;
  // Any other receive error is answered with the status and an empty parcel when the call expects
  // a reply, and the connection stays open.
  if (status != OK) {
    if (!oneway) {
      ReplyHeader reply_header{status, 0};
      SendRecord(connection.fd, &reply_header, sizeof(reply_header), Parcel());
    }
    Rearm(id, connection);
    return;
  }

  IPCThreadState* thread_state = IPCThreadState::self();
  thread_state->setCallingIdentity(connection.peer_pid, connection.peer_uid);
  Parcel reply;
  bool replied = false;
  status_t result = connection.binder->transact(
      header.code, data, &reply, header.flags, [&](Parcel& reply_parcel) {
        // The reply callback may run at most once. A reply for a oneway call is logged and
        // dropped.
        LOG_ALWAYS_FATAL_IF(replied, "A transaction was answered twice");
        replied = true;
        if (oneway) {
          ALOGE("Not sending a reply to a oneway transaction");
          return;
        }
        ReplyHeader reply_header{OK, 0};
        SendRecord(connection.fd, &reply_header, sizeof(reply_header),
                   reply_parcel);
      });
  // Cleared before any fallback reply, so the identity never leaks into the next use of this
  // thread.
  thread_state->clearCallingIdentity();
  // If the binder never called back, the client still gets |result| and |reply|, so a two-way
  // caller is always answered.
  if (!oneway && !replied) {
    ReplyHeader reply_header{result, 0};
    SendRecord(connection.fd, &reply_header, sizeof(reply_header), reply);
  }
  // Re-armed only after the reply, so one client's transactions run one after another, in order.
  Rearm(id, connection);
}

}  // namespace details
}  // namespace hardware
}  // namespace android
