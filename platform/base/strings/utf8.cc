/*
 * Validates UTF-8 one sequence at a time. Utf8SequenceLength takes the length and the allowed
 * second-byte range from the lead byte, checks each continuation byte and builds the code point
 * from it. IsStringUTF8 strips sequences until the text is empty or one of them fails.
 */
#include "base/strings/utf8.h"

namespace base {

size_t Utf8SequenceLength(std::string_view text, uint32_t* code_point) {
  if (text.empty())
    return 0;
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(0);
  if (lead < 0x80) {
    if (code_point)
      *code_point = lead;
    return 1;
  }
  size_t length;
  uint32_t value;
  // The second byte's range rules out overlong forms, surrogates and
  // values above U+10FFFF.
  uint8_t low = 0x80;
  uint8_t high = 0xBF;
  // C0 and C1 could only start overlong two-byte forms, so two-byte leads start at C2.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
    if (lead == 0xE0)
      low = 0xA0;
    if (lead == 0xED)
      high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
    if (lead == 0xF0)
      low = 0x90;
    if (lead == 0xF4)
      high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() < length || byte(1) < low || byte(1) > high)
    return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80)
      return 0;
    // Example: for E2 82 AC the value starts at 2, becomes 0x82, then 0x20AC.
    value = (value << 6) | (byte(i) & 0x3F);
  }
  if (code_point)
    *code_point = value;
  return length;
}

bool IsStringUTF8(std::string_view text) {
  while (!text.empty()) {
    const size_t length = Utf8SequenceLength(text);
    if (length == 0)
      return false;
    text.remove_prefix(length);
  }
  return true;
}

}  // namespace base
