/*
 * Turns named print options into fields of an lbdrPrinterRecord and PageAttributes. A constant
 * table describes each keyword, either as listed choices or as a numeric range. Set parses choice
 * text into an int value, falling back to a custom size for PageSize, and stores it per OptionId.
 * Apply starts from the baseline with every default applied, then applies each option in OptionId
 * order to the set-or-default values. It copies the result out only if every option succeeds. Some
 * options read fields written by others (media_form, sensing, resolution), so their enum order
 * matters.
 */
#include "labeldrv/options/print_options.h"

#include <string.h>

#include "labeldrv/include/labeldrv.h"
#include "labeldrv/options/custom_page_size.h"
#include "labeldrv/options/media_qualities.h"

namespace labeldrv {
namespace {

constexpr int kPrinterSetting = LBDR_PRINTER_SETTING;
constexpr char kPrinterSettingName[] = "UsePrinterSetting";
constexpr char kPresetPageSizeName[] = "108x174.8mm";

// Printer defaults for what no option sets.
constexpr uint32_t kStorageCapacity = 16u << 20;
// kFileOverhead and kBufferingLimit go straight into the record as printer defaults.
constexpr uint32_t kFileOverhead = 512;
constexpr uint32_t kBufferingLimit = 100000;  // dots of label length

// Decimal names "-25" to "100" for the numeric choices.
struct NumberNames {
  // Covers every numeric range in the table below (-25..25, -6..4, -6..0, 0..50, 1..100).
  // operator() does no range check, so n must stay within -25..100.
  static constexpr int kLowest = -25;
  static constexpr int kHighest = 100;
  // Five bytes fit the longest name, "-25" or "100", plus its terminator.
  char text[kHighest - kLowest + 1][5] = {};
  constexpr NumberNames() {
    for (int n = kLowest; n <= kHighest; ++n) {
      char* out = text[n - kLowest];
      int magnitude = n < 0 ? -n : n;
      int length = 0;
      if (n < 0)
        out[length++] = '-';
      if (magnitude >= 100)
        out[length++] = static_cast<char>('0' + magnitude / 100);
      if (magnitude >= 10)
        out[length++] = static_cast<char>('0' + magnitude / 10 % 10);
      out[length++] = static_cast<char>('0' + magnitude % 10);
      out[length] = '\0';
    }
  }
  const char* operator()(int n) const { return text[n - kLowest]; }
};
constexpr NumberNames kNumberName;

// What choosing a value writes into the printer record. Each keyword reads
// the fields that concern it; a value that is not in the keyword's list
// takes the keyword's `other` effect.
struct Effect {
  // Each Effect field is read only by the keywords named beside it. Empty defaults make an unset
  // field harmless.
  const char* code = "";  // MediaForm, MediaType
  char separator = 0;     // MediaForm
  char sensing = 0;       // MediaForm
  int number = 0;         // ActionMode, MediaSaving, Buzzer, Pause, BiDirection
  char letter = 0;        // PrintQuality, ColorAdjustment
  const QualityProfile* profile = nullptr;  // MediaType
};

struct Choice {
  const char* name;
  int value;
  Effect effect;
};

constexpr Choice kPageSizeChoices[] = {
    {kPresetPageSizeName, kPresetPageSize, {}}};
// UsePrinterSetting writes the same 0 as NoSaving.
constexpr Choice kMediaSavingChoices[] = {
    {"NoSaving", 0, {.number = 0}},
    {"SaveBottom", 1, {.number = 1}},
    {"SaveTopBottom", 2, {.number = 2}},
    {kPrinterSettingName, kPrinterSetting, {.number = 0}}};
constexpr Choice kMediaFormChoices[] = {
    {"Diecut_Gap", 0, {.code = "DL", .separator = '/', .sensing = 'W'}},
    {"Diecut_Blackmark", 1, {.code = "DL", .separator = '/', .sensing = 'M'}},
    {"Contlabel_Blackmark",
     2,
     {.code = "CL", .separator = '/', .sensing = 'M'}},
    {"Contlabel_no_detection",
     3,
     {.code = "CL", .separator = '/', .sensing = 'N'}},
    {"Contpaper_Blackmark", 4, {.code = "CP", .sensing = 'M'}},
    {"Contpaper_no_detection", 5, {.code = "CP", .sensing = 'N'}},
    {"WristBand_Blackmark", 6, {.code = "WB", .sensing = 'M'}},
    {kPrinterSettingName, kPrinterSetting, {.code = "", .separator = '/'}}};
constexpr Choice kMediaTypeChoices[] = {
    {"PlainPaper", 6, {.code = "P1", .profile = ProfileOfMedia("PlainPaper")}},
    {"MattePaper", 1, {.code = "M1", .profile = ProfileOfMedia("MattePaper")}},
    {"Synthetic", 2, {.code = "S1", .profile = ProfileOfMedia("Synthetic")}},
    {"TexturePaper",
     7,
     {.code = "T1", .profile = ProfileOfMedia("TexturePaper")}},
    {"WristBand", 8, {.code = "WB1", .profile = ProfileOfMedia("WristBand")}},
    {"GrossyPaper",
     3,
     {.code = "G1", .profile = ProfileOfMedia("GrossyPaper")}},
    {"GrossyFilm", 4, {.code = "GS1", .profile = ProfileOfMedia("GrossyFilm")}},
    {"HighGrossy",
     5,
     {.code = "PG1", .profile = ProfileOfMedia("HighGrossy")}}};
constexpr Choice kCollateChoices[] = {{"False", 0, {}}, {"True", 1, {}}};
// Post-print action codes: the options number the modes differently from
// the printer record.
constexpr Choice kActionModeChoices[] = {
    {"AutoCutLastPage", 1, {.number = 3}},
    {"AutoCutPeriodically", 2, {.number = 2}},
    {"AutoCutCollateEnd", 3, {.number = 1}},
    {"FeedToPeelPosition", 4, {.number = 4}},
    {"FeedToCutPosition", 5, {.number = 5}},
    {"PauseAtPrintEnd", 6, {.number = 6}},
    {kPrinterSettingName, kPrinterSetting, {.number = kPrinterSetting}}};
constexpr Choice kPrintQualityChoices[] = {{"MaxSpeed", 1, {.letter = 'D'}},
                                           {"Speed", 2, {.letter = 'S'}},
                                           {"Normal", 3, {.letter = 'N'}},
                                           {"Quality", 4, {.letter = 'P'}},
                                           {"MaxQuality", 5, {.letter = 'M'}}};
// Buzzer and pause event codes (EventCode in command/post_print_action.h).
constexpr Choice kEventChoices[] = {
    {"None", 0, {.number = 0}},
    {"AfterCut", 1, {.number = 1}},
    {"LastPage", 2, {.number = 3}},
    {"CollateEnd", 3, {.number = 2}},
    {kPrinterSettingName, kPrinterSetting, {.number = 0}}};
constexpr Choice kColorAdjustmentChoices[] = {
    {"None", 1, {.letter = 'D'}},
    {"Vivid", 2, {.letter = 'V'}},
    {"Photo", 3, {.letter = 'N'}},
    {kPrinterSettingName, kPrinterSetting, {.letter = '\0'}}};
constexpr Choice kBiDirectionChoices[] = {
    {"On", 0, {.number = 'B'}},
    {"Off", 1, {.number = 'U'}},
    {kPrinterSettingName, kPrinterSetting, {.number = kPrinterSetting}}};

struct Keyword {
  const char* name;
  OptionId id;
  // Either a list of choices ...
  const Choice* choices;
  // Zero for numeric keywords, whose `choices` is null.
  int choice_count;
  // ... or the numbers low..high (value = number + offset) followed by
  // "UsePrinterSetting".
  int low;
  int high;
  // With offset 100, brightness "-3" is stored as 97, and Adjustment later subtracts 100 to give
  // -3 again. CutInterval and DryingTime use offset 0, so they keep the raw number.
  int offset;
  // Taken by an option never set.
  int default_value;
  // Written for a value not in the list.
  Effect other;
};

template <size_t N>
constexpr Keyword Listed(const char* name,
                         OptionId id,
                         const Choice (&choices)[N],
                         int default_value,
                         Effect other = {}) {
  // N comes from the array type, so the count cannot drift from the list.
  return {name,          id,   choices, static_cast<int>(N), 0, 0, 0,
          default_value, other};
}

constexpr Keyword Numeric(const char* name,
                          OptionId id,
                          int low,
                          int high,
                          int offset,
                          int default_value) {
  return {name, id, nullptr, 0, low, high, offset, default_value, {}};
}

// The option table, in the order lbdrGetOptionList reports it.
constexpr Keyword ja_KeywordHandlers[kOptionCount] = {
    Listed("PageSize", kPageSize, kPageSizeChoices, kPresetPageSize),
    Listed("MediaSaving", kMediaSaving, kMediaSavingChoices, 0),
    Listed("MediaForm",
           kMediaForm,
           kMediaFormChoices,
           0,
           {.code = "DL", .separator = '/', .sensing = 'W'}),
    Listed("MediaType", kMediaType, kMediaTypeChoices, 1, {.code = "M1"}),
    Listed("Collate", kCollate, kCollateChoices, 0),
    Listed("ActionMode", kActionMode, kActionModeChoices, 5, {.number = 5}),
    Numeric("CutInterval", kCutInterval, 1, 100, 0, 1),
    Listed("PrintQuality",
           kPrintQuality,
           kPrintQualityChoices,
           3,
           {.letter = 'D'}),
    Listed("Buzzer", kBuzzer, kEventChoices, 0),
    Listed("Pause", kPause, kEventChoices, 0),
    Listed("ColorAdjustment",
           kColorAdjustment,
           kColorAdjustmentChoices,
           1,
           {.letter = 'D'}),
    Numeric("InkProfile", kInkProfile, -6, 4, 100, kPrinterSetting),
    Numeric("BrightnessValue", kBrightnessValue, -25, 25, 100, kPrinterSetting),
    Numeric("ContrastValue", kContrastValue, -25, 25, 100, kPrinterSetting),
    Numeric("SaturationValue", kSaturationValue, -25, 25, 100, kPrinterSetting),
    Numeric("Cyan", kCyan, -25, 25, 100, kPrinterSetting),
    Numeric("Magenta", kMagenta, -25, 25, 100, kPrinterSetting),
    Numeric("Yellow", kYellow, -25, 25, 100, kPrinterSetting),
    Listed("BiDirection",
           kBiDirection,
           kBiDirectionChoices,
           kPrinterSetting,
           {.number = 'B'}),
    Numeric("BlackRatio", kBlackRatio, -6, 0, 100, kPrinterSetting),
    Numeric("DryingTime", kDryingTime, 0, 50, 0, kPrinterSetting),
};

// Linear search by id. An id absent from the table falls back to the first entry, PageSize.
const Keyword& KeywordFor(OptionId id) {
  for (const Keyword& keyword : ja_KeywordHandlers) {
    if (keyword.id == id)
      return keyword;
  }
  return ja_KeywordHandlers[0];
}

// What `value` of option `id` writes into the printer record.
const Effect& EffectOf(OptionId id, int value) {
  const Keyword& keyword = KeywordFor(id);
  for (int i = 0; i < keyword.choice_count; ++i) {
    if (keyword.choices[i].value == value)
      return keyword.choices[i].effect;
  }
  return keyword.other;
}

// ASCII-only case folding. Both strings must be NUL-terminated, and the loop ends at the first
// difference or the shared terminator.
bool EqualsIgnoringCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    char x = *a >= 'A' && *a <= 'Z' ? static_cast<char>(*a - 'A' + 'a') : *a;
    char y = *b >= 'A' && *b <= 'Z' ? static_cast<char>(*b - 'A' + 'a') : *b;
    if (x != y)
      return false;
    if (x == '\0')
      return true;
  }
}

