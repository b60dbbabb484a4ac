// Copyright 2026 The ZiveraOS Authors

#include "daemon/display_list_json.h"

#include <gtest/gtest.h>

#include "testing/strict_json.h"

namespace zivera::vnc::daemon {
namespace {

// Pins the exact byte output, so any change in key order, quoting or the active rule shows up
// here.
TEST(DisplayListJsonTest, WritesSortedKeysAndStringIds) {
  DisplayListing listing;
  listing.mode = "framesink";
  listing.current = 0;
  // The first id lies above 2^53, where doubles cannot hold every integer, so it survives only as
  // a string. The negative id checks that the sign is kept.
  listing.displays = {{9007199254740993, "Built-in", 1920, 1080, true},
                      {-2, "HDMI", 1280, 720, false}};
  EXPECT_EQ(DisplayListJson(listing),
            "{\"current\":\"0\",\"displays\":["
            "{\"active\":true,\"height\":1080,\"id\":\"9007199254740993\","
            "\"isPrimary\":true,\"name\":\"Built-in\",\"width\":1920},"
            "{\"active\":false,\"height\":720,\"id\":\"-2\","
            "\"isPrimary\":false,\"name\":\"HDMI\",\"width\":1280}],"
            "\"mode\":\"framesink\"}");

  // With current -2, the non-primary HDMI display becomes active and the primary loses it, because
  // the primary fallback applies only when current is 0.
  listing.current = -2;
  auto value = test::ParseStrictJson(DisplayListJson(listing));
  ASSERT_TRUE(value);
  const auto& displays = value->Find("displays")->array;
  EXPECT_FALSE(displays[0].Find("active")->boolean);
  EXPECT_TRUE(displays[1].Find("active")->boolean);
  EXPECT_EQ(value->Find("current")->string, "-2");

  // An empty listing still writes the displays key, as an empty array.
  EXPECT_EQ(DisplayListJson({"disabled", 0, {}}),
            "{\"current\":\"0\",\"displays\":[],\"mode\":\"disabled\"}");
}

// Each case must match exactly and also pass the strict parser. The explicit length of 14 keeps
// the embedded NUL inside the name.
TEST(DisplayListJsonTest, NamesBecomeValidEscapedUtf8) {
  struct Case {
    std::string name;
    std::string expected;
  } cases[] = {
      {"caf\xC3\xA9", "\"caf\xC3\xA9\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {std::string("tab\there\nnul\0x", 14), "\"tab\\u0009here\\u000anul\\u0000x\""},
      {"bad \xFF end", "\"bad \xEF\xBF\xBD end\""},
      {"cut \xE2\x82", "\"cut \xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    const std::string json = JsonString(c.name);
    EXPECT_EQ(json, c.expected);
    EXPECT_TRUE(test::ParseStrictJson(json));
  }
}

}  // namespace
}  // namespace zivera::vnc::daemon
