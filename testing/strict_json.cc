/*
 * Parses JSON strictly with a recursive-descent Parser that moves the cursor pos_ through the
 * text. ParseValue dispatches on the next byte to the object, array, string, literal or number
 * routines, which fill a JsonValue in place and return false on the first error. Fail records only
 * that first message, and ParseDocument adds the cursor position to it. Each nested value raises
 * the depth passed down, and every array or object element is checked against kMaxDepth.
 */
#include "testing/strict_json.h"

#include <stdint.h>

#include "base/strings/utf8.h"

namespace zivera::test {
namespace {

// The top value is at depth 0, so 64 nested arrays are accepted and a 65th fails.
constexpr int kMaxDepth = 64;

// Encodes one code point as 1 to 4 bytes. For example, U+00E9 gives 0xC0|3 = 0xC3 and 0x80|0x29 =
// 0xA9.
void AppendUtf8(uint32_t code_point, std::string* out) {
  if (code_point < 0x80) {
    out->push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (code_point >> 6)));
    out->push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else if (code_point < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (code_point >> 12)));
    out->push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (code_point >> 18)));
    out->push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  }
}

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  std::optional<JsonValue> ParseDocument(std::string* error) {
    JsonValue value;
    SkipWhitespace();
    bool ok = ParseValue(&value, 0);
    if (ok) {
      SkipWhitespace();
      if (pos_ != text_.size())
        ok = Fail("trailing bytes");
    }
    if (!ok) {
      if (error)
        *error = error_ + " at byte " + std::to_string(pos_);
      return std::nullopt;
    }
    return value;
  }

 private:
  // Keeps the first message, so the innermost failure is the one reported.
  bool Fail(const std::string& what) {
    if (error_.empty())
      error_ = what;
    return false;
  }

  bool AtEnd() const { return pos_ >= text_.size(); }
  // Returning '\0' at the end makes every caller's check fail, so running out of text is reported
  // as the error at that step.
  char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }

  void SkipWhitespace() {
    while (!AtEnd() && (Peek() == ' ' || Peek() == '\t' || Peek() == '\n' ||
                        Peek() == '\r')) {
      ++pos_;
    }
  }

  bool Literal(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word)
      return Fail("unknown literal");
    pos_ += word.size();
    return true;
  }

  bool ParseValue(JsonValue* value, int depth) {
    if (depth >= kMaxDepth)
      return Fail("nesting too deep");
    switch (Peek()) {
      case '{':
        return ParseObject(value, depth);
      case '[':
        return ParseArray(value, depth);
      case '"':
        value->type = JsonValue::Type::kString;
        return ParseString(&value->string);
      case 't':
        value->type = JsonValue::Type::kBool;
        value->boolean = true;
        return Literal("true");
      case 'f':
        value->type = JsonValue::Type::kBool;
        // boolean keeps its default of false.
        return Literal("false");
      case 'n':
        value->type = JsonValue::Type::kNull;
        return Literal("null");
      default:
        // Anything that is not a number fails here with "expected a value", including empty input
        // and a ']' after a trailing comma.
        return ParseNumber(value);
    }
  }

  bool Digits() {
    const size_t start = pos_;
    while (!AtEnd() && Peek() >= '0' && Peek() <= '9')
      ++pos_;
    return pos_ > start;
  }

  bool ParseNumber(JsonValue* value) {
    const size_t start = pos_;
    if (Peek() == '-')
      ++pos_;
    // A lone 0 may be followed only by '.', an exponent or the end of the number, so "01" fails
    // while "0.5" passes.
    if (Peek() == '0') {
      ++pos_;
      if (Peek() >= '0' && Peek() <= '9')
        return Fail("leading zero");
    } else if (!Digits()) {
      return Fail("expected a value");
    }
    if (Peek() == '.') {
      ++pos_;
      if (!Digits())
        return Fail("digits expected after '.'");
    }
    if (Peek() == 'e' || Peek() == 'E') {
      ++pos_;
      if (Peek() == '+' || Peek() == '-')
        ++pos_;
      if (!Digits())
        return Fail("digits expected in exponent");
    }
    value->type = JsonValue::Type::kNumber;
    // Kept as the literal text, so "-0.5e+3" is stored unchanged and is never rounded.
    value->number = std::string(text_.substr(start, pos_ - start));
    return true;
  }

  bool Hex4(uint32_t* out) {
    // Checks that four bytes remain before reading them; the loop then consumes each byte as it
    // goes.
    if (text_.size() - pos_ < 4)
      return Fail("short \\u escape");
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[pos_++];
      v <<= 4;
      if (c >= '0' && c <= '9')
        v |= static_cast<uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f')
        v |= static_cast<uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        v |= static_cast<uint32_t>(c - 'A' + 10);
      else
        return Fail("bad \\u escape");
    }
    *out = v;
    return true;
  }

  bool ParseEscape(std::string* out) {
    const char c = Peek();
    ++pos_;
    switch (c) {
      case '"': out->push_back('"'); return true;
      case '\\': out->push_back('\\'); return true;
      case '/': out->push_back('/'); return true;
      case 'b': out->push_back('\b'); return true;
      case 'f': out->push_back('\f'); return true;
      case 'n': out->push_back('\n'); return true;
      case 'r': out->push_back('\r'); return true;
      case 't': out->push_back('\t'); return true;
      case 'u': break;
      default: return Fail("unknown escape");
    }
    uint32_t unit = 0;
    if (!Hex4(&unit))
      return false;
    if (unit >= 0xDC00 && unit <= 0xDFFF)
      return Fail("lone low surrogate");
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      uint32_t low = 0;
      if (text_.substr(pos_, 2) != "\\u")
        return Fail("lone high surrogate");
      pos_ += 2;
      if (!Hex4(&low))
        return false;
      if (low < 0xDC00 || low > 0xDFFF)
        return Fail("lone high surrogate");
      // For example, D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which is written
      // as F0 9F 98 80.
      unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    }
    AppendUtf8(unit, out);
    return true;
  }

  bool ParseString(std::string* out) {
    ++pos_;  // the opening quote
    for (;;) {
      if (AtEnd())
        return Fail("unterminated string");
      const char c = Peek();
      if (c == '"') {
        ++pos_;
        return true;
      }
      // Bytes below 0x20 must be escaped; compared as unsigned so that UTF-8 lead bytes are not
      // caught here.
      if (static_cast<uint8_t>(c) < 0x20)
        return Fail("unescaped control character");
      if (c == '\\') {
        ++pos_;
        if (!ParseEscape(out))
          return false;
        continue;
      }
      // A length of zero is taken as invalid. Otherwise the whole sequence is copied as it stands.
      const size_t length = base::Utf8SequenceLength(text_.substr(pos_));
      if (length == 0)
        return Fail("invalid UTF-8");
      out->append(text_.substr(pos_, length));
      pos_ += length;
    }
  }

  bool ParseArray(JsonValue* value, int depth) {
    value->type = JsonValue::Type::kArray;
    ++pos_;
    SkipWhitespace();
    if (Peek() == ']') {
      ++pos_;
      return true;
    }
    for (;;) {
      SkipWhitespace();
      JsonValue element;
      if (!ParseValue(&element, depth + 1))
        return false;
      value->array.push_back(std::move(element));
      SkipWhitespace();
      if (Peek() == ']') {
        ++pos_;
        return true;
      }
      // Anything other than ',' or ']' after an element fails. After ',' the loop demands another
      // value, which refuses trailing commas.
      if (Peek() != ',')
        return Fail("expected ',' or ']'");
      ++pos_;
    }
  }

  bool ParseObject(JsonValue* value, int depth) {
    value->type = JsonValue::Type::kObject;
    ++pos_;
    SkipWhitespace();
    if (Peek() == '}') {
      ++pos_;
      return true;
    }
    for (;;) {
      SkipWhitespace();
      if (Peek() != '"')
        return Fail("expected a key");
      std::string key;
      if (!ParseString(&key))
        return false;
      // Searches the members collected so far, so the second "a" in {"a":1,"a":2} fails.
      if (value->Find(key))
        return Fail("duplicate key " + key);
      SkipWhitespace();
      if (Peek() != ':')
        return Fail("expected ':'");
      ++pos_;
      SkipWhitespace();
      JsonValue member;
      if (!ParseValue(&member, depth + 1))
        return false;
      value->object.push_back({std::move(key), std::move(member)});
      SkipWhitespace();
      if (Peek() == '}') {
        ++pos_;
        return true;
      }
      if (Peek() != ',')
        return Fail("expected ',' or '}'");
      ++pos_;
    }
  }

  std::string_view text_;
  size_t pos_ = 0;
  std::string error_;
};

}  // namespace

// Linear scan that returns the first match. Parsed objects hold unique keys, and a value with no
// members gives null.
const JsonValue* JsonValue::Find(std::string_view key) const {
  for (const JsonMember& member : object) {
    if (member.key == key)
      return &member.value;
  }
  return nullptr;
}

std::optional<JsonValue> ParseStrictJson(std::string_view text,
                                         std::string* error) {
  return Parser(text).ParseDocument(error);
}

}  // namespace zivera::test
