/*
 * Tests TileDamage with Picture, a byte buffer filled with 0x11 whose rows may carry padding past
 * the pixels. Each test feeds pictures through the Update helper and checks the returned Change
 * and, through IsRect, each damage rectangle's position and size. The cases cover the first and an
 * unchanged picture, single and joined tiles, clipped edge tiles, a pixel changed back, and
 * Reset() or a new size making the next picture whole.
 */
#include "capture/tile_damage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace zivera::vnc::capture {
namespace {

constexpr uint32_t kTile = TileDamage::kTileSize;

// A picture of `width` x `height` pixels with rows `stride` bytes apart; the
// bytes past each row's pixels are noise that must never count as change.
struct Picture {
  // stride counts the padding: a width of 200 with 3 padding pixels gives 812 bytes per row.
  Picture(uint32_t w, uint32_t h, uint32_t padding_pixels = 0)
      : width(w), height(h), stride((w + padding_pixels) * 4),
        bytes(static_cast<size_t>(stride) * h, 0x11) {}
  // Writes one 4-byte pixel in the machine's byte order, x * 4 bytes into row y.
  void Set(uint32_t x, uint32_t y, uint32_t value) {
    *reinterpret_cast<uint32_t*>(&bytes[y * stride + x * 4]) = value;
  }
  // Touches only the bytes from width * 4 up to stride, so no pixel changes.
  void NoiseInPadding(uint8_t value) {
    for (uint32_t y = 0; y < height; ++y) {
      for (uint32_t i = width * 4; i < stride; ++i) {
        bytes[y * stride + i] = value;
      }
    }
  }
  uint32_t width, height, stride;
  std::vector<uint8_t> bytes;
};

TileDamage::Change Update(TileDamage& tracker,
                          const Picture& picture,
                          std::vector<DamageRect>* damage) {
  return tracker.Update(picture.bytes.data(), picture.width, picture.height,
                        picture.stride, damage);
}

// Returns an AssertionResult rather than a bool, so a failed check prints both the actual and the
// expected rectangle.
testing::AssertionResult IsRect(const DamageRect& rect,
                                int32_t x,
                                int32_t y,
                                int32_t width,
                                int32_t height) {
  if (rect.x == x && rect.y == y && rect.width == width &&
      rect.height == height) {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure()
         << "(" << rect.x << "," << rect.y << " " << rect.width << "x"
         << rect.height << ") instead of (" << x << "," << y << " " << width
         << "x" << height << ")";
}

TEST(TileDamageTest, FirstPictureIsWholeAndAStillOneChangesNothing) {
  TileDamage tracker;
  Picture picture(200, 100, /*padding_pixels=*/3);
  std::vector<DamageRect> damage;
  // The first picture is kWhole and leaves the damage list empty; only kSome fills it.
  EXPECT_EQ(Update(tracker, picture, &damage), TileDamage::Change::kWhole);
  EXPECT_TRUE(damage.empty());
  // Changing only the padding must give kNone, since the kept copy holds pixels alone.
  picture.NoiseInPadding(0x77);
  EXPECT_EQ(Update(tracker, picture, &damage), TileDamage::Change::kNone);
  EXPECT_TRUE(damage.empty());
}

TEST(TileDamageTest, ChangedPixelsGiveTheirTilesJoinedAlongARow) {
  struct Case {
    const char* what;
    std::vector<std::pair<uint32_t, uint32_t>> changed;
    std::vector<DamageRect> expected;
  };
  // 200 x 100: tiles of columns 0..3 (the last 8 wide), rows 0..1 (the last
  // 36 high).
  const Case kCases[] = {
      {"one pixel", {{70, 10}}, {{64, 0, 64, 64}}},
      {"the last pixel", {{199, 99}}, {{192, 64, 8, 36}}},
      {"side by side", {{10, 5}, {100, 60}}, {{0, 0, 128, 64}}},
      {"a gap between", {{10, 5}, {150, 5}}, {{0, 0, 64, 64}, {128, 0, 64, 64}}},
      {"two rows", {{10, 5}, {10, 70}}, {{0, 0, 64, 64}, {0, 64, 64, 36}}},
  };
  // In "side by side", pixels in columns 0 and 1 of the first band join into one 128-wide
  // rectangle; in "a gap between", columns 0 and 2 stay apart because column 1 is unchanged.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    TileDamage tracker;
    Picture picture(200, 100);
    std::vector<DamageRect> damage;
    // A fresh tracker per case makes the first Update kWhole, so the second sees only the listed
    // pixels.
    ASSERT_EQ(Update(tracker, picture, &damage), TileDamage::Change::kWhole);
    for (const auto& [x, y] : c.changed) {
      // This value differs from the 0x11 fill in every byte, so each listed pixel changes.
      picture.Set(x, y, 0xff00ff00);
    }
    ASSERT_EQ(Update(tracker, picture, &damage), TileDamage::Change::kSome);
    ASSERT_EQ(damage.size(), c.expected.size());
    for (size_t i = 0; i < damage.size(); ++i) {
      const DamageRect& e = c.expected[i];
      EXPECT_TRUE(IsRect(damage[i], e.x, e.y, e.width, e.height));
    }
    // The change was remembered: the same picture again changes nothing.
    EXPECT_EQ(Update(tracker, picture, &damage), TileDamage::Change::kNone);
  }
}

TEST(TileDamageTest, ChangeBackIsSeenAgainstTheLastPicture) {
  TileDamage tracker;
  Picture picture(kTile * 2, kTile);
  std::vector<DamageRect> damage;
  Update(tracker, picture, &damage);
  picture.Set(kTile + 1, 1, 0x12345678);
  ASSERT_EQ(Update(tracker, picture, &damage), TileDamage::Change::kSome);
  // 0x11111111 is the fill value, so the pixel returns to how the first picture had it; it still
  // counts as changed because the tracker compares with the previous picture, not the first.
  picture.Set(kTile + 1, 1, 0x11111111);
  ASSERT_EQ(Update(tracker, picture, &damage), TileDamage::Change::kSome);
  ASSERT_EQ(damage.size(), 1u);
  EXPECT_TRUE(IsRect(damage[0], kTile, 0, kTile, kTile));
}

TEST(TileDamageTest, ResetAndAnotherSizeMakeTheNextPictureWhole) {
  TileDamage tracker;
  Picture picture(100, 50);
  std::vector<DamageRect> damage;
  Update(tracker, picture, &damage);
  tracker.Reset();
  EXPECT_EQ(Update(tracker, picture, &damage), TileDamage::Change::kWhole);
  EXPECT_EQ(Update(tracker, picture, &damage), TileDamage::Change::kNone);
  // The same number of pixels with width and height swapped is still another size, so the picture
  // is kWhole.
  Picture turned(50, 100);
  EXPECT_EQ(Update(tracker, turned, &damage), TileDamage::Change::kWhole);
  EXPECT_EQ(Update(tracker, turned, &damage), TileDamage::Change::kNone);
}

}  // namespace
}  // namespace zivera::vnc::capture
