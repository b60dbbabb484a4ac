// Copyright 2026 The ZiveraOS Authors

#include "bridgesupport/Future.h"

#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "gtest/gtest.h"

namespace arc {
namespace {

constexpr auto kBound = std::chrono::seconds(20);

// Runs |wait| on another thread; true if it returned within the bound. A
// waiter that never returns is left behind rather than joined.
template <typename Wait>
bool ReturnsInTime(Wait wait) {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> result = done->get_future();
  std::thread([wait, done] {
    wait();
    done->set_value();
  }).detach();
  return result.wait_for(kBound) == std::future_status::ready;
}

TEST(FutureTest, SetReleasesTheWaiter) {
  android::sp<CancellationRelay> relay = new CancellationRelay();
  auto future = Future<void>::make_shared(relay);
  std::thread setter([future] { future->set(); });
  EXPECT_TRUE(ReturnsInTime([future] { future->get(); }));
  setter.join();
  EXPECT_FALSE(future->isCancelled());
}

TEST(FutureTest, CancellingTheRelayReleasesTheWaiter) {
  android::sp<CancellationRelay> relay = new CancellationRelay();
  auto future = Future<void>::make_shared(relay);
  std::thread canceller([relay] { relay->cancel(); });
  EXPECT_TRUE(ReturnsInTime([future] { future->wait(); }));
  canceller.join();
  EXPECT_TRUE(future->isCancelled());
}

TEST(FutureTest, CancellingAfterSetChangesNothing) {
  android::sp<CancellationRelay> relay = new CancellationRelay();
  auto future = Future<void>::make_shared(relay);
  future->set();
  relay->cancel();
  EXPECT_FALSE(future->isCancelled());
  EXPECT_TRUE(ReturnsInTime([future] { future->get(); }));
}

TEST(FutureTest, ACancelledRelayCancelsNewFuturesAtOnce) {
  android::sp<CancellationRelay> relay = new CancellationRelay();
  relay->cancel();
  auto future = Future<void>::make_shared(relay);
  EXPECT_TRUE(future->isCancelled());
  EXPECT_TRUE(ReturnsInTime([future] { future->get(); }));
}

TEST(FutureTest, DestroyingTheRelayCancels) {
  android::sp<CancellationRelay> relay = new CancellationRelay();
  auto future = Future<void>::make_shared(relay);
  relay.clear();
  EXPECT_TRUE(future->isCancelled());
}

TEST(FutureTest, WorksWithoutARelay) {
  auto future = Future<void>::make_shared(nullptr);
  future->set();
  EXPECT_TRUE(ReturnsInTime([future] { future->get(); }));
}

TEST(FutureTest, WaitRelativeReturnsWhenNobodySignals) {
  auto future = Future<void>::make_shared(nullptr);
  EXPECT_TRUE(ReturnsInTime([future] { future->waitRelative(10'000'000); }));
  EXPECT_FALSE(future->isCancelled());
}

TEST(FutureTest, ALockRemovedFromItsRelayIsNotTouchedAgain) {
  android::sp<CancellationRelay> relay = new CancellationRelay();
  {
    auto gone = Future<void>::make_shared(relay);
  }
  // Under AddressSanitizer a lock left registered would be a use after free.
  relay->cancel();
}

// A future dropped while its relay is being destroyed: the relay's cancel,
// held up inside another lock's signal, must not reach it afterwards.
TEST(FutureTest, AFutureGoneDuringTheRelaysDestructionIsNotTouched) {
  // The relay visits its locks in no set order: of many, some come after
  // the held-up one.
  for (int round = 0; round < 20; ++round) {
    auto outside = std::make_shared<std::mutex>();
    android::sp<CancellationRelay> relay = new CancellationRelay();
    CancellationRelay* const raw = relay.get();
    internal::FutureLock held_up(relay, outside);
    std::vector<std::unique_ptr<internal::FutureLock>> others;
    for (int i = 0; i < 16; ++i)
      others.push_back(std::make_unique<internal::FutureLock>(relay));
    outside->lock();
    std::thread drop_relay([r = std::move(relay)]() mutable { r.clear(); });
    // The relay cannot be freed before |outside| is released.
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    bool released = true;
    while (raw->getStrongCount() != 0 && released) {
      released = std::chrono::steady_clock::now() < deadline;
      std::this_thread::yield();
    }
    std::thread drop_other([&others] { others.clear(); });
    outside->unlock();
    drop_relay.join();
    drop_other.join();
    ASSERT_TRUE(released) << "the relay was never released";
    EXPECT_TRUE(held_up.cancelled());
  }
}

// A cancel racing a waiter that is about to sleep must still wake it.
TEST(FutureTest, CancelNeverLosesAWaiter) {
  for (int i = 0; i < 2000; ++i) {
    android::sp<CancellationRelay> relay = new CancellationRelay();
    auto future = Future<void>::make_shared(relay);
    std::thread canceller([relay] { relay->cancel(); });
    ASSERT_TRUE(ReturnsInTime([future] { future->wait(); }))
        << "waiter missed the cancel in round " << i;
    canceller.join();
  }
}

}  // namespace
}  // namespace arc
