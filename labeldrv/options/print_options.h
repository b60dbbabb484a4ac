// The print-option engine: 21 keywords with their choices, the value each
// choice stands for, and how the values fill the printer record.
#ifndef LABELDRV_OPTIONS_PRINT_OPTIONS_H_
#define LABELDRV_OPTIONS_PRINT_OPTIONS_H_

#include <stdint.h>

#include "labeldrv/include/labeldrv_job.h"

namespace labeldrv {

// The options in application order: later options read earlier ones.
enum OptionId {
  kMediaForm,
  kActionMode,
  kPrintQuality,
  kPageSize,
  kMediaSaving,
  kMediaType,
  kCollate,
  kCutInterval,
  kBuzzer,
  kPause,
  kColorAdjustment,
  kInkProfile,
  kBrightnessValue,
  kContrastValue,
  kSaturationValue,
  kCyan,
  kMagenta,
  kYellow,
  kBiDirection,
  kBlackRatio,
  kDryingTime,
  kOptionCount,
};

inline constexpr int kUnsetOption = -1;
inline constexpr int kPresetPageSize = 1;
inline constexpr int kCustomPageSize = 256;

// Page attribute record: printable width and height, two reserved fields and
// the collate flag, then the scaling request.
struct PageAttributes {
  int32_t fields[5] = {};
  int32_t scale_mode = 0;     // 1: reduce fields 0 and 1
  int32_t scale_percent = 0;  // 0: largest size that fits
};

class PrintOptions {
 public:
  PrintOptions();

  // Keywords in table order.
  static int keyword_count() { return kOptionCount; }
  static const char* keyword_name(int index);
  // Index in table order, or -1.
  static int FindKeyword(const char* keyword);
  static int choice_count(int index);
  static const char* choice_name(int index, int choice);

  // 0, or -1200 for an unknown keyword or choice (the value stays as it
  // was).
  int Set(const char* keyword, const char* choice);
  int value(OptionId id) const { return values_[id]; }

  // Fills the record and the attributes from the defaults, then applies the
  // options in application order; options never set take their defaults. A
  // quality the media does not offer gives way to the media's default
  // quality. Returns -1200 for a custom width too narrow for the media form.
  int Apply(lbdrPrinterRecord* record, PageAttributes* attributes) const;

  // Record and attributes as lbdrInitialize leaves them.
  static void WriteDefaults(lbdrPrinterRecord* record,
                            PageAttributes* attributes);

 private:
  // ja_ParamDepOrders: the value of every option in application order,
  // kUnsetOption until set.
  int values_[kOptionCount];
  int custom_width_ = 0;  // dots at 300 dpi of the custom page size
  int custom_height_ = 0;
};

}  // namespace labeldrv

#endif  // LABELDRV_OPTIONS_PRINT_OPTIONS_H_