// The value `text` stands for, or kUnsetOption.
int ParseChoice(const Keyword& keyword, const char* text) {
  if (keyword.choices) {
    for (int i = 0; i < keyword.choice_count; ++i) {
      if (EqualsIgnoringCase(text, keyword.choices[i].name))
        return keyword.choices[i].value;
    }
    return kUnsetOption;
  }
  // Numbers must match the generated names exactly, so "+5" or "05" are refused. Only the
  // printer-setting name is compared without case.
  for (int n = keyword.low; n <= keyword.high; ++n) {
    if (strcmp(text, kNumberName(n)) == 0)
      return n + keyword.offset;
  }
  if (EqualsIgnoringCase(text, kPrinterSettingName))
    return kPrinterSetting;
  return kUnsetOption;
}

void CopyText(char (&field)[4], const char* text) {
  memset(field, 0, sizeof(field));
  // Copies at most 3 characters and always leaves a terminator in the 4-byte field; "WB1" fills it
  // exactly.
  memcpy(field, text, strnlen(text, sizeof(field) - 1));
}

// Print resolution of `quality` on `media_type`. A quality the media does
// not offer gives way to the media's own default, which `quality` then
// holds.
Resolution ProfileResolution(int media_type, int* quality) {
  // Example: MaxSpeed (1) on GrossyPaper is not offered, so quality becomes 3 and the result is
  // 600 × 600. The letter applied afterwards is then 'N'.
  const QualityProfile* profile = EffectOf(kMediaType, media_type).profile;
  if (!profile)
    profile = ProfileOfMedia("MattePaper");  // what an unknown media prints as
  if (!profile->Offers(*quality))
    *quality = profile->default_quality;
  return profile->by_quality[*quality - 1];
}

