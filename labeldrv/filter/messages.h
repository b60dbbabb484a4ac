// Status lines on standard error with the prefixes the CUPS scheduler reads:
// ERROR:, WARNING: and INFO: reach the user, PAGE: counts printed pages.
#ifndef LABELDRV_FILTER_MESSAGES_H_
#define LABELDRV_FILTER_MESSAGES_H_

#include <string>

namespace labeldrv::filter {

void ReportError(const std::string& message);
void ReportWarning(const std::string& message);
void ReportInfo(const std::string& message);
// Page `number` of the job went out in `copies` copies.
void ReportPage(int number, int copies);

}  // namespace labeldrv::filter

#endif  // LABELDRV_FILTER_MESSAGES_H_
