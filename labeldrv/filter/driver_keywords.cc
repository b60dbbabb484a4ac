/*
 * Reads the option keywords and choices that the driver library reports. Each list uses two calls.
 * The first passes a null array to learn the count, and the second fills an array of that size.
 * The strings are then copied into std::string. If either call fails, an empty list comes back.
 * IsDriverKeyword fetches the keyword list again on every call and compares the name without
 * regard to case.
 */
#include "labeldrv/filter/driver_keywords.h"

#include <strings.h>

#include "labeldrv/include/labeldrv.h"

namespace labeldrv::filter {

std::vector<std::string> DriverKeywords() {
  int count = 0;
  std::vector<std::string> names;
  if (lbdrGetOptionList(&count, nullptr) != LBDR_OK)
    return names;
  std::vector<const char*> list(static_cast<size_t>(count));
  if (lbdrGetOptionList(&count, list.data()) != LBDR_OK)
    return names;
  names.assign(list.begin(), list.end());
  return names;
}

std::vector<std::string> DriverChoices(const std::string& keyword) {
  int count = 0;
  std::vector<std::string> choices;
  if (lbdrGetChoiceList(keyword.c_str(), &count, nullptr) != LBDR_OK)
    return choices;
  std::vector<const char*> list(static_cast<size_t>(count));
  if (lbdrGetChoiceList(keyword.c_str(), &count, list.data()) != LBDR_OK)
    return choices;
  choices.assign(list.begin(), list.end());
  return choices;
}

bool IsDriverKeyword(const std::string& name) {
  for (const std::string& keyword : DriverKeywords()) {
    if (strcasecmp(keyword.c_str(), name.c_str()) == 0)
      return true;
  }
  return false;
}

}  // namespace labeldrv::filter
