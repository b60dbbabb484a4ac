// Copyright 2026 The ZiveraOS Authors

#include "encoder/vnc_utils.h"

#include <optional>
#include <string>

#include "gtest/gtest.h"

namespace zivera::vnc {
namespace {

TEST(VncUtilsTest, PaddedWidth) {
  EXPECT_EQ(PaddedWidth(0), 0u);
  EXPECT_EQ(PaddedWidth(1), 4u);
  EXPECT_EQ(PaddedWidth(1366), 1368u);
  EXPECT_EQ(PaddedWidth(1920), 1920u);
  // The largest width that rounds without wrapping; any larger one would fail the CHECK.
  EXPECT_EQ(PaddedWidth(0xFFFFFFFCu), 0xFFFFFFFCu);
}

TEST(VncUtilsTest, ClipDamage) {
  // Each rect is {x, y, width, height}, and each expected result gives corners with exclusive ends
  // on the 104 x 60 screen used below.
  struct Case {
    const char* what;
    capture::DamageRect rect;
    std::optional<ScreenRect> clipped;
  } const kCases[] = {
      {"inside", {10, 20, 30, 40}, ScreenRect{10, 20, 40, 60}},
      {"over the top-left corner",
       {-10, -10, 20, 20},
       ScreenRect{0, 0, 10, 10}},
      {"over the bottom-right corner",
       {90, 50, 100, 100},
       ScreenRect{90, 50, 104, 60}},
      {"entirely outside", {200, 200, 10, 10}, std::nullopt},
      {"left of the screen", {-20, 0, 20, 10}, std::nullopt},
      {"empty", {5, 5, 0, 10}, std::nullopt},
      {"negative size", {5, 5, -3, 10}, std::nullopt},
      {"sum beyond 32 bits", {0x7FFFFFF0, 0, 0x7FFFFFF0, 5}, std::nullopt},
      {"huge from the left", {-0x7FFFFFFF, 0, 0x7FFFFFFF, 5}, std::nullopt},
      {"everything",
       {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX},
       std::nullopt},
  };
  // The last cases depend on 64-bit sums: for everything, INT32_MIN + INT32_MAX is -1, so x2 = -1
  // lies left of x1 = 0 and nothing remains.
  for (const Case& c : kCases) {
    // Labels any failure with the case's name.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ClipDamage(c.rect, 104, 60), c.clipped);
  }
}

TEST(VncUtilsTest, Utf8ToLatin1) {
  // The lead-byte case is written as two literals because a hex escape would otherwise swallow the
  // following b and c; U+00FF and U+0100 sit on either side of the Latin-1 limit.
  struct Case {
    const char* what;
    std::string utf8;
    std::string latin1;
  } const kCases[] = {
      {"ASCII", "plain text", "plain text"},
      {"e acute", "\xc3\xa9", "\xe9"},
      {"euro sign", "\xe2\x82\xac", "?"},
      {"four-byte emoji", "a\xf0\x9f\x98\x80z", "a?z"},
      {"lone lead byte at the end", "ab\xc3", "ab"},
      {"cut-off three-byte sequence", "ab\xe2\x82", "ab"},
      {"lead byte without continuation",
       "a\xc3"
       "bc",
       "abc"},
      {"stray continuation byte", "a\x80z", "az"},
      {"bytes F8 to FF", "a\xf8\xffz", "az"},
      {"U+00FF", "\xc3\xbf", "\xff"},
      {"U+0100", "\xc4\x80", "?"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Utf8ToLatin1(c.utf8), c.latin1);
  }
}

TEST(VncUtilsTest, Latin1ToUtf8RoundTrips) {
  // Every byte value except 0.
  std::string all;
  for (int byte = 1; byte < 256; ++byte)
    all.push_back(static_cast<char>(byte));
  const std::string utf8 = Latin1ToUtf8(all);
  // The 127 ASCII bytes stay single and the 128 high bytes become two each, 383 in all.
  EXPECT_EQ(utf8.size(), 127u + 128u * 2);
  EXPECT_EQ(Utf8ToLatin1(utf8), all);
  EXPECT_EQ(Latin1ToUtf8("caf\xe9"), "caf\xc3\xa9");
}

TEST(VncUtilsTest, ArrowCursor) {
  rfbCursorPtr cursor = MakeArrowCursor();
  // ASSERT ends the test on null, so set() never reads through a null cursor.
  ASSERT_NE(cursor, nullptr);
  EXPECT_EQ(cursor->width, 12);
  EXPECT_EQ(cursor->height, 19);
  EXPECT_EQ(cursor->xhot, 0);
  EXPECT_EQ(cursor->yhot, 0);
  // Bitmaps are rows of 2 bytes, most significant bit first.
  auto set = [&](int x, int y) {
    // x / 8 picks the byte in the row and 7 - x % 8 the bit: x = 9 is byte 1, bit 6.
    return (cursor->source[y * 2 + x / 8] >> (7 - x % 8)) & 1;
  };
  // The set columns of each row, mirroring kArrowShape; the last two rows hold only column 9.
  const std::vector<std::vector<int>> rows = {
      {0},       {0, 1},    {0, 2},    {0, 3},
      {0, 4},    {0, 5},    {0, 6},    {0, 7},
      {0, 8},    {0, 9},    {0, 10},   {0, 5, 6, 7, 8, 9, 10, 11},
      {0, 4, 6}, {0, 3, 7}, {0, 2, 7}, {0, 1, 8},
      {0, 8},    {9},       {9}};
  for (int y = 0; y < 19; ++y) {
    for (int x = 0; x < 12; ++x) {
      const bool expected =
          std::find(rows[y].begin(), rows[y].end(), x) != rows[y].end();
      EXPECT_EQ(set(x, y), expected) << "(" << x << "," << y << ")";
    }
  }
  // The test owns the cursor, since it was never handed to rfbSetCursor.
  rfbFreeCursor(cursor);
}

}  // namespace
}  // namespace zivera::vnc