int Adjustment(int value) {
  return value == kPrinterSetting ? kPrinterSetting : value - 100;
}

struct ApplyContext {
  const int* values;  // effective value of every option
  int custom_width;
  int custom_height;
};

// 0, or -1200 for a page too narrow for the media form.
int ApplyOption(OptionId id,
                const ApplyContext& context,
                lbdrPrinterRecord* r,
                PageAttributes* attributes) {
  // `values` is already resolved, with defaults filled in, so every case sees a real value.
  int value = context.values[id];
  switch (id) {
    case kMediaForm: {
      const Effect& form = EffectOf(id, value);
      // UsePrinterSetting writes an empty form code, a '/' separator and no sensing letter.
      CopyText(r->media_form, form.code);
      r->media_separator = form.separator;
      r->sensing = form.sensing;
      return 0;
    }
    case kActionMode:
      r->action_code = EffectOf(id, value).number;
      return 0;
    case kPrintQuality: {
      int quality = value;
      // Resolution depends on the MediaType value, not on the record, so this case works whichever
      // order runs it.
      Resolution resolution =
          ProfileResolution(context.values[kMediaType], &quality);
      r->quality = EffectOf(id, quality).letter;
      CopyText(r->print_mode, "A");
      r->resolution_x = resolution.x;
      r->resolution_y = resolution.y;
      return 0;
    }
    case kPageSize: {
      // The preset size in dots at 300 dpi. A custom size replaces it.
      int width = 1275;
      int height = 2064;
      if (value == kCustomPageSize) {
        width = context.custom_width;
        height = context.custom_height;
        // The WB and CP media cannot carry a label this narrow.
        if (width < 300 && (strcmp(r->media_form, "WB") == 0 ||
                            strcmp(r->media_form, "CP") == 0)) {
          return LBDR_ERROR_BAD_PARAMETER;
        }
      }
      // Scales 300-dpi dots to the record's resolution. For example, 1275 × 2064 at 600 × 600
      // gives 2550 × 4128. The resolution comes from whatever set it before; the baseline is 300.
      r->paper_width = width * r->resolution_x / 300;
      r->paper_length = height * r->resolution_y / 300;
      r->margin_left = r->margin_top = r->margin_right = r->margin_bottom = 0;
      attributes->fields[0] = r->paper_width;
      attributes->fields[1] = r->paper_length;
      // In scale mode 1, a percentage of 1–99 shrinks fields 0 and 1. The 64-bit product avoids
      // overflow before the division.
      if (attributes->scale_mode == 1) {
        int64_t w = attributes->fields[0];
        int64_t h = attributes->fields[1];
        if (attributes->scale_percent > 0 && attributes->scale_percent < 100) {
          attributes->fields[0] =
              static_cast<int32_t>(w * attributes->scale_percent / 100);
          attributes->fields[1] =
              static_cast<int32_t>(h * attributes->scale_percent / 100);
        }
      }
      return 0;
    }
    case kMediaSaving:
      r->paper_saving = EffectOf(id, value).number;
      // Saving applies only to media without detection ('N'). Otherwise it is forced to 0,
      // including when MediaForm is left to the printer and sensing is 0.
      if (r->sensing != 'N')
        r->paper_saving = 0;
      return 0;
    case kMediaType:
      CopyText(r->media_type, EffectOf(id, value).code);
      return 0;
    case kCollate:
      // Any other value leaves the baseline collate value and field 4 as they were.
      if (value == 0 || value == 1) {
        r->collate = value;
        attributes->fields[4] = value;
      }
      return 0;
    case kCutInterval:
      r->cut_interval = value;
      return 0;
    case kBuzzer:
    case kPause: {
      int event = EffectOf(id, value).number;
      (id == kBuzzer ? r->buzzer_code : r->pause_code) = event;
      return 0;
    }
    case kColorAdjustment:
      r->color_adjustment = EffectOf(id, value).letter;
      return 0;
    case kInkProfile:
      r->ink_profile = Adjustment(value);
      return 0;
    case kBrightnessValue:
      r->brightness = Adjustment(value);
      return 0;
    case kContrastValue:
      r->contrast = Adjustment(value);
      return 0;
    case kSaturationValue:
      r->saturation = Adjustment(value);
      return 0;
    case kCyan:
      r->cyan = Adjustment(value);
      return 0;
    case kMagenta:
      r->magenta = Adjustment(value);
      return 0;
    case kYellow:
      r->yellow = Adjustment(value);
      return 0;
    case kBiDirection:
      r->bidirection = EffectOf(id, value).number;
      return 0;
    case kBlackRatio:
      r->black_ratio = Adjustment(value);
      return 0;
    case kDryingTime:
      r->drying_time = value;
      return 0;
    // Not a real option; it falls through to the final return 0.
    case kOptionCount:
      break;
  }
  return 0;
}

