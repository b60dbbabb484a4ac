/*
 * Checks the completion rules: the action waits for the last handler, its result is true only if
 * every handler succeeded, it runs at once when nothing is pending, and a fatal failure aborts
 * with its message.
 */
#include "brillo/dbus/async_event_sequencer.h"

#include <optional>

#include <gtest/gtest.h>

namespace brillo::dbus_utils {
namespace {

TEST(AsyncEventSequencerTest, CompletesOnceEveryHandlerHasRun) {
  struct Case {
    bool first;
    bool second;
    bool expected;
  } cases[] = {{true, true, true}, {true, false, false}, {false, true, false}};
  for (const Case& c : cases) {
    std::optional<bool> outcome;
    AsyncEventSequencer::Handler first;
    AsyncEventSequencer::Handler second;
    {
      // The sequencer is destroyed before either handler runs, so the action can only fire through
      // the state the handlers keep.
      AsyncEventSequencer sequencer;
      first = sequencer.GetHandler("first failed", false);
      second = sequencer.GetHandler("second failed", false);
      sequencer.OnAllTasksCompletedCall(AsyncEventSequencer::CompletionAction(
          [&outcome](bool success) { outcome = success; }));
    }
    std::move(first).Run(c.first);
    // One of two handlers has run, so the count is still 1; with {true, false}, the second run
    // then drops it to 0 and reports false.
    EXPECT_FALSE(outcome.has_value());
    std::move(second).Run(c.second);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(*outcome, c.expected);
  }
}

TEST(AsyncEventSequencerTest, ActionRunsAtOnceWhenNothingIsPending) {
  AsyncEventSequencer sequencer;
  AsyncEventSequencer::Handler handler = sequencer.GetHandler("done", true);
  std::move(handler).Run(true);
  bool ran = false;
  sequencer.OnAllTasksCompletedCall(AsyncEventSequencer::WrapCompletionTask(
      AsyncEventSequencer::CompletionTask([&ran] { ran = true; })));
  EXPECT_TRUE(ran);
}

TEST(AsyncEventSequencerDeathTest, FatalFailureEndsWithItsMessage) {
  EXPECT_DEATH(
      {
        AsyncEventSequencer sequencer;
        AsyncEventSequencer::Handler handler =
            sequencer.GetHandler("Failed to export org.zivera.Test", true);
        std::move(handler).Run(false);
      },
      "Failed to export org.zivera.Test");
}

}  // namespace
}  // namespace brillo::dbus_utils
