#include "testing/child_process.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "base/time/time.h"
#include "testing/scoped_env.h"

namespace zivera::test {
namespace {

// A given variable wins over the inherited one of the same name; getenv()
// in the program would otherwise still see the inherited value.
TEST(ChildProcessTest, GivenVariablesReplaceInheritedOnes) {
  ScopedEnv inherited("ZIVERA_CHILD_TEST", "inherited");
  ChildProcess child;
  ASSERT_TRUE(child.Start({"/usr/bin/env"}, {"ZIVERA_CHILD_TEST=given"}));
  ASSERT_NE(child.WaitForExit(base::Seconds(30)), -1);
  EXPECT_TRUE(child.WaitFor("ZIVERA_CHILD_TEST=given", base::Seconds(30)));
  EXPECT_EQ(child.Count("ZIVERA_CHILD_TEST=", /*substring=*/true), 1)
      << child.Transcript();
}

TEST(ChildProcessTest, PassesReadinessDescriptor) {
  int ready[2];
  ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
  ChildProcess child;
  ASSERT_TRUE(
      child.Start({"/bin/sh", "-c", "printf r >&" + std::to_string(ready[1])},
                  {}, nullptr, {ready[1]}));
  close(ready[1]);
  EXPECT_TRUE(WaitForReadyByte(ready[0], base::Seconds(30)))
      << child.Transcript();
}

}  // namespace
}  // namespace zivera::test
