// One print job through liblabeldrv: options, then every page of the input
// checked whole and laid out on the label before it reaches the driver.
#ifndef LABELDRV_FILTER_PRINT_JOB_H_
#define LABELDRV_FILTER_PRINT_JOB_H_

#include <string>

#include "labeldrv/filter/queue_options.h"

namespace labeldrv::filter {

struct PrintRequest {
  DriverOptions options;
  // Copies of every page; the driver makes them (one image download each).
  int copies = 1;
  const char* file = nullptr;  // null or "-": standard input
  std::string job_name = "label";
};

// Writes the XLabel stream to standard output and reports on standard
// error; returns the exit status (sysexits codes).
int PrintLabels(const PrintRequest& request);

}  // namespace labeldrv::filter

#endif  // LABELDRV_FILTER_PRINT_JOB_H_
