#ifndef BASE_STRINGS_UTF8_H_
#define BASE_STRINGS_UTF8_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace base {

// Length of the well-formed UTF-8 sequence at the start of `text`, or 0
// when it starts with none (Unicode's table 3-7: no overlong forms, no
// surrogates, nothing above U+10FFFF, nothing cut off). `code_point`, when
// given, receives the character of a well-formed sequence.
size_t Utf8SequenceLength(std::string_view text,
                          uint32_t* code_point = nullptr);

// Whether all of `text` is well-formed UTF-8.
bool IsStringUTF8(std::string_view text);

}  // namespace base

#endif  // BASE_STRINGS_UTF8_H_