void WriteBaseline(lbdrPrinterRecord* r, PageAttributes* attributes) {
  // Every field starts at zero; rearrange mode 1 and 300 dpi hold until options replace them.
  memset(r, 0, sizeof(*r));
  *attributes = PageAttributes();
  CopyText(r->print_mode, "A");
  r->print_mode_char = 'N';
  r->finishing_kind = LBDR_FINISHING_CUTTER;
  r->copies = 1;
  r->rearrange_mode = 1;
  r->storage_capacity = kStorageCapacity;
  r->file_overhead = kFileOverhead;
  r->buffering_limit = kBufferingLimit;
  r->resolution_x = r->resolution_y = 300;
}

int ApplyAll(const int* values,
             int custom_width,
             int custom_height,
             lbdrPrinterRecord* record,
             PageAttributes* attributes) {
  ApplyContext context{values, custom_width, custom_height};
  // Runs in OptionId order and stops at the first failure, which can leave `record` partly
  // written.
  for (int id = 0; id < kOptionCount; ++id) {
    int result =
        ApplyOption(static_cast<OptionId>(id), context, record, attributes);
    if (result)
      return result;
  }
  return 0;
}

}  // namespace

PrintOptions::PrintOptions() {
  // Every option starts unset, so Apply uses its table default until Set stores a value.
  for (int& value : values_)
    value = kUnsetOption;
}

