/*
 * Parses a "WxH" size with an optional unit into dots at 300 dpi. The text is lower-cased into a
 * bounded local copy and a "custom." prefix is dropped. The form is then checked, both numbers are
 * read with sscanf, and each is scaled by the unit factor and rounded.
 */
#include "labeldrv/options/custom_page_size.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "labeldrv/include/labeldrv.h"

namespace labeldrv {
namespace {

constexpr size_t kMaxTextLength = 63;
constexpr char kCustomPrefix[] = "custom.";

// Dots at 300 dpi for one unit of the text's measure.
double DotsPerUnit(const char* text) {
  // The unit is searched for anywhere in the text, so order matters: "mm" and "cm" must be tested
  // before the bare 'm' that both contain. For example, "100x150mm" gives 100 × 0.03937 × 300 ≈
  // 1181 by 1772 dots.
  if (strstr(text, "in"))
    return 300.0;
  if (strstr(text, "ft"))
    return 12.0 * 300.0;
  if (strstr(text, "mm"))
    return 0.03937 * 300.0;
  if (strstr(text, "cm"))
    return 0.3937 * 300.0;
  if (strchr(text, 'm'))
    return 39.37 * 300.0;
  return 300.0 / 72.0;
}

bool ToDots(float value, double dots_per_unit, int* dots) {
  double scaled = static_cast<double>(value) * dots_per_unit;
  // Keeping the product within 0 to 1e6 keeps the rounded result within int.
  if (!isfinite(scaled) || scaled < 0 || scaled > 1e6)
    return false;
  *dots = static_cast<int>(lround(scaled));
  return true;
}

}  // namespace

int convert_custom_pagesize_to_300dpi(const char* text,
                                      int* width,
                                      int* height) {
  if (!text || !width || !height)
    return LBDR_ERROR_BAD_PARAMETER;
  // Reads at most 64 bytes, so text longer than 63 characters is refused without scanning it all.
  size_t length = strnlen(text, kMaxTextLength + 1);
  if (length > kMaxTextLength)
    return LBDR_ERROR_BAD_PARAMETER;
  char lower[kMaxTextLength + 1];
  for (size_t i = 0; i < length; ++i) {
    char c = text[i];
    lower[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  lower[length] = '\0';
  const char* size = lower;
  if (strncmp(size, kCustomPrefix, sizeof(kCustomPrefix) - 1) == 0)
    size += sizeof(kCustomPrefix) - 1;
  // Hexadecimal and other forms strtod knows are not sizes.
  if (strchr(size, 'x') == nullptr || size[0] == '\0' ||
      !(size[0] == '.' || (size[0] >= '0' && size[0] <= '9'))) {
    return LBDR_ERROR_BAD_PARAMETER;
  }
  if (size[0] == '0' && size[1] == 'x')
    return LBDR_ERROR_BAD_PARAMETER;
  float w = 0;
  float h = 0;
  if (sscanf(size, "%fx%f", &w, &h) != 2)
    return LBDR_ERROR_BAD_PARAMETER;
  double dots_per_unit = DotsPerUnit(size);
  int w_dots = 0;
  int h_dots = 0;
  if (!ToDots(w, dots_per_unit, &w_dots) || !ToDots(h, dots_per_unit, &h_dots))
    return LBDR_ERROR_BAD_PARAMETER;
  *width = w_dots;
  *height = h_dots;
  return 0;
}

}  // namespace labeldrv
