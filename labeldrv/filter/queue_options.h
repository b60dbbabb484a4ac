// The driver options of a CUPS job: the queue's defaults from its PPD with
// the job's own options over them.
#ifndef LABELDRV_FILTER_QUEUE_OPTIONS_H_
#define LABELDRV_FILTER_QUEUE_OPTIONS_H_

#include <string>
#include <utility>
#include <vector>

namespace labeldrv::filter {

using DriverOptions = std::vector<std::pair<std::string, std::string>>;

// The choice of every keyword in `keywords` that the PPD at `ppd_path`
// offers, after marking its defaults and then `job_options` (the CUPS option
// text); keywords the PPD lacks take the job's value when it has one. With a
// null `ppd_path` only the job's options count. False with `error` set when
// the PPD cannot be read.
bool ReadQueueOptions(const char* ppd_path,
                      const char* job_options,
                      const std::vector<std::string>& keywords,
                      DriverOptions* options,
                      std::string* error);

}  // namespace labeldrv::filter

#endif  // LABELDRV_FILTER_QUEUE_OPTIONS_H_