const char* PrintOptions::keyword_name(int index) {
  // Null for an index outside the table.
  return index >= 0 && index < kOptionCount ? ja_KeywordHandlers[index].name
                                            : nullptr;
}

int PrintOptions::FindKeyword(const char* keyword) {
  if (!keyword)
    return -1;
  for (int i = 0; i < kOptionCount; ++i) {
    // Returns the table index, which need not equal the OptionId.
    if (EqualsIgnoringCase(keyword, ja_KeywordHandlers[i].name))
      return i;
  }
  return -1;
}

int PrintOptions::choice_count(int index) {
  if (index < 0 || index >= kOptionCount)
    return 0;
  const Keyword& keyword = ja_KeywordHandlers[index];
  // A numeric keyword offers high - low + 1 numbers plus UsePrinterSetting. For example,
  // BlackRatio -6..0 gives 8 choices.
  return keyword.choices ? keyword.choice_count
                         : keyword.high - keyword.low + 2;
}

const char* PrintOptions::choice_name(int index, int choice) {
  if (choice < 0 || choice >= choice_count(index))
    return nullptr;
  const Keyword& keyword = ja_KeywordHandlers[index];
  if (keyword.choices)
    return keyword.choices[choice].name;
  int number = keyword.low + choice;
  // The index after the last number names UsePrinterSetting.
  return number <= keyword.high ? kNumberName(number) : kPrinterSettingName;
}

