/*
 * Tests PendingResponders using a Recorder receiver that remembers the id it was made for, so each
 * Take can be checked against the id it returned. The cases cover several take orders with a
 * repeated take after each one, unknown ids and Clear, and a long run where request 1 stays
 * unanswered while later requests are answered one for one.
 */
#include "mojo/public/cpp/bindings/lib/pending_responders.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "gtest/gtest.h"

namespace mojo::internal {
namespace {

// Remembers which request it answered.
class Recorder : public MessageReceiver {
 public:
  explicit Recorder(uint64_t id) : id_(id) {}
  bool Accept(Message*) override { return true; }
  uint64_t id() const { return id_; }

 private:
  uint64_t id_;
};

std::unique_ptr<MessageReceiver> Make(uint64_t id) {
  return std::make_unique<Recorder>(id);
}

uint64_t IdOf(const std::unique_ptr<MessageReceiver>& responder) {
  return static_cast<Recorder*>(responder.get())->id();
}

// "added out of order" goes through Add's insertion path, and "reversed" takes from the back, so
// both end trims and the binary search are used.
TEST(PendingRespondersTest, EachResponderIsTakenOnceWhateverTheOrder) {
  struct Case {
    const char* name;
    std::vector<uint64_t> added;
    std::vector<uint64_t> taken;
  };
  const Case cases[] = {
      {"in order", {1, 2, 3, 4}, {1, 2, 3, 4}},
      {"reversed", {1, 2, 3, 4}, {4, 3, 2, 1}},
      {"middle first", {1, 2, 3, 4, 5}, {3, 2, 4, 1, 5}},
      {"added out of order", {5, 1, 3}, {1, 3, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PendingResponders responders;
    for (uint64_t id : c.added)
      responders.Add(id, Make(id));
    for (uint64_t id : c.taken) {
      std::unique_ptr<MessageReceiver> responder = responders.Take(id);
      ASSERT_TRUE(responder);
      EXPECT_EQ(IdOf(responder), id);
      // The slot just emptied must read as absent, not hand out its responder a second time.
      EXPECT_FALSE(responders.Take(id)) << "a second answer to " << id;
    }
    EXPECT_EQ(responders.size(), 0u);
    // Zero slots shows that trimming at the ends removed every empty slot, not just the live
    // count.
    EXPECT_EQ(responders.slots(), 0u);
  }
}

// Ids 1 and 5 fall outside the held range and 3 falls between 2 and 4, so the lower-bound search
// lands on a different id each time.
TEST(PendingRespondersTest, UnknownIdsFindNothing) {
  PendingResponders responders;
  EXPECT_FALSE(responders.Take(1));
  responders.Add(2, Make(2));
  responders.Add(4, Make(4));
  EXPECT_FALSE(responders.Take(1));
  EXPECT_FALSE(responders.Take(3));
  EXPECT_FALSE(responders.Take(5));
  EXPECT_EQ(responders.size(), 2u);
  responders.Clear();
  EXPECT_FALSE(responders.Take(2));
  EXPECT_EQ(responders.slots(), 0u);
}

// A call that never gets its answer must not make the ones after it pile up,
// here with a few calls always in flight behind it.
TEST(PendingRespondersTest, AnUnansweredRequestDoesNotHoldTheAnsweredOnes) {
  // From id 9 on, each step takes id - 7, so ids id - 6 to id stay pending along with id 1, which
  // makes eight live responders.
  constexpr uint64_t kInFlight = 8;
  constexpr uint64_t kLast = 10000;
  PendingResponders responders;
  responders.Add(1, Make(1));
  size_t most_slots = 0;
  for (uint64_t id = 2; id <= kLast; ++id) {
    responders.Add(id, Make(id));
    if (id > kInFlight) {
      ASSERT_TRUE(responders.Take(id - kInFlight + 1));
    }
    most_slots = std::max(most_slots, responders.slots());
  }
  // Id 1 stays at the front, so only the sweep can free slots. After a sweep eight live slots
  // remain. Each step adds one slot and empties one, so at most 16 slots are seen before the next
  // sweep.
  EXPECT_LT(most_slots, 40u);
  EXPECT_EQ(responders.size(), kInFlight);
  // Takes 9994 through 10000, the seven recent ids still pending, which leaves only id 1.
  for (uint64_t id = kLast - kInFlight + 2; id <= kLast; ++id)
    ASSERT_TRUE(responders.Take(id));
  EXPECT_EQ(responders.size(), 1u);
  // After the other takes, id 1 is the front entry, so this goes through Take's front check.
  std::unique_ptr<MessageReceiver> first = responders.Take(1);
  ASSERT_TRUE(first);
  EXPECT_EQ(IdOf(first), 1u);
}

}  // namespace
}  // namespace mojo::internal
