// The option keywords and choices the loaded driver reports.
#ifndef LABELDRV_FILTER_DRIVER_KEYWORDS_H_
#define LABELDRV_FILTER_DRIVER_KEYWORDS_H_

#include <string>
#include <vector>

namespace labeldrv::filter {

std::vector<std::string> DriverKeywords();
std::vector<std::string> DriverChoices(const std::string& keyword);
bool IsDriverKeyword(const std::string& name);

}  // namespace labeldrv::filter

#endif  // LABELDRV_FILTER_DRIVER_KEYWORDS_H_
