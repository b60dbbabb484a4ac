// Copyright 2026 The ZiveraOS Authors

#include "input/keysym_map.h"

#include <linux/input-event-codes.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <cstdint>

#include "base/logging.h"
#include "gtest/gtest.h"

namespace zivera::vnc::input {
namespace {

class KeysymMapTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    map_ = new KeysymMap();
    map_->Build("evdev", "pc105", "us", "", "");
  }
  static void TearDownTestSuite() { delete map_; }
  static KeysymMap* map_;
};
KeysymMap* KeysymMapTest::map_ = nullptr;

TEST_F(KeysymMapTest, MapsKeysymsOfUsPc105) {
  struct Case {
    const char* what;
    uint32_t keysym;
    uint16_t keycode;
    bool shifted;
  } const kCases[] = {
      {"lower-case a", XKB_KEY_a, KEY_A, false},
      {"upper-case A: same key, shift level", XKB_KEY_A, KEY_A, true},
      {"digit one", XKB_KEY_1, KEY_1, false},
      {"exclamation mark on shifted 1", XKB_KEY_exclam, KEY_1, true},
      {"Return", XKB_KEY_Return, KEY_ENTER, false},
      {"left shift", XKB_KEY_Shift_L, KEY_LEFTSHIFT, false},
      {"F12", XKB_KEY_F12, KEY_F12, false},
      {"space", XKB_KEY_space, KEY_SPACE, false},
      // Shifted on the comma key (51), unshifted on the extra pc105 key (86):
      // the unshifted position wins although its code is higher.
      {"less-than", XKB_KEY_less, KEY_102ND, false},
      {"keysym 0 is never a key", XKB_KEY_NoSymbol, 0, false},
      {"Cyrillic ya: no key of this layout", XKB_KEY_Cyrillic_ya, 0, false},
      {"a Unicode keysym no key makes", 0x01002603, 0, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    bool shifted = !c.shifted;
    EXPECT_EQ(map_->Lookup(c.keysym, &shifted), c.keycode);
    EXPECT_EQ(shifted, c.shifted);
    EXPECT_EQ(map_->Lookup(c.keysym), c.keycode);
  }
}

TEST_F(KeysymMapTest, NoEntryComesFromCodesBelowEight) {
  // Evdev codes wrap to 65528 and up when XKB codes 0-7 are used.
  for (uint32_t keysym : {XKB_KEY_a, XKB_KEY_Escape, XKB_KEY_Tab})
    EXPECT_LT(map_->Lookup(keysym), 0x300);
  EXPECT_GT(map_->size(), 100u);
}

TEST(KeysymMapBuildTest, UnknownLayoutLeavesMapEmpty) {
  logging::ScopedLogCapture capture;
  KeysymMap map;
  map.Build("evdev", "pc105", "no-such-layout-here", "", "");
  EXPECT_EQ(map.size(), 0u);
  EXPECT_EQ(map.Lookup(XKB_KEY_a), 0);
  EXPECT_TRUE(capture.Contains(
      "xkb_keymap_new_from_names failed; keysym map will be empty"));
}

TEST(KeysymMapBuildTest, DefaultNamesGiveAUsableMap) {
  KeysymMap map;
  map.Build();
  EXPECT_NE(map.Lookup(XKB_KEY_Return), 0);
}

}  // namespace
}  // namespace zivera::vnc::input
