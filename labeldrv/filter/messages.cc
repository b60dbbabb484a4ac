#include "labeldrv/filter/messages.h"

#include <stdio.h>

namespace labeldrv::filter {
namespace {

// One line each: the scheduler reads them as they come.
void Report(const char* prefix, const std::string& message) {
  fprintf(stderr, "%s %s\n", prefix, message.c_str());
  fflush(stderr);
}

}  // namespace

void ReportError(const std::string& message) {
  Report("ERROR:", message);
}

void ReportWarning(const std::string& message) {
  Report("WARNING:", message);
}

void ReportInfo(const std::string& message) {
  Report("INFO:", message);
}

void ReportPage(int number, int copies) {
  fprintf(stderr, "PAGE: %d %d\n", number, copies);
  fflush(stderr);
}

}  // namespace labeldrv::filter
