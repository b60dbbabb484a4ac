// The print resolution a job's options lead to, and the warning a user needs
// when the media does not offer the quality asked for.
#ifndef LABELDRV_FILTER_QUALITY_CHOICE_H_
#define LABELDRV_FILTER_QUALITY_CHOICE_H_

#include <string>

#include "labeldrv/filter/queue_options.h"
#include "labeldrv/options/media_qualities.h"

namespace labeldrv::filter {

struct QualityChoice {
  Resolution resolution;
  // Empty unless the quality falls back to the media's default.
  std::string warning;
};

// Reads MediaType and PrintQuality from `options` (the last of each counts;
// the driver's defaults stand in for those missing), as the driver does.
QualityChoice ChooseQuality(const DriverOptions& options);

}  // namespace labeldrv::filter

#endif  // LABELDRV_FILTER_QUALITY_CHOICE_H_
