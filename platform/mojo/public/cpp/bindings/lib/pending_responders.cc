/*
 * Keeps each waiting responder in a deque sorted by request id. Add appends when the id is above
 * the last one and otherwise inserts in order. Take checks the front first, since the oldest
 * request is usually answered first, then falls back to a binary search. It moves the responder
 * out and leaves an empty slot, so the order is kept without shifting entries. Empty slots are
 * dropped from either end at once, and all of them are swept when they outnumber the live ones.
 */
#include "mojo/public/cpp/bindings/lib/pending_responders.h"

#include <algorithm>

namespace mojo::internal {

namespace {
// Below this many slots a sweep is not worth it.
constexpr size_t kMinSlotsToSweep = 16;
}  // namespace

PendingResponders::PendingResponders() = default;
PendingResponders::~PendingResponders() = default;

void PendingResponders::Add(uint64_t id,
                            std::unique_ptr<MessageReceiver> responder) {
  if (!responder)
    return;
  // An id above the last one keeps the deque sorted with a plain append, which is the usual case.
  if (entries_.empty() || entries_.back().first < id) {
    entries_.emplace_back(id, std::move(responder));
    return;
  }
  // Inserts in id order, so Take's binary search stays valid; for example, with entries 1, 3, 5,
  // Add(2) goes in before 3.
  auto at = std::upper_bound(
      entries_.begin(), entries_.end(), id,
      [](uint64_t value, const Entry& entry) { return value < entry.first; });
  entries_.emplace(at, id, std::move(responder));
}

std::unique_ptr<MessageReceiver> PendingResponders::Take(uint64_t id) {
  // Mostly the oldest request is the one answered.
  auto it = entries_.begin();
  if (it == entries_.end() || it->first != id) {
    it = std::lower_bound(
        entries_.begin(), entries_.end(), id,
        [](const Entry& entry, uint64_t value) { return entry.first < value; });
  }
  // A found slot whose responder is null was already taken, so a second Take of the same id
  // returns null.
  if (it == entries_.end() || it->first != id || !it->second)
    return nullptr;
  std::unique_ptr<MessageReceiver> responder = std::move(it->second);
  // The answered entry stays as an empty slot so the sort order holds; size() subtracts this count
  // from the slot count.
  ++empty_slots_;
  // Example: with 1, 2, 3 held and 2 already taken, Take(1) pops 1 and 2 here, leaving only 3 and
  // an empty-slot count of 0.
  while (!entries_.empty() && !entries_.front().second) {
    entries_.pop_front();
    --empty_slots_;
  }
  while (!entries_.empty() && !entries_.back().second) {
    entries_.pop_back();
    --empty_slots_;
  }
  // Example: 20 slots with 11 empty sweeps (22 > 20); with 10 empty it does not (20 > 20 is
  // false).
  if (entries_.size() >= kMinSlotsToSweep &&
      empty_slots_ * 2 > entries_.size()) {
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                  [](const Entry& e) { return !e.second; }),
                   entries_.end());
    empty_slots_ = 0;
  }
  return responder;
}

void PendingResponders::Clear() {
  // Destroyed after the queue is consistent again: their bound state may
  // call back in.
  std::deque<Entry> entries = std::move(entries_);
  // A moved-from deque is valid but its contents are unspecified, so it is cleared explicitly to
  // be sure it is empty.
  entries_.clear();
  empty_slots_ = 0;
}

}  // namespace mojo::internal
