/*
 * A proxy for a remote service, reached over one connected socket. transact sends a request record
 * and, unless the call is oneway, waits on the same socket for the reply record. transact_mutex_
 * serializes whole round trips. Death tracking works like this: linkToDeath stores obituaries and
 * asks the process's transport loop to watch the connection, giving it a weak pointer to this
 * proxy. sendObituary marks the proxy dead once, then notifies the recipients. death_mutex_ guards
 * dead_, watch_id_ and the obituary list.
 */
#include <hwbinder/BpHwBinder.h>

#include <hwbinder/Parcel.h>
#include <hwbinder/ProcessState.h>
#include <hwbinder/message_socket.h>
#include <hwbinder/transport_loop.h>
#include <log/log.h>

#undef LOG_TAG
#define LOG_TAG "hwbinder"

namespace android {
namespace hardware {

BpHwBinder::BpHwBinder(base::unique_fd connection)
    : connection_(std::move(connection)) {}

BpHwBinder::~BpHwBinder() {
  // The watch id is read under the lock, but Unwatch runs after the lock is released. Zero means
  // there is no watch: either none was ever set, or sendObituary cleared it.
  uint64_t watch_id;
  {
    std::lock_guard<std::mutex> lock(death_mutex_);
    watch_id = watch_id_;
  }
  if (watch_id)
    ProcessState::self()->transportLoop().Unwatch(watch_id);
}

status_t BpHwBinder::transact(uint32_t code,
                              const Parcel& data,
                              Parcel* reply,
                              uint32_t flags,
                              TransactCallback /* callback */) {
  // Only one round trip runs at a time, so requests cannot interleave and the reply read next
  // belongs to the request just sent.
  std::lock_guard<std::mutex> lock(transact_mutex_);
  details::TransactionHeader header{code, flags};
  status_t status =
      details::SendRecord(connection_.get(), &header, sizeof(header), data);
  // Oneway calls return right after the send. A send failure such as DEAD_OBJECT is passed back
  // unchanged.
  if (status != OK || (flags & FLAG_ONEWAY))
    return status;

  Parcel scratch;
  // Even without a reply parcel, the reply is read into a scratch parcel. This takes the record
  // off the socket, so the next call reads its own reply.
  Parcel* destination = reply ? reply : &scratch;
  details::ReplyHeader reply_header{};
  status = details::ReceiveRecord(connection_.get(), &reply_header,
                                  sizeof(reply_header), destination);
  if (status != OK)
    return status;
  destination->setDataPosition(0);
  // The transport succeeded; the result is the status that the service placed in the reply header.
  return reply_header.status;
}

status_t BpHwBinder::linkToDeath(const sp<DeathRecipient>& recipient,
                                 void* cookie,
                                 uint32_t /* flags */) {
  if (recipient == nullptr)
    return BAD_VALUE;
  std::lock_guard<std::mutex> lock(death_mutex_);
  // A dead proxy accepts no new links.
  if (dead_)
    return DEAD_OBJECT;
  obituaries_.push_back(Obituary{recipient, cookie});
  // Only the first link starts a watch; later links share it.
  if (!watch_id_) {
    watch_id_ = ProcessState::self()->transportLoop().WatchPeer(
        connection_.get(), wp<BpHwBinder>(this));
    if (!watch_id_) {
      // The obituary just added is taken back, so a failed link leaves nothing registered.
      obituaries_.pop_back();
      return UNKNOWN_ERROR;
    }
  }
  return OK;
}

status_t BpHwBinder::unlinkToDeath(const wp<DeathRecipient>& recipient,
                                   void* cookie,
                                   uint32_t /* flags */,
                                   wp<DeathRecipient>* outRecipient) {
  std::lock_guard<std::mutex> lock(death_mutex_);
  if (dead_)
    return DEAD_OBJECT;
  for (auto it = obituaries_.begin(); it != obituaries_.end(); ++it) {
    // A match needs both the recipient and the cookie, and only the first match is removed. A pair
    // linked twice therefore needs two unlinks.
    if (it->recipient == recipient && it->cookie == cookie) {
      if (outRecipient)
        *outRecipient = it->recipient;
      obituaries_.erase(it);
      return OK;
    }
  }
  return NAME_NOT_FOUND;
}

bool BpHwBinder::isBinderAlive() const {
  std::lock_guard<std::mutex> lock(death_mutex_);
  return !dead_;
}

void BpHwBinder::sendObituary() {
  std::vector<Obituary> obituaries;
  {
    std::lock_guard<std::mutex> lock(death_mutex_);
    if (dead_)
      return;
    // dead_ is set once under the lock, so a second call returns early and each recipient hears at
    // most once.
    dead_ = true;
    watch_id_ = 0;  // the loop dropped the watch before calling
    // Taking the list out lets binderDied run without death_mutex_ held, so a recipient can call
    // back into this proxy.
    obituaries.swap(obituaries_);
  }
  ALOGI("A service this process used has died");
  for (const Obituary& obituary : obituaries) {
    // Recipients are held weakly; any that are already destroyed are skipped.
    if (sp<DeathRecipient> recipient = obituary.recipient.promote())
      recipient->binderDied(wp<IBinder>(this));
  }
}

}  // namespace hardware
}  // namespace android
