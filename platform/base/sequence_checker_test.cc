/*
 * Checks that a SequenceChecker accepts only the thread that built it until it is detached, and
 * then binds to the first thread that checks.
 */
#include "base/sequence_checker.h"

#include <thread>

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(SequenceCheckerTest, BindsToOneThreadUntilDetached) {
  SequenceChecker checker;
  EXPECT_TRUE(checker.CalledOnValidSequence());
  bool on_other = true;
  std::thread([&] { on_other = checker.CalledOnValidSequence(); }).join();
  EXPECT_FALSE(on_other);

  // Detached, it binds to whichever thread checks next.
  checker.DetachFromSequence();
  std::thread([&] { on_other = checker.CalledOnValidSequence(); }).join();
  EXPECT_TRUE(on_other);
  // The thread that built it is now refused.
  EXPECT_FALSE(checker.CalledOnValidSequence());
}

}  // namespace
}  // namespace base
