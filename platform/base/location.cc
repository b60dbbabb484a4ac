/*
 * Formats a Location as "function@file:line", allowing a null function name.
 */
#include "base/location.h"

namespace base {

std::string Location::ToString() const {
  if (!file_name_)
    return "unknown";
  return std::string(function_name_ ? function_name_ : "") + "@" + file_name_ +
         ":" + std::to_string(line_);
}

}  // namespace base