int PrintOptions::Set(const char* keyword, const char* choice) {
  int index = FindKeyword(keyword);
  if (index < 0 || !choice)
    return LBDR_ERROR_BAD_PARAMETER;
  const Keyword& definition = ja_KeywordHandlers[index];
  int value = ParseChoice(definition, choice);
  // PageSize text that names no listed choice is tried as a custom size. It is accepted only
  // within 253–1276 by 94–4800 dots at 300 dpi. For example, "100x150mm" gives 1181 × 1772, which
  // passes.
  if (definition.id == kPageSize && value == kUnsetOption) {
    int width = 0;
    int height = 0;
    if (convert_custom_pagesize_to_300dpi(choice, &width, &height) == 0 &&
        width >= 253 && width <= 1276 && height >= 94 && height <= 4800) {
      value = kCustomPageSize;
      custom_width_ = width;
      custom_height_ = height;
    }
  }
  // On failure the earlier value of the option, and any earlier custom size, are kept.
  if (value == kUnsetOption)
    return LBDR_ERROR_BAD_PARAMETER;
  values_[definition.id] = value;
  return 0;
}

void PrintOptions::WriteDefaults(lbdrPrinterRecord* record,
                                 PageAttributes* attributes) {
  int defaults[kOptionCount];
  // Defaults are looked up by id, not by table position.
  for (int id = 0; id < kOptionCount; ++id)
    defaults[id] = KeywordFor(static_cast<OptionId>(id)).default_value;
  WriteBaseline(record, attributes);
  // The defaults use the preset page size, so the custom-width check never runs here.
  ApplyAll(defaults, 0, 0, record, attributes);
}

int PrintOptions::Apply(lbdrPrinterRecord* record,
                        PageAttributes* attributes) const {
  lbdrPrinterRecord staged;
  PageAttributes staged_attributes;
  // Staging on locals means a failing option leaves the caller's record and attributes untouched.
  // The defaults pass supplies whatever a value's own case leaves alone, such as collate.
  WriteDefaults(&staged, &staged_attributes);
  int effective[kOptionCount];
  for (int id = 0; id < kOptionCount; ++id) {
    effective[id] = values_[id] != kUnsetOption
                        ? values_[id]
                        : KeywordFor(static_cast<OptionId>(id)).default_value;
  }
  int result = ApplyAll(effective, custom_width_, custom_height_, &staged,
                        &staged_attributes);
  if (result)
    return result;
  *record = staged;
  *attributes = staged_attributes;
  return 0;
}

}  // namespace labeldrv
