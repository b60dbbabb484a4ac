/*
 * Checks DamageRects through its public calls. A table of cases adds rectangles with a limit of 4,
 * compares what Take returns in order, and confirms the collection is empty afterwards. A second
 * test with a limit of 2 checks which pair is merged once a third rectangle arrives.
 */
#include "tools/fake_browser/damage_rects.h"

#include <gtest/gtest.h>

#include <vector>

namespace zivera::fake_browser {
namespace {

TEST(DamageRectsTest, JoinsWhatTouchesAndKeepsTheRestApart) {
  struct Case {
    const char* name;
    std::vector<Rect> added;
    std::vector<Rect> expected;
  };
  const Case cases[] = {
      {"apart", {{0, 0, 2, 2}, {10, 10, 2, 2}}, {{0, 0, 2, 2}, {10, 10, 2, 2}}},
      {"overlapping", {{0, 0, 4, 4}, {2, 2, 4, 4}}, {{0, 0, 6, 6}}},
      {"touching", {{0, 0, 4, 4}, {4, 0, 4, 4}}, {{0, 0, 8, 4}}},
      {"a bridge joins two",
       {{0, 0, 2, 2}, {6, 0, 2, 2}, {1, 0, 6, 1}},
       {{0, 0, 8, 2}}},
      {"empty ones vanish", {{5, 5, 0, 3}, {1, 1, 3, -1}}, {}},
  };
  for (const Case& c : cases) {
    DamageRects rects(4);
    for (const Rect& r : c.added)
      rects.Add(r);
    EXPECT_EQ(rects.Take(), c.expected) << c.name;
    EXPECT_TRUE(rects.empty()) << c.name;
  }
}

TEST(DamageRectsTest, PastTheLimitTheCheapestPairIsJoined) {
  DamageRects rects(2);
  rects.Add({0, 0, 2, 2});
  rects.Add({100, 100, 2, 2});
  rects.Add({4, 0, 2, 2});  // nearest to the first
  // The join grows area by only 12 - 4 - 4 = 4. It takes index 0 and the third rectangle is
  // erased, so the far one stays second.
  const std::vector<Rect> expected = {{0, 0, 6, 2}, {100, 100, 2, 2}};
  EXPECT_EQ(rects.Take(), expected);
}

}  // namespace
}  // namespace zivera::fake_browser
