#ifndef HWBINDER_BPHWBINDER_H_
#define HWBINDER_BPHWBINDER_H_

#include <android-base/unique_fd.h>
#include <hwbinder/IBinder.h>

#include <mutex>
#include <vector>

namespace android {
namespace hardware {

// A connection to a service in another process. Transactions on one
// connection run one at a time. When the service's end closes, every linked
// recipient is told once, on a pool thread.
class BpHwBinder : public IBinder {
 public:
  // Takes over |connection|, a SOCK_SEQPACKET socket connected to the
  // service.
  explicit BpHwBinder(base::unique_fd connection);

  // DEAD_OBJECT once the service is gone.
  status_t transact(uint32_t code,
                    const Parcel& data,
                    Parcel* reply,
                    uint32_t flags = 0,
                    TransactCallback callback = nullptr) override;

  // DEAD_OBJECT if the service is already known to be gone.
  status_t linkToDeath(const sp<DeathRecipient>& recipient,
                       void* cookie = nullptr,
                       uint32_t flags = 0) override;
  status_t unlinkToDeath(const wp<DeathRecipient>& recipient,
                         void* cookie = nullptr,
                         uint32_t flags = 0,
                         wp<DeathRecipient>* outRecipient = nullptr) override;

  BpHwBinder* remoteBinder() override { return this; }
  bool isBinderAlive() const;

  // Called by the transport loop once the service's end has closed.
  void sendObituary();

 private:
  struct Obituary {
    wp<DeathRecipient> recipient;
    void* cookie;
  };

  ~BpHwBinder() override;

  std::mutex transact_mutex_;
  const base::unique_fd connection_;

  mutable std::mutex death_mutex_;
  bool dead_ = false;
  std::vector<Obituary> obituaries_;
  uint64_t watch_id_ = 0;  // 0: not watched yet
};

}  // namespace hardware
}  // namespace android

#endif  // HWBINDER_BPHWBINDER_H_
