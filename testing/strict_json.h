#ifndef TESTING_STRICT_JSON_H_
#define TESTING_STRICT_JSON_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zivera::test {

struct JsonMember;

// A parsed JSON document. Objects keep their members in document order.
struct JsonValue {
  enum class Type { kNull, kBool, kNumber, kString, kArray, kObject };

  Type type = Type::kNull;
  bool boolean = false;
  std::string number;  // the literal as written
  std::string string;  // decoded, UTF-8
  std::vector<JsonValue> array;
  std::vector<JsonMember> object;

  // The member named `key` of an object, or null.
  const JsonValue* Find(std::string_view key) const;
};

struct JsonMember {
  std::string key;
  JsonValue value;
};

// Parses exactly one RFC 8259 value with optional surrounding whitespace and
// refuses anything lenient parsers let through: invalid UTF-8, unescaped
// control characters, lone surrogates, leading zeros, trailing commas,
// duplicate keys, nesting deeper than 64, trailing bytes. On refusal returns
// nothing and says why in `error` (when given).
std::optional<JsonValue> ParseStrictJson(std::string_view text,
                                         std::string* error = nullptr);

}  // namespace zivera::test

#endif  // TESTING_STRICT_JSON_H_
