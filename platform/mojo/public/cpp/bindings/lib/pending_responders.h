#ifndef MOJO_PUBLIC_CPP_BINDINGS_LIB_PENDING_RESPONDERS_H_
#define MOJO_PUBLIC_CPP_BINDINGS_LIB_PENDING_RESPONDERS_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <utility>

#include "mojo/public/cpp/bindings/message.h"

namespace mojo::internal {

// The receivers of responses not yet arrived, by request id. Ids are handed
// out in increasing order and responses mostly come back in that order, so
// this is a queue kept in id order: answered entries stay behind as empty
// slots until they reach either end, and are swept out once they are the
// majority. A request that is never answered costs no more than its slot.
class PendingResponders {
 public:
  PendingResponders();
  PendingResponders(const PendingResponders&) = delete;
  PendingResponders& operator=(const PendingResponders&) = delete;
  ~PendingResponders();

  // |id| must not be pending already. A null responder is not kept.
  void Add(uint64_t id, std::unique_ptr<MessageReceiver> responder);
  // The responder for |id|, no longer pending; null if there is none.
  std::unique_ptr<MessageReceiver> Take(uint64_t id);
  void Clear();

  // Responders still waiting.
  size_t size() const { return entries_.size() - empty_slots_; }
  // Slots held, answered or not (for tests).
  size_t slots() const { return entries_.size(); }

 private:
  using Entry = std::pair<uint64_t, std::unique_ptr<MessageReceiver>>;

  std::deque<Entry> entries_;
  size_t empty_slots_ = 0;
};

}  // namespace mojo::internal

#endif  // MOJO_PUBLIC_CPP_BINDINGS_LIB_PENDING_RESPONDERS_H_
