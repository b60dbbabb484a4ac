#ifndef HWBINDER_TRANSPORT_LOOP_H_
#define HWBINDER_TRANSPORT_LOOP_H_

#include <android-base/unique_fd.h>
#include <stdint.h>
#include <sys/types.h>
#include <utils/Errors.h>
#include <utils/RefBase.h>
#include <utils/StrongPointer.h>

#include <map>
#include <memory>
#include <mutex>

namespace android {
namespace hardware {

class BHwBinder;
class BpHwBinder;

namespace details {

// The sockets the pool threads wait on: service listeners, connections of
// clients, and connections of our own proxies watched for hang-up. Every
// socket is armed one-shot, so one thread at a time handles it and a
// client's transactions run in order.
class TransportLoop {
 public:
  TransportLoop();
  TransportLoop(const TransportLoop&) = delete;
  TransportLoop& operator=(const TransportLoop&) = delete;
  ~TransportLoop();

  // Accepts clients on |listener| and answers their transactions with
  // |binder|. Returns an id for RemoveService(), 0 on failure.
  uint64_t AddService(base::unique_fd listener, const sp<BHwBinder>& binder);
  void RemoveService(uint64_t id);

  // Calls |proxy|'s sendObituary() once |fd| hangs up. |fd| stays the
  // caller's; Unwatch() before closing it.
  uint64_t WatchPeer(int fd, const wp<BpHwBinder>& proxy);
  void Unwatch(uint64_t id);

  // Handles events on the calling thread; never returns.
  [[noreturn]] void Run();

 private:
  struct Entry;

  uint64_t Add(std::shared_ptr<Entry> entry, uint32_t events);
  void Remove(uint64_t id);
  void Rearm(uint64_t id, const Entry& entry);
  void Accept(uint64_t id, const Entry& listener);
  void Serve(uint64_t id, const Entry& connection);

  const base::unique_fd epoll_;
  std::mutex mutex_;
  std::map<uint64_t, std::shared_ptr<Entry>> entries_;
  uint64_t next_id_ = 1;
};

}  // namespace details
}  // namespace hardware
}  // namespace android

#endif  // HWBINDER_TRANSPORT_LOOP_H_
