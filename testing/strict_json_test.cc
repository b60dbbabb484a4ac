/*
 * Feeds the parser one document that uses every kind of value and escape, then a list of inputs
 * that lenient parsers accept and this one must refuse. The depth limit is checked at its exact
 * edge.
 */
#include "testing/strict_json.h"

#include <string>

#include <gtest/gtest.h>

namespace zivera::test {
namespace {

TEST(StrictJsonTest, AcceptsWellFormedDocuments) {
  std::string error;
  auto value = ParseStrictJson(
      " {\"a\":[1,-0.5e+3,true,false,null],\"b\":\"x\\u00e9\\ud83d\\ude00\\n\","
      "\"c\":{}} ",
      &error);
  ASSERT_TRUE(value) << error;
  ASSERT_EQ(value->type, JsonValue::Type::kObject);
  ASSERT_NE(value->Find("a"), nullptr);
  EXPECT_EQ(value->Find("a")->array.size(), 5u);
  EXPECT_EQ(value->Find("a")->array[1].number, "-0.5e+3");
  EXPECT_EQ(value->Find("b")->string, "x\xC3\xA9\xF0\x9F\x98\x80\n");
  EXPECT_EQ(value->Find("c")->type, JsonValue::Type::kObject);
  EXPECT_EQ(value->Find("d"), nullptr);
}

TEST(StrictJsonTest, RefusesWhatLenientParsersAccept) {
  const std::string cases[] = {
      "",
      "{\"a\":1,}",
      "[1,]",
      "{\"a\":1,\"a\":2}",
      "01",
      "1.",
      "+1",
      "\"\x01\"",
      "\"\xC0\xAF\"",          // overlong '/'
      "\"\xED\xA0\x80\"",      // a surrogate in UTF-8
      "\"\xF4\x90\x80\x80\"",  // above U+10FFFF
      "\"\xE2\x82\"",          // truncated
      "\"\\ud800\"",
      "\"\\udc00x\"",
      "\"\\x\"",
      "{} {}",
      "{'a':1}",
      std::string(65, '[') + std::string(65, ']'),
      "nul",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(ParseStrictJson(text));
  }
  // 64 levels is the deepest accepted, one fewer than the refused case above.
  EXPECT_TRUE(ParseStrictJson(std::string(64, '[') + std::string(64, ']')));
}

}  // namespace
}  // namespace zivera::test
