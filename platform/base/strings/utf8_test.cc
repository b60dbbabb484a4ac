/*
 * Runs Utf8SequenceLength over a table of well-formed and ill-formed first sequences, then checks
 * IsStringUTF8 on whole strings.
 */
#include "base/strings/utf8.h"

#include <string>

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(Utf8Test, SequenceLengths) {
  struct Case {
    const char* what;
    std::string text;
    size_t length;
    uint32_t code_point;  // when length > 0
  } const cases[] = {
      {"ASCII", "a", 1, 'a'},
      {"NUL", std::string(1, '\0'), 1, 0},
      {"two bytes", "\xC3\xA9", 2, 0xE9},
      {"three bytes", "\xE2\x82\xAC", 3, 0x20AC},
      {"four bytes", "\xF0\x9F\x98\x80", 4, 0x1F600},
      {"last code point", "\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
      {"only the first sequence counts", "\xC3\xA9z", 2, 0xE9},
      {"empty", "", 0, 0},
      {"stray continuation byte", "\x80", 0, 0},
      {"overlong two bytes", "\xC0\x80", 0, 0},
      {"overlong three bytes", "\xE0\x80\x80", 0, 0},
      {"overlong four bytes", "\xF0\x80\x80\x80", 0, 0},
      {"surrogate", "\xED\xA0\x80", 0, 0},
      {"above U+10FFFF", "\xF4\x90\x80\x80", 0, 0},
      {"byte F5", "\xF5\x80\x80\x80", 0, 0},
      {"byte FF", "\xFF", 0, 0},
      {"cut off", "\xE2\x82", 0, 0},
      {"no continuation", "\xE2\x82z", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts at a value that no case expects, so a missing write shows up; the code point is
    // compared only when a sequence was accepted.
    uint32_t code_point = 0xFFFFFFFF;
    EXPECT_EQ(Utf8SequenceLength(c.text, &code_point), c.length);
    if (c.length > 0) {
      EXPECT_EQ(code_point, c.code_point);
    }
  }
  // Mixes ASCII, a two-byte sequence and a four-byte sequence.
  EXPECT_TRUE(IsStringUTF8("caf\xC3\xA9 \xF0\x9F\x98\x80"));
  EXPECT_TRUE(IsStringUTF8(""));
  // A two-byte lead with nothing after it fails the cut-off check, so the whole string is
  // rejected.
  EXPECT_FALSE(IsStringUTF8("caf\xC3"));
}

}  // namespace
}  // namespace base
