// Reads custom page sizes such as "100x150mm", "2x1in" or "Custom.288x432"
// (points) into dots at 300 dpi.
#ifndef LABELDRV_OPTIONS_CUSTOM_PAGE_SIZE_H_
#define LABELDRV_OPTIONS_CUSTOM_PAGE_SIZE_H_

namespace labeldrv {

// 0 with the size in dots at 300 dpi (rounded to nearest), or -1200 when the
// text is not a size. A leading "Custom." is skipped before the unit is
// looked for; units are in, ft, mm, cm and m, points without one.
int convert_custom_pagesize_to_300dpi(const char* text,
                                      int* width,
                                      int* height);

}  // namespace labeldrv

#endif  // LABELDRV_OPTIONS_CUSTOM_PAGE_SIZE_H_
