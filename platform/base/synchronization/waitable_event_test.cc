/*
 * Checks waiting across threads, self-reset when a wait consumes an automatic event, and Reset on
 * a manual one.
 */
#include "base/synchronization/waitable_event.h"

#include <thread>

#include "gtest/gtest.h"

namespace base {
namespace {

TEST(WaitableEventTest, WaitReturnsOnceAnotherThreadSignals) {
  WaitableEvent event;
  // The signal may come before or after Wait starts; the flag makes both orders work.
  std::thread signaller([&] { event.Signal(); });
  event.Wait();
  signaller.join();
  // On a manual event IsSignaled reads the flag without clearing it.
  EXPECT_TRUE(event.IsSignaled());  // manual: stays signalled
}

TEST(WaitableEventTest, AutomaticEventResetsWhenAWaitConsumesIt) {
  WaitableEvent event(WaitableEvent::ResetPolicy::AUTOMATIC,
                      WaitableEvent::InitialState::SIGNALED);
  // The event is already signalled, so the wait returns at once and consumes the signal.
  EXPECT_TRUE(event.TimedWait(Seconds(10)));
  EXPECT_FALSE(event.IsSignaled());
  // Nobody signals: the wait ends when its time is up, unsignalled.
  EXPECT_FALSE(event.TimedWait(Milliseconds(1)));
}

TEST(WaitableEventTest, ResetClearsAManualEvent) {
  WaitableEvent event(WaitableEvent::ResetPolicy::MANUAL,
                      WaitableEvent::InitialState::SIGNALED);
  event.Reset();
  EXPECT_FALSE(event.IsSignaled());
}

}  // namespace
}  // namespace base
